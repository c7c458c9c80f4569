#include "forms/velmora_dlg.h"

#include "forms/about_dlg.h"
#include "forms/camera_items.h"
#include "forms/cameras_dlg.h"
#include "forms/confirm.h"
#include "forms/health_delegate.h"
#include "forms/keyboard_watch.h"
#include "forms/lens_dlg.h"
#include "forms/pad_wiring.h"
#include "forms/state_display.h"
#include "forms/store_guard.h"
#include "ui_velmora_main.h"

#include <QPixmap>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStatusBar>

VelmoraDlg::VelmoraDlg(Store &store, QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>()), _store(store),
      _motion([this](int id) -> ViscaClient * {
          auto client = _cams.find(id);
          return client == _cams.end() ? nullptr : client->second.get();
      }),
      _state([this] {
          std::vector<std::pair<int, ViscaClient *>> clients;
          for (const auto &[id, client] : _cams)
              clients.emplace_back(id, client.get());
          return clients;
      })
{
    ui->setupUi(this);
    setMinimumSize(205, 646);
    setWindowTitle("Quorvane IP Camera Controller v1.1 beta");

    _icon_not_active_cam.addPixmap(QPixmap(":/img/i15.svg"), QIcon::Normal, QIcon::Off);
    _icon_active_cam.addPixmap(QPixmap(":/img/i15_red.svg"), QIcon::Normal, QIcon::Off);
    setWindowIcon(_icon_not_active_cam);

    connect(ui->action_Exit, &QAction::triggered, this, &QWidget::close);
    connect(ui->actionCameras, &QAction::triggered, this, &VelmoraDlg::edit_cameras);
    connect(ui->actionAbout, &QAction::triggered, this, &VelmoraDlg::_about);

    _set_connectors();
    _presets = std::make_unique<PresetsPanel>(
        PresetsPanel::Widgets{ui->lvPresets, ui->btnPresetRun, ui->btnPresetAdd, ui->btnPresetRemove,
                              ui->slrPresetSpeed, ui->label},
        _store, _cams, _motion, [this] { return _active_cam_id; }, [this](int id) { return player(id); }, this);
    connect(_presets.get(), &PresetsPanel::status_message, statusBar(), &QStatusBar::showMessage);
    connect(&_store, &Store::passwords_unsaved, this, &VelmoraDlg::_on_passwords_unsaved);

    _load_cams();
    // The gamepads, a child of the window: their reader starts once the window is up.
    new PadWiring(*this, _store, _motion, ui->listView, ui->actionGamepad);

    // A camera that stops, or gets to a home or a preset, says where it is now.
    _state.set_moving([this](int id) { return _motion.moving(id); });
    connect(&_motion, &MotionController::drive_stopped, &_state, &StateMonitor::ask_position);
    _state_display = std::make_unique<StateDisplay>(
        _state, ui->listView, ui->lblPosition, ui->lblSilent, QList<QWidget *>{ui->label, ui->slrPresetSpeed},
        [this](int id) { return player(id); });
    connect(_state_display.get(), &StateDisplay::came_back, this, [this] { _set_preset_speed_control(); });
    connect(ui->btnLens, &QPushButton::clicked, this, &VelmoraDlg::_open_lens);

    _create_shortcuts();

    // The form is 947 wide; capping the width here shrinks the window to 212 x 750.
    setMaximumWidth(212);

    // Last: the restore needs the model, the player registry and the size limits above.
    _restore_window_state();
}

VelmoraDlg::~VelmoraDlg() = default;

ViscaClient *VelmoraDlg::active_client() const
{
    if (!_active_cam_id)
        return nullptr;
    auto it = _cams.find(*_active_cam_id);
    return it == _cams.end() ? nullptr : it->second.get();
}

void VelmoraDlg::_load_cams()
{
    _model = new QStandardItemModel(this);
    // The check box opens and closes the camera's player before the rename handler runs.
    connect(_model, &QStandardItemModel::itemChanged, this, &VelmoraDlg::_on_model_item_changed);
    connect(_model, &QStandardItemModel::itemChanged, this, &VelmoraDlg::_on_model_item_changed2);
    _cams.clear();
    _index = QPersistentModelIndex();

    QVector<Camera> cameras;
    store_guarded(this, [&] { cameras = _store.all_cameras(); });
    ui->gbControl->setEnabled(!cameras.isEmpty());
    for (const Camera &camera : cameras) {
        _model->appendRow(make_camera_item(camera, _icon_not_active_cam));
        if (has_client_rule(camera))
            _cams[camera.id] = std::make_unique<ViscaClient>(camera.ip_address, camera.visca_port);
    }

    ui->listView->setItemDelegate(
        new CameraHealthDelegate([this](int id) { return _state.state(id); }, ui->listView));
    ui->listView->setModel(_model);
    connect(ui->listView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &VelmoraDlg::_on_row_changed);
}

