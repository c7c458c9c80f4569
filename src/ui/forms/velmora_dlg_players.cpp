// The main window's side of the live video windows: the registry of open players, the
// camera list's check boxes that open and close them, and minimising them together.

#include "forms/player_dlg.h"
#include "forms/store_guard.h"
#include "forms/velmora_dlg.h"
#include "ui_velmora_main.h"

#include <QEvent>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QWindowStateChangeEvent>

#include <algorithm>

VideoPlayer *VelmoraDlg::player(int camera_id) const
{
    auto it = std::find_if(_players.begin(), _players.end(),
                           [camera_id](const auto &entry) { return entry.first == camera_id; });
    return it == _players.end() ? nullptr : it->second;
}

void VelmoraDlg::_forget_player(int camera_id)
{
    _players.erase(std::remove_if(_players.begin(), _players.end(),
                                  [camera_id](const auto &entry) { return entry.first == camera_id; }),
                   _players.end());
}

void VelmoraDlg::_show_players(int camera_id)
{
    std::optional<Camera> camera;
    store_guarded(this, [&] { camera = _store.camera_by_id(camera_id); });
    if (!camera)
        return;
    auto *player = new VideoPlayer(*camera, _store);
    _players.emplace_back(camera_id, player);
    // A separate window that goes when the main window goes.
    player->setParent(this, Qt::Dialog);
    player->update_property();
    connect(player, &VideoPlayer::generate_screenshot, this, &VelmoraDlg::_create_new_preset);
    connect(player, &VideoPlayer::player_activate, this, &VelmoraDlg::_on_player_activate);
    connect(player, &VideoPlayer::player_close, this, [this](int id) {
        _on_player_close(id);
        // Unchecking the row took the player out of the registry; a player whose row is
        // gone (its camera deleted meanwhile) must leave it all the same, since it is
        // destroyed once its worker ends.
        _forget_player(id);
    });
    connect(player, &VideoPlayer::player_key_press, this, &VelmoraDlg::_key_press);
    connect(player, &VideoPlayer::player_key_release, this, &VelmoraDlg::_key_release);
    player->show();
}

void VelmoraDlg::_on_model_item_changed(QStandardItem *item)
{
    const int id = item->data(CameraIdRole).toInt();
    VideoPlayer *open = player(id);
    if (open && item->checkState() == Qt::Unchecked) {
        _forget_player(id);
        open->close();
    } else if (!open && item->checkState() == Qt::Checked) {
        _show_players(id);
    }
}

void VelmoraDlg::_on_player_activate(int camera_id)
{
    if (QStandardItem *item = find_camera_item(_model, camera_id))
        ui->listView->setCurrentIndex(item->index());
}

void VelmoraDlg::_on_player_close(int camera_id)
{
    if (QStandardItem *item = find_camera_item(_model, camera_id))
        item->setCheckState(Qt::Unchecked);
}

void VelmoraDlg::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const bool minimised = windowState() & Qt::WindowMinimized;
    for (const auto &entry : _players)
        entry.second->setVisible(!minimised);
}
