#pragma once
// What the windows show of the cameras' states (camera_state/state_monitor.h): the camera
// list's marks, the active camera's position and "Camera not answering" in the control
// group, and each open player's line of its own camera's position and health.

#include "camera_state/state_monitor.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class VideoPlayer;

class StateDisplay : public QObject {
    Q_OBJECT
public:
    using PlayerOf = std::function<VideoPlayer *(int camera)>;

    // `position` and `silent` are labels of the control group; `speed` the preset speed
    // widgets that make way for `silent`.
    StateDisplay(StateMonitor &monitor, QListView *list, QLabel *position, QLabel *silent,
                 QList<QWidget *> speed, PlayerOf player_of, QObject *parent = nullptr);

    void set_active(std::optional<int> camera);
    // A player opened: it shows its camera's state from the start.
    void player_opened(int camera);

signals:
    // The active camera answers again after it did not.
    void came_back(int camera);

private:
    void _on_changed(int camera);
    void _show_active();

    StateMonitor &_monitor;
    QPointer<QListView> _list;
    QLabel *_position;
    QLabel *_silent;
    QList<QWidget *> _speed;
    PlayerOf _player_of;
    std::optional<int> _active;
    bool _active_silent = false;
};
