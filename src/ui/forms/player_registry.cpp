/*
 * Keeps the player windows as camera id and pointer pairs in a vector, in the order they were
 * opened. Every lookup scans that vector for the id. open builds a player, registers it and
 * parents it to the owner. close, close_all and forget take entries out, and set_minimised only
 * hides or shows the players.
 */
#include "forms/player_registry.h"

#include "forms/player_dlg.h"

#include <algorithm>

std::vector<int> PlayerRegistry::ids() const
{
    std::vector<int> result;
    result.reserve(_players.size());
    for (const Entry &entry : _players)
        result.push_back(entry.first);
    return result;
}

VideoPlayer *PlayerRegistry::player(int camera_id) const
{
    auto it = std::find_if(_players.begin(), _players.end(),
                           [camera_id](const Entry &entry) { return entry.first == camera_id; });
    return it == _players.end() ? nullptr : it->second;
}

VideoPlayer *PlayerRegistry::open(const Camera &camera, Store &store, QWidget *owner)
{
    // Made without a parent and registered first; the parent and the Dialog flag come next, in one
    // call.
    auto *player = new VideoPlayer(camera, store);
    _players.emplace_back(camera.id, player);
    // A separate window that goes when the main window goes.
    player->setParent(owner, Qt::Dialog);
    player->update_property();
    return player;
}

void PlayerRegistry::close(int camera_id)
{
    // A camera that has no player here is passed over, and nothing is closed.
    if (VideoPlayer *open = player(camera_id)) {
        // Taken out before it is closed, so nothing the close sets off can still find this player
        // in the registry.
        forget(camera_id);
        open->close();
    }
}

void PlayerRegistry::forget(int camera_id)
{
    // Erase-remove drops every entry with this id; an unknown id leaves the vector as it was.
    _players.erase(std::remove_if(_players.begin(), _players.end(),
                                  [camera_id](const Entry &entry) { return entry.first == camera_id; }),
                   _players.end());
}

void PlayerRegistry::close_all()
{
    // Walks a copy of the ids and looks each player up again: a close may take entries out of
    // _players meanwhile, and any that are gone are skipped.
    for (int id : ids()) {
        if (VideoPlayer *open = player(id))
            open->close();
    }
}

void PlayerRegistry::set_minimised(bool minimised)
{
    // Hides and shows without closing, so each player keeps its stream worker and its place in the
    // registry.
    for (const Entry &entry : _players)
        entry.second->setVisible(!minimised);
}
