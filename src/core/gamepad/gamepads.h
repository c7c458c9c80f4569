#pragma once
// The pads plugged in, each with its settings from the store, turned into what the
// operator means: pan and tilt speeds, a zoom speed, presets, home, another camera.
//
// A stick is reported while it is off its centre (each time it moves) and once more, as a
// stop, when it comes back; a stick at rest reports nothing, so a pad lying on the desk
// never sends a datagram. A pad unplugged is released: whatever it drove is stopped. Each
// pad names itself to motion control as "pad:<SDL instance id>".

#include "gamepad/pad_backend.h"
#include "gamepad/pad_mapping.h"
#include "gamepad/pad_settings.h"

#include <QObject>
#include <QString>

#include <map>
#include <optional>
#include <vector>

class PadReader;
class Store;

class Gamepads : public QObject {
    Q_OBJECT
public:
    explicit Gamepads(Store &store, QObject *parent = nullptr);
    ~Gamepads() override;

    // Starts reading the pads (SDL is loaded on the reader's thread); returns at once.
    void start();

    static QString input_name(int instance_id);

    // The pads plugged in, in the order they came.
    std::vector<int> pads() const;
    std::optional<PadInfo> info(int instance_id) const;
    // The key the pad's settings are stored under: its model (GUID) and its serial number,
    // or, for pads without one, its place among the pads of the same model ("#1", "#2").
    QString key(int instance_id) const;
    PadSettings settings(int instance_id) const;
    PadState state(int instance_id) const;
    // SDL is up and pads are being read.
    bool ready() const { return _ready; }
    // Why no pad can be read (the module or SDL failed), or empty.
    QString unavailable_reason() const { return _unavailable; }

    // Stores the pad's settings (throws StoreError) and applies them at once, to a stick
    // held meanwhile too.
    void save_settings(int instance_id, const PadSettings &settings);
    // A camera deleted: pads given to it follow the active camera from now on (camera ids
    // are handed out again, and the next camera with this id is another camera).
    void forget_camera(int camera_id);

signals:
    void plugged(int instance_id, const QString &name);
    void unplugged(int instance_id, const QString &name);
    void state_changed(const PadState &state);
    // SDL is up (or cannot be): pads are read from now on.
    void started();
    void unavailable(const QString &why);

    // For motion control. `camera` is the pad's own, or none for the active camera.
    void drive(const QString &input, std::optional<int> camera, pad_mapping::PanTilt speed);
    void zoom(const QString &input, std::optional<int> camera, int speed);
    void release(const QString &input);
    // Buttons, once per press. `index` counts from 0 in the camera's preset list.
    void preset(std::optional<int> camera, int index);
    void home(std::optional<int> camera);
    void previous_camera();
    void next_camera();

private:
    struct Pad {
        PadInfo info;
        QString key;
        PadSettings settings;
        PadState state;
        bool driving = false;
        bool zooming = false;
    };

    void _on_added(const PadInfo &info);
    void _on_removed(int instance_id);
    void _on_state(const PadState &state);
    // The sticks of the pad as they stand now.
    void _report_sticks(Pad &pad);
    void _press(const Pad &pad, const PadAction &action);
    QString _free_key(const PadInfo &info) const;

    Store &_store;
    PadReader *_reader = nullptr;
    std::map<int, Pad> _pads;
    std::vector<int> _order;
    QString _unavailable;
    bool _ready = false;
};
