/*
 * Pad signals reach the main window here: drive, zoom and release go to the MotionController,
 * preset and home find the target camera's client and act on it, and the camera buttons move the
 * list's current row. Each button handler does nothing while any modal widget is active or the
 * target has no client. Rows about to leave the camera model make the pads forget those cameras
 * while their ids can still be read. The pads start on a single-shot timer start_delay_ms after
 * construction.
 */
#include "forms/pad_wiring.h"

#include "forms/camera_items.h"
#include "forms/gamepad_dlg.h"
#include "forms/store_guard.h"
#include "forms/velmora_dlg.h"
#include "motion/motion_controller.h"

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTimer>

PadWiring::PadWiring(VelmoraDlg &window, Store &store, MotionController &motion, QListView *cameras,
                     QAction *settings)
    : QObject(&window), _window(window), _store(store), _motion(motion), _cameras(cameras), _pads(store)
{
    connect(settings, &QAction::triggered, this, &PadWiring::edit_settings);
    connect(&_pads, &Gamepads::plugged, this, [this](int, const QString &name) {
        _window.statusBar()->showMessage(tr("Gamepad connected: %1").arg(name));
    });
    connect(&_pads, &Gamepads::unplugged, this, [this](int, const QString &name) {
        _window.statusBar()->showMessage(tr("Gamepad disconnected: %1").arg(name));
    });
    _connect_motion();
    connect(&_pads, &Gamepads::preset, this, &PadWiring::_on_preset);
    connect(&_pads, &Gamepads::home, this, &PadWiring::_on_home);
    connect(&_pads, &Gamepads::previous_camera, this, [this] { _step_camera(-1); });
    connect(&_pads, &Gamepads::next_camera, this, [this] { _step_camera(1); });
    connect(_window.model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { _forget_cameras(first, last); });

    // The timer's context is &_pads, so a start due after the wiring is gone is dropped.
    QTimer::singleShot(start_delay_ms, &_pads, &Gamepads::start);
}

void PadWiring::_connect_motion()
{
    // The controller decides what reaches the camera: only changes, paced, a stop once.
    // The window's controller goes before its children: the connections go with it.
    connect(&_pads, &Gamepads::drive, &_motion,
            [this](const QString &input, std::optional<int> camera, pad_mapping::PanTilt speed) {
                // The mapping's speed is copied field by field into the controller's PanTiltSpeed.
                _motion.drive(input, camera, PanTiltSpeed{speed.pan, speed.tilt});
            });
    // With &_motion as context these connections end when the controller is destroyed.
    connect(&_pads, &Gamepads::zoom, &_motion, &MotionController::zoom);
    connect(&_pads, &Gamepads::release, &_motion, &MotionController::release);
}

void PadWiring::edit_settings()
{
    // exec is modal, so while the dialog is open _dialog_open holds and pad buttons are ignored.
    GamepadDlg dialog(_pads, _window.model());
    dialog.exec();
}

bool PadWiring::_dialog_open() const
{
    return QApplication::activeModalWidget() != nullptr;
}

std::optional<int> PadWiring::_target(std::optional<int> camera) const
{
    // A camera named by the pad wins; otherwise the active one, which may be none.
    return camera ? camera : _window.active_cam_id();
}

ViscaClient *PadWiring::_client(std::optional<int> camera) const
{
    const std::optional<int> target = _target(camera);
    if (!target)
        return nullptr;
    auto it = _window.clients().find(*target);
    return it == _window.clients().end() ? nullptr : it->second.get();
}

void PadWiring::_on_preset(std::optional<int> camera, int index)
{
    ViscaClient *client = _client(camera);
    if (_dialog_open() || !client)
        return;
    // _client returned a client, so the target has a value here.
    const int target = *_target(camera);
    // The camera's presets in the order its preset list shows them.
    QVector<int> numbers;
    // A failed store read or an index past the list does nothing: index 3 with two presets is
    // ignored.
    if (!store_guarded(&_window, [&] { numbers = _store.preset_numbers(target); }) || index >= numbers.size())
        return;
    // As the window's own recall: a stick still pushed must not cut the recall short, so
    // what drives the camera ends first and waits for rest.
    _motion.end_drives(target);
    client->call_preset(numbers[index]);
}

void PadWiring::_on_home(std::optional<int> camera)
{
    ViscaClient *client = _client(camera);
    if (_dialog_open() || !client)
        return;
    _motion.end_drives(*_target(camera));
    client->pan_home();
}

void PadWiring::_step_camera(int step)
{
    QAbstractItemModel *model = _cameras->model();
    const int rows = model ? model->rowCount() : 0;
    if (_dialog_open() || rows == 0)
        return;
    const QModelIndex current = _cameras->currentIndex();
    // Wraps around: with 4 rows, row 3 forward gives (3+1+4)%4 = 0, row 0 back gives 3. With no
    // current row, forward picks the first and back the last.
    const int row = current.isValid() ? (current.row() + step + rows) % rows : (step > 0 ? 0 : rows - 1);
    _cameras->setCurrentIndex(model->index(row, 0));
}

void PadWiring::_forget_cameras(int first_row, int last_row)
{
    for (int row = first_row; row <= last_row; ++row) {
        // Runs before removal, so the rows still hold their ids.
        const int id = _window.model()->index(row, 0).data(CameraIdRole).toInt();
        // Each id is guarded on its own, so one failure does not keep the rest from being
        // forgotten.
        store_guarded(&_window, [&] { _pads.forget_camera(id); });
    }
}
