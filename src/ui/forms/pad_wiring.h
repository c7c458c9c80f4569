#pragma once
// The pads in the main window: sticks to motion control, buttons to presets, home and the
// camera list, plug and unplug to the status bar, Settings, Gamepad... to its dialog. The
// window makes one and keeps it; nothing else in the window knows about pads.
//
// SDL is started a moment after the window: its libraries load on the pad reader's thread
// once the window is up, so the first window does not wait for them.

#include "gamepad/gamepads.h"

#include <QObject>
#include <QString>

#include <optional>

class MotionController;
class QAction;
class QListView;
class Store;
class VelmoraDlg;
class ViscaClient;

class PadWiring : public QObject {
    Q_OBJECT
public:
    static constexpr int start_delay_ms = 300;

    PadWiring(VelmoraDlg &window, Store &store, MotionController &motion, QListView *cameras,
              QAction *settings);

    Gamepads &gamepads() { return _pads; }
    // Settings, Gamepad...
    void edit_settings();

private:
    void _connect_motion();
    void _on_preset(std::optional<int> camera, int index);
    void _on_home(std::optional<int> camera);
    // The next or previous camera in the list, made current as a click on it would.
    void _step_camera(int step);
    void _forget_cameras(int first_row, int last_row);
    // The pad's own camera, or the active one, and its client.
    std::optional<int> _target(std::optional<int> camera) const;
    ViscaClient *_client(std::optional<int> camera) const;
    // Buttons do nothing while a dialog is open: the operator may be trying them in the
    // Gamepad dialog, or choosing a preset's picture, and the window behind must hold still.
    bool _dialog_open() const;

    VelmoraDlg &_window;
    Store &_store;
    MotionController &_motion;
    QListView *_cameras;
    Gamepads _pads;
};
