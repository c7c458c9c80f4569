#pragma once
// The presets panel of the main window: the active camera's presets as thumbnails, stored
// from a live frame with a title, recalled by button or the keys 1 to 6, removed after a
// question, and the camera's preset speed on the slider. Its widgets are the main form's;
// the panel wires them itself and borrows the store, the client map, the motion controller
// (a preset's picture is taken from a camera held still, a recall ends the drives before
// it) and the players, whose live frames give the pictures.

#include "forms/camera_items.h"
#include "models.h"
#include "video/frame.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <set>

class MotionController;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSlider;
class QWidget;
class VideoPlayer;
class ViscaClient;

class PresetsPanel : public QObject {
    Q_OBJECT
public:
    struct Widgets {
        QListWidget *list;
        QPushButton *run;
        QPushButton *add;
        QPushButton *remove;
        QSlider *speed;
        QLabel *speed_caption;
    };
    using ActiveCamera = std::function<std::optional<int>()>;
    using PlayerOf = std::function<VideoPlayer *(int camera)>;

    // `window` parents the boxes the panel shows.
    PresetsPanel(const Widgets &widgets, Store &store, ClientMap &clients, MotionController &motion,
                 ActiveCamera active, PlayerOf player_of, QWidget *window);

    // The lowest memory number 1..100 that none of the camera's presets holds; none when
    // all are taken.
    std::optional<int> find_free_cell(int camera_id);

    void load_active_cam_presets();
    // Asks the active camera for its preset speed; the slider shows the answer. With no
    // active camera it only keeps a late answer of the last one off the slider.
    void set_preset_speed_control();
    void add_view_preset(const Preset &preset);

    // The add button: the active camera's picture, once the camera is still.
    void on_add_preset();
    // A player's frame asked for by on_add_preset: the preset dialog, then the store and the
    // camera's memory.
    void create_new_preset(int camera_id, Frame frame);
    void run_selected_preset();
    // The keys 1 to 6: the item at that index, when the list has one.
    void run_preset_by_index(int index);
    void run_preset(QListWidgetItem *item);
    void on_remove_preset();
    void on_preset_speed_changed(int value);

signals:
    // Why the add button did nothing, for the window's status bar.
    void status_message(const QString &text, int timeout_ms);

private:
    ViscaClient *_active_client() const;
    void _on_preset_speed_read(int speed);
    // Tells the operator and returns true when the camera has no free preset memory.
    bool _refuse_when_memory_full(int camera_id);
    void _take_preset_picture(int camera_id);

    Widgets _w;
    Store &_store;
    ClientMap &_cams;
    MotionController &_motion;
    ActiveCamera _active;
    PlayerOf _player_of;
    QWidget *_window;
    QMetaObject::Connection _preset_speed_answer;  // the active client's preset speed
    // Reused for a picture stored without a thumbnail, whose whole frame is decoded to make
    // the icon: fresh pages are slow to touch.
    Frame _decoded;
    // Cameras whose preset dialog is open: they stay held still until it is answered.
    std::set<int> _preset_dialogs;
    int _preset_requests = 0;
};
