#pragma once
// The main window: the camera list at the top, the control group below. It owns the camera
// list model, one ViscaClient per camera that has an address and a VISCA port, and the
// active camera that every command goes to; the handlers here are short and hand the work
// to the client and the store.

#include "camera_state/state_monitor.h"
#include "forms/camera_items.h"
#include "forms/player_registry.h"
#include "forms/presets_panel.h"
#include "models.h"
#include "motion/motion_controller.h"
#include "visca/visca.h"

#include "utils/video_thread.h"
#include "widgets/joistic.h"

#include <QIcon>
#include <QMainWindow>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Ui {
class MainWindow;
}
class QKeyEvent;
class QListWidgetItem;
class KeyboardWatch;
class LensDlg;
class StateDisplay;
class VideoPlayer;
class QShortcut;
class QStandardItem;
class QStandardItemModel;

class VelmoraDlg : public QMainWindow {
    Q_OBJECT
public:
    explicit VelmoraDlg(Store &store, QWidget *parent = nullptr);
    ~VelmoraDlg() override;

    QMessageBox::StandardButton confirm(const QString &title, const QString &text);

    // For the camera dialogs and the tests.
    QStandardItemModel *model() const { return _model; }
    ClientMap &clients() { return _cams; }
    std::optional<int> active_cam_id() const { return _active_cam_id; }
    ViscaClient *active_client() const;
    // Every drive of every camera goes through it: keys, joystick, zoom buttons, gamepads.
    MotionController &motion() { return _motion; }
    // What every camera with a client is doing: whether it answers, where it points.
    StateMonitor &camera_states() { return _state; }

    // The open player windows, in the order they were opened.
    const std::vector<PlayerRegistry::Entry> &players() const { return _players.players(); }
    VideoPlayer *player(int camera_id) const { return _players.player(camera_id); }

    // The lowest memory number 1..100 that none of the camera's presets holds; none when
    // all are taken.
    std::optional<int> find_free_cell(int camera_id) { return _presets->find_free_cell(camera_id); }

    // Key handling shared by the main window and the keys its player windows pass on.
    void _key_press(QKeyEvent *event);
    void _key_release(QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void _on_row_changed(const QModelIndex &current, const QModelIndex &previous);
    void _on_model_item_changed2(QStandardItem *item);
    void on_click_pan_home();
    void on_click_zoom_tele();
    void on_click_zoom_wide();
    void on_click_zoom_stop();
    void _about();
    void _on_model_item_changed(QStandardItem *item);
    void edit_cameras();
    void _on_remove_cam(int camera_id);
    void _on_client_changed(int camera_id);
    void _on_stream_changed(int camera_id);
    // The presets panel's operations, by the names the rest of the window knows them.
    void _on_add_preset() { _presets->on_add_preset(); }
    void _create_new_preset(int camera_id, Frame frame) { _presets->create_new_preset(camera_id, std::move(frame)); }
    void _run_selected_preset() { _presets->run_selected_preset(); }
    void _run_preset_by_index(int index) { _presets->run_preset_by_index(index); }
    void _on_remove_preset() { _presets->on_remove_preset(); }
    void _on_player_activate(int camera_id);
    void _on_player_close(int camera_id);

    // Joystick: a direction signal drives that way, Stop stops, Move sets the speed.
    void on_pressed_pan_up(Direction direction, double distance);
    void on_pressed_pan_down(Direction direction, double distance);
    void on_pressed_pan_left(Direction direction, double distance);
    void on_pressed_pan_right(Direction direction, double distance);
    void on_pressed_pan_up_left(Direction direction, double distance);
    void on_pressed_pan_up_right(Direction direction, double distance);
    void on_pressed_pan_down_left(Direction direction, double distance);
    void on_pressed_pan_down_right(Direction direction, double distance);
    void on_pan_stop();
    void on_move(Direction direction, double distance);

    void _shortkey_left();
    void _shortkey_up();
    void _shortkey_down();
    void _shortkey_right();

private:
    void _set_connectors();
    void _create_shortcuts();
    void _load_cams();
    void _show_players(int camera_id);
    QString _window_state_record() const;
    // Makes the camera active when it has a client (the inquiry, the RESET, the controls,
    // the preset list, the icon of the current item); without one, no camera is active.
    void _activate(int camera_id);
    void _load_active_cam_presets() { _presets->load_active_cam_presets(); }
    void _add_view_preset(const Preset &preset) { _presets->add_view_preset(preset); }
    void _run_preset(QListWidgetItem *item) { _presets->run_preset(item); }
    void _restore_window_state();

    void _direction_signal(Direction direction, double distance);
    void _shortkey(int arrow_key);
    // Whether the keyboard is typing into a text field (the list's in-place rename).
    bool _typing() const;
    bool _is_own_window(const QWindow *window) const;

    void _on_home();
    void _open_lens();
    void _set_preset_speed_control() { _presets->set_preset_speed_control(); }
    void _on_passwords_unsaved();

    std::unique_ptr<Ui::MainWindow> ui;
    Store &_store;
    QStandardItemModel *_model = nullptr;
    ClientMap _cams;
    MotionController _motion;
    StateMonitor _state;
    std::unique_ptr<StateDisplay> _state_display;
    QPointer<LensDlg> _lens;
    std::optional<int> _active_cam_id;
    QPersistentModelIndex _index;
    QIcon _icon_not_active_cam;
    QIcon _icon_active_cam;

    PlayerRegistry _players;
    std::unique_ptr<PresetsPanel> _presets;

    QShortcut *shortcut_left = nullptr;
    QShortcut *shortcut_a = nullptr;
    QShortcut *shortcut_up = nullptr;
    QShortcut *shortcut_w = nullptr;
    QShortcut *shortcut_down = nullptr;
    QShortcut *shortcut_s = nullptr;
    QShortcut *shortcut_right = nullptr;
    QShortcut *shortcut_d = nullptr;

    // Last, so that it goes first: it asks about the players and feeds the controller.
    std::unique_ptr<KeyboardWatch> _keyboard;
};
