#pragma once
// The open player windows of the main window, one per camera, in the order they were
// opened: that order is what the window-state record lists and what the next start
// reopens. Players are separate windows parented to the main window, so they go with it.

#include <utility>
#include <vector>

class QWidget;
class Store;
class VideoPlayer;
struct Camera;

class PlayerRegistry {
public:
    using Entry = std::pair<int, VideoPlayer *>;

    const std::vector<Entry> &players() const { return _players; }
    std::vector<int> ids() const;
    VideoPlayer *player(int camera_id) const;

    // Makes the camera's player as a separate window of `owner` and registers it last; the
    // caller wires its signals and shows it.
    VideoPlayer *open(const Camera &camera, Store &store, QWidget *owner);
    // Takes the camera's player out of the registry and closes it.
    void close(int camera_id);
    // Takes it out without closing it: the player is closing by itself.
    void forget(int camera_id);
    // Closes every player, last opened last.
    void close_all();
    // Players hide while the main window is minimised and come back with it.
    void set_minimised(bool minimised);

private:
    std::vector<Entry> _players;
};
