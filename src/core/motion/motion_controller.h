#pragma once
// The one owner of every drive. Keys, the on-screen joystick and proportional inputs (a
// gamepad's sticks) all ask it to move a camera, and only it sends pan-tilt and zoom
// drives. It knows which camera each input is driving, so that every camera that was set
// moving is stopped again: when its input comes back to rest or goes away, when another
// camera becomes active, when the program loses the keyboard, when the camera is edited
// or deleted, and at exit.
//
// An input whose drive was taken from it while it was away from rest (another camera
// made active, the keyboard lost, its camera held or gone) gives nothing more until it
// has come back to rest: a stick still pushed, or a key still held, has to be let go and
// moved again. Otherwise a key held on one camera would run the next one it is given.
//
// Several inputs may drive one camera: the one that changed last wins, and the camera is
// stopped only once no input drives it any more.

#include "motion/direction.h"
#include "motion/held_keys.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class DrivePacer;
class ViscaClient;

// On the camera's scale; the sign is the direction: pan + right / - left (|pan| <= 0x18),
// tilt + up / - down (|tilt| <= 0x17); 0 leaves that axis still.
struct PanTiltSpeed {
    int pan = 0;
    int tilt = 0;
};

class MotionController : public QObject {
    Q_OBJECT
public:
    // The client of a camera, or none (no such camera, or one without address and port).
    // Looked up at every send: clients are replaced when their camera is edited.
    using ClientLookup = std::function<ViscaClient *(int camera)>;

    explicit MotionController(ClientLookup clients, QObject *parent = nullptr);
    ~MotionController() override;

    // `input` names one physical source for as long as it exists ("keys", "joystick",
    // "pad:<SDL instance id>"); `camera` is a camera id, or none for whichever camera is
    // active at the time. {0, 0} brings this input's pan-tilt drive to rest.
    void drive(const QString &input, std::optional<int> camera, PanTiltSpeed speed);
    // -7..-1 wide, 1..7 tele, at the variable zoom's speed p = |speed|; 0 is rest.
    void zoom(const QString &input, std::optional<int> camera, int speed);
    // The input is gone (a pad unplugged, the window lost the keyboard): what it drives is
    // stopped, and it gives nothing until it has been at rest again.
    void release(const QString &input);

    void set_active_camera(std::optional<int> camera);
    std::optional<int> active_camera() const { return _active; }
    // Every drive ends and every camera that was moving is stopped (the keyboard went
    // elsewhere, or the program ends).
    void stop_all();
    // The camera's client was replaced (its address or port edited), or the camera was
    // deleted: what drove it is stopped and has to come back to rest.
    void camera_changed(int camera);
    void camera_removed(int camera);

    // The keyboard: the arrow keys and W A S D, in the main window and its players. Held
    // keys combine (held_keys.h); one key alone drives as it always has, pan at 10 and
    // tilt at 7 in both speed bytes, and sets the movement speed to that. `may_start`
    // false: a press seen in another window, which only tells that a key is still held.
    void key_press(int key, bool auto_repeat, bool may_start = true);
    void key_release(int key, bool auto_repeat);
    // The program has the keyboard again after another one had it: keys whose release
    // went there are forgotten.
    void keyboard_back();

    // The on-screen joystick, with the stop-and-drive sequences it always sent. The mouse
    // press and release on it say when it is held: one held across a change of camera
    // gives nothing until it is pressed again.
    void joystick_pressed();
    void joystick_released();
    void joystick_direction(Direction direction, double distance);
    void joystick_stop();
    void joystick_move(Direction direction, double distance);

    // The zoom buttons: +1 tele, -1 wide at the standard speed, 0 when let go.
    void zoom_buttons(int direction);

    // A one-shot move (home, a preset recall) goes to the camera next: what drives it
    // ends now, so that no later release stops the camera on its way.
    void end_drives(int camera);
    // Nothing drives the camera until let_go (a preset's picture is being taken): what
    // drives it ends, and what tries meanwhile has to come back to rest.
    void hold(int camera);
    void let_go(int camera);
    // Milliseconds since the camera was last sent a drive or a stop; none if never.
    std::optional<qint64> since_motion_ms(int camera) const;

    // Whether a camera has a drive waiting for its turn, or was sent one less than the
    // pace's interval ago (a new change would wait).
    bool pacing() const;
    // Whether a change is still on its way: pacing, or a key release waiting to see whether
    // it was a repeat.
    bool settling() const { return pacing() || _keys.releasing(); }

signals:
    // Where the held keys drive, for the joystick to light; Center once they drive nothing.
    void keys_aim(Direction direction);

private:
    enum Channel { PanTilt = 0, Zoom = 1 };

    struct Drive {
        QString command;             // the VISCA text this input asks for; empty at rest
        std::optional<int> camera;   // the camera it is driving
        bool blocked = false;        // away from rest when its drive was taken
        quint64 order = 0;           // when the command last changed: the newest wins
    };
    struct Input {
        Drive drives[2];
        std::optional<int> target;   // the one camera it drives; none: the active camera
        // How this input's pan-tilt drive is stopped: the keys and the joystick send the
        // stop of the movement speed, as they always have.
        std::function<QString()> pan_tilt_stop;
    };

    // What an input asks of one channel; an empty command is rest.
    void _ask(const QString &input, Channel channel, std::optional<int> camera, const QString &command);
    // Ends the input's drive on its camera; the camera gets what its other inputs ask, or
    // the stop when none drives it.
    void _end(Input &input, Channel channel);
    // The input was away from rest: its drive ends and it waits for rest.
    void _block(const QString &input, Channel channel);
    void _block_where(const std::function<bool(const Input &, const Drive &)> &taken);
    void _settle(int camera, Channel channel, const QString &stop);
    DrivePacer &_pacer(int camera);
    ViscaClient *_active_client() const;
    void _on_keys_changed(HeldKeys::Aim aim);
    bool _joystick_may_drive();
    void _joystick_send(const QString &command, bool moving);

    ClientLookup _clients;
    std::optional<int> _active;
    std::map<QString, Input> _inputs;
    std::map<int, std::unique_ptr<DrivePacer>> _pacers;
    quint64 _clock = 0;
    std::set<int> _held;
    HeldKeys _keys;
    bool _joystick_held = false;
};