void VelmoraDlg::_on_row_changed(const QModelIndex &current, const QModelIndex &)
{
    if (_index.isValid())
        _model->itemFromIndex(_index)->setIcon(_icon_not_active_cam);
    _index = QPersistentModelIndex(current);
    if (!current.isValid())
        return;

    _activate(current.data(CameraIdRole).toInt());
}

void VelmoraDlg::_activate(int id)
{
    if (_cams.count(id) == 0) {
        _active_cam_id.reset();
        _set_preset_speed_control();
        _motion.set_active_camera(std::nullopt);
        _state_display->set_active(std::nullopt);
        if (_lens)
            _lens->set_camera(std::nullopt);
        ui->gbControl->setEnabled(false);
        return;
    }

    _active_cam_id = id;
    // The camera that was active is stopped before the new one hears anything.
    _motion.set_active_camera(id);
    if (_lens)
        _lens->set_camera(id);
    _state.ask_position(id);
    _state_display->set_active(id);
    _set_preset_speed_control();
    ui->gbControl->setEnabled(true);
    store_guarded(this, [&] {
        if (_store.camera_by_id(id)) {
            _cams.at(id)->connect();
            _load_active_cam_presets();
        }
    });
    // The item may have gone while a message box ran a nested event loop.
    if (_index.isValid())
        _model->itemFromIndex(_index)->setIcon(_icon_active_cam);
}

void VelmoraDlg::_on_model_item_changed2(QStandardItem *item)
{
    const QString text = item->text();
    const int id = item->data(CameraIdRole).toInt();
    store_guarded(this, [&] {
        auto camera = _store.camera_by_id(id);
        // A camera needs a name: an empty one typed in place is refused, and the item shows
        // the stored name again (which comes back here and changes nothing).
        if (camera && text.isEmpty()) {
            item->setText(camera->name);
            return;
        }
        // Icon and check-state changes land here too; they leave the name as it is.
        if (camera && camera->name != text) {
            CameraChanges changes;
            changes.name = text;
            _store.update_camera(id, changes);
        }
    });
}

void VelmoraDlg::on_click_pan_home()
{
    _on_home();
}

void VelmoraDlg::_on_home()
{
    if (auto *client = active_client()) {
        _motion.end_drives(*_active_cam_id);
        client->pan_home();
    }
}

void VelmoraDlg::_open_lens()
{
    // One panel, kept beside the window; it follows the active camera.
    if (!_lens) {
        _lens = new LensDlg(_state, [this](int id) -> ViscaClient * {
            auto client = _cams.find(id);
            return client == _cams.end() ? nullptr : client->second.get();
        }, this);
        _lens->set_camera(_active_cam_id);
    }
    _lens->show();
    _lens->raise();
    _lens->activateWindow();
}

void VelmoraDlg::on_click_zoom_tele() { _motion.zoom_buttons(1); }

void VelmoraDlg::on_click_zoom_wide() { _motion.zoom_buttons(-1); }

void VelmoraDlg::on_click_zoom_stop() { _motion.zoom_buttons(0); }

void VelmoraDlg::_about()
{
    AboutDlg about;
    about.exec();
}

QMessageBox::StandardButton VelmoraDlg::confirm(const QString &title, const QString &text)
{
    return ::confirm(this, title, text);
}

void VelmoraDlg::_on_passwords_unsaved()
{
    statusBar()->showMessage(
        tr("Passwords cannot be saved on this system: they are kept only until the program closes."));
}

void VelmoraDlg::edit_cameras()
{
    CamerasDlg dialog(_model, _cams, _store);
    connect(&dialog, &CamerasDlg::remove_cam, this, &VelmoraDlg::_on_remove_cam);
    connect(&dialog, &CamerasDlg::client_changed, this, &VelmoraDlg::_on_client_changed);
    connect(&dialog, &CamerasDlg::stream_changed, this, &VelmoraDlg::_on_stream_changed);
    dialog.exec();
}

void VelmoraDlg::_on_remove_cam(int camera_id)
{
    _motion.camera_removed(camera_id);
    _state.camera_changed(camera_id);
    _on_player_close(camera_id);
    ui->gbControl->setEnabled(_model->rowCount() > 0);
}

void VelmoraDlg::_on_client_changed(int camera_id)
{
    // An edited address or port applies at once to the current camera: a new client is
    // made active as a selection would make it (the inquiry for the new camera's preset
    // speed, the RESET that lets it accept the client's numbers, the controls, the icon);
    // losing the client ends the control.
    _motion.camera_changed(camera_id);
    _state.camera_changed(camera_id);
    if (!_index.isValid() || _index.data(CameraIdRole).toInt() != camera_id)
        return;
    _activate(camera_id);
    if (!_active_cam_id)
        _model->itemFromIndex(_index)->setIcon(_icon_not_active_cam);
}
