#include "motion/motion_controller.h"

#include "motion/drive_pacer.h"
#include "visca/protocols.h"
#include "visca/visca.h"

#include <QStringList>

#include <cmath>
#include <cstdlib>

namespace {
const QString keys_input = QStringLiteral("keys");
const QString joystick_input = QStringLiteral("joystick");
const QString buttons_input = QStringLiteral("zoom buttons");

int sign(int value) { return (value > 0) - (value < 0); }

// The keys' speeds as the movement speed writes them (10 goes as byte 0x10): pan keys 10,
// tilt keys 7.
constexpr int key_pan_speed = 10, key_tilt_speed = 7;
constexpr int key_pan_byte = 0x10, key_tilt_byte = 0x07;

int key_speed(int key)
{
    return (key == Qt::Key_Up || key == Qt::Key_W || key == Qt::Key_Down || key == Qt::Key_S) ? key_tilt_speed
                                                                                           : key_pan_speed;
}

// One key alone carries its speed in both bytes, as the single-direction drives always
// did; two keys give each axis its own.
QString keys_command(const HeldKeys::Aim &aim)
{
    const int pan_byte = aim.pan ? key_pan_byte : key_tilt_byte;
    const int tilt_byte = aim.tilt ? key_tilt_byte : key_pan_byte;
    return protocols::pan_tilt_drive(pan_byte, tilt_byte, aim.pan, aim.tilt);
}

Direction direction_of(int pan, int tilt)
{
    static const Direction table[3][3] = {{Direction::DownLeft, Direction::Left, Direction::UpLeft},
                                          {Direction::Down, Direction::Center, Direction::Up},
                                          {Direction::DownRight, Direction::Right, Direction::UpRight}};
    return table[pan + 1][tilt + 1];
}

// The single-direction drives at the movement speed, as the joystick sends them.
QString movement_drive(Direction direction)
{
    switch (direction) {
    case Direction::Up: return protocols::pan_up();
    case Direction::Down: return protocols::pan_down();
    case Direction::Left: return protocols::pan_left();
    case Direction::Right: return protocols::pan_right();
    case Direction::UpLeft: return protocols::pan_up_left();
    case Direction::UpRight: return protocols::pan_up_right();
    case Direction::DownLeft: return protocols::pan_down_left();
    case Direction::DownRight: return protocols::pan_down_right();
    case Direction::Center: break;
    }
    return {};
}

// Twenty times the joystick's distance, rounded to a tenth already: the rim drives at 20,
// and each tenth of the radius adds 2.
int speed_for_distance(double distance) { return static_cast<int>(std::trunc(distance * 20)); }

// A still axis carries the slowest speed: some cameras refuse a speed byte of 00 even for
// an axis that does not move.
QString pan_tilt_command(PanTiltSpeed speed)
{
    if (speed.pan == 0 && speed.tilt == 0)
        return {};
    return protocols::pan_tilt_drive(speed.pan ? std::abs(speed.pan) : 1, speed.tilt ? std::abs(speed.tilt) : 1,
                                     sign(speed.pan), sign(speed.tilt));
}

QString pan_tilt_stop() { return protocols::pan_tilt_drive(1, 1, 0, 0); }

QString zoom_command(int speed)
{
    if (speed == 0)
        return {};
    return protocols::zoom_variable(speed > 0 ? protocols::zoom_tele_variable : protocols::zoom_wide_variable,
                                    std::abs(speed));
}
}  // namespace

MotionController::MotionController(ClientLookup clients, QObject *parent)
    : QObject(parent), _clients(std::move(clients))
{
    for (const QString &name : {keys_input, joystick_input, buttons_input})
        _inputs[name].pan_tilt_stop = [] { return protocols::pan_stop(); };
    connect(&_keys, &HeldKeys::changed, this, &MotionController::_on_keys_changed);
}

MotionController::~MotionController() = default;

void MotionController::drive(const QString &input, std::optional<int> camera, PanTiltSpeed speed)
{
    _ask(input, PanTilt, camera, pan_tilt_command(speed));
}

void MotionController::zoom(const QString &input, std::optional<int> camera, int speed)
{
    _ask(input, Zoom, camera, zoom_command(speed));
}

void MotionController::key_press(int key, bool auto_repeat, bool may_start)
{
    _keys.press(key, auto_repeat, may_start);
}

void MotionController::key_release(int key, bool auto_repeat) { _keys.release(key, auto_repeat); }

void MotionController::keyboard_back() { _keys.forget_stale(); }

void MotionController::_on_keys_changed(HeldKeys::Aim aim)
{
    const Direction direction = direction_of(aim.pan, aim.tilt);
    // Without an active camera the keys still light the joystick, and the movement speed
    // keeps its value.
    const bool speed_follows = _active_client() != nullptr;
    if (direction == Direction::Center) {
        // The stop carries the speed the keys drove at; the speed is 0 afterwards.
        _ask(keys_input, PanTilt, std::nullopt, QString());
        emit keys_aim(Direction::Center);
        if (speed_follows)
            ViscaClient::set_speed(0);
        return;
    }
    if (speed_follows)
        ViscaClient::set_speed(key_speed(aim.last_key));
    emit keys_aim(direction);
    _ask(keys_input, PanTilt, std::nullopt, keys_command(aim));
}

void MotionController::joystick_pressed()
{
    _joystick_held = true;
    _inputs[joystick_input].drives[PanTilt].blocked = false;
}

void MotionController::joystick_released() { _joystick_held = false; }

void MotionController::joystick_direction(Direction direction, double distance)
{
    if (!_joystick_may_drive())
        return;
    // A change of sector stops (speed 0) before the new direction, and a drag that starts
    // at the rim repeats the last Move's distance, so no Move follows: without this the
    // camera would be driven at speed 0 until the knob's distance changed.
    if (ViscaClient::get_speed().toInt() == 0)
        ViscaClient::set_speed(speed_for_distance(distance));
    _joystick_send(movement_drive(direction), true);
}

void MotionController::joystick_move(Direction direction, double distance)
{
    if (!_joystick_may_drive())
        return;
    _joystick_send(protocols::pan_stop(), false);
    ViscaClient::set_speed(speed_for_distance(distance));
    _joystick_send(protocols::pan_stop(), false);
    if (direction != Direction::Center)
        _joystick_send(movement_drive(direction), true);
}

void MotionController::joystick_stop()
{
    Drive &drive = _inputs[joystick_input].drives[PanTilt];
    if (!_active_client() || drive.blocked)
        return;
    // A release that follows no drive (a click beside the knob) has nothing to stop, and
    // a stop would cut short a preset recall on its way.
    if (drive.camera)
        _pacer(*drive.camera).send_now(DrivePacer::PanTilt, protocols::pan_stop(), false);
    ViscaClient::set_speed(0);
    _ask(joystick_input, PanTilt, std::nullopt, QString());
}

bool MotionController::_joystick_may_drive()
{
    if (!_active_client() || _inputs[joystick_input].drives[PanTilt].blocked)
        return false;
    if (_held.count(*_active)) {
        _block(joystick_input, PanTilt);
        return false;
    }
    return true;
}

void MotionController::_joystick_send(const QString &command, bool moving)
{
    const int camera = *_active;
    _pacer(camera).send_now(DrivePacer::PanTilt, command, moving);
    Drive &drive = _inputs[joystick_input].drives[PanTilt];
    drive.camera = camera;
    if (moving) {
        drive.command = command;
        drive.order = ++_clock;
    }
}

void MotionController::zoom_buttons(int direction)
{
    if (direction == 0)
        return _ask(buttons_input, Zoom, std::nullopt, QString());
    if (_active_client())
        _ask(buttons_input, Zoom, std::nullopt, direction > 0 ? protocols::zoom_tele : protocols::zoom_wide);
}

void MotionController::end_drives(int camera)
{
    _block_where([camera](const Input &, const Drive &drive) { return drive.camera == camera; });
}

void MotionController::hold(int camera)
{
    _held.insert(camera);
    end_drives(camera);
}

void MotionController::let_go(int camera) { _held.erase(camera); }

std::optional<qint64> MotionController::since_motion_ms(int camera) const
{
    auto found = _pacers.find(camera);
    if (found == _pacers.end())
        return std::nullopt;
    return found->second->since_motion_ms();
}

void MotionController::release(const QString &input)
{
    _block(input, PanTilt);
    _block(input, Zoom);
}

void MotionController::set_active_camera(std::optional<int> camera)
{
    if (camera == _active)
        return;
    _active = camera;
    // Inputs that follow the active camera and are away from rest, whether they drive the
    // old camera or (with no camera active) none at all: the new camera gets nothing from
    // them until they have been at rest.
    _block_where([](const Input &input, const Drive &) { return !input.target; });
}

void MotionController::stop_all()
{
    _block_where([](const Input &, const Drive &) { return true; });
    // Nothing should be left moving now; if something is, it gets its stop all the same.
    for (auto &[camera, pacer] : _pacers) {
        pacer->want(DrivePacer::PanTilt, pan_tilt_stop(), false);
        pacer->want(DrivePacer::Zoom, protocols::zoom_stop, false);
    }
}

void MotionController::camera_changed(int camera)
{
    // Also an input given this camera that could not drive it (it had no client): a new
    // client must not set it going while the input is still held.
    _block_where(
        [camera](const Input &input, const Drive &drive) { return drive.camera == camera || input.target == camera; });
    // What was sent went to the client before the edit; the new one starts afresh.
    _pacers.erase(camera);
}

void MotionController::camera_removed(int camera) { camera_changed(camera); }

bool MotionController::pacing() const
{
    for (const auto &[camera, pacer] : _pacers)
        if (pacer->pacing())
            return true;
    return false;
}

void MotionController::_ask(const QString &name, Channel channel, std::optional<int> camera, const QString &command)
{
    Input &input = _inputs[name];
    Drive &drive = input.drives[channel];
    if (!input.pan_tilt_stop)
        input.pan_tilt_stop = pan_tilt_stop;
    if (command.isEmpty()) {
        drive.blocked = false;
        drive.command.clear();
        _end(input, channel);
        return;
    }
    if (drive.blocked)
        return;
    input.target = camera;
    const std::optional<int> target = camera ? camera : _active;
    if (target && _held.count(*target)) {
        drive.command = command;
        _block(name, channel);
        return;
    }
    // Given to another camera while driving one: as for a change of the active camera.
    if (drive.camera && drive.camera != target) {
        _block(name, channel);
        return;
    }
    if (drive.command == command && drive.camera == target)
        return;
    drive.command = command;
    drive.order = ++_clock;
    if (!target || !_clients(*target))
        return;
    drive.camera = target;
    _settle(*target, channel, QString());
}

void MotionController::_end(Input &input, Channel channel)
{
    Drive &drive = input.drives[channel];
    if (!drive.camera)
        return;
    const int camera = *drive.camera;
    drive.camera.reset();
    _settle(camera, channel, channel == PanTilt ? input.pan_tilt_stop() : protocols::zoom_stop);
}

void MotionController::_block(const QString &name, Channel channel)
{
    // Keys held now go stale, also those that drive nothing (Left and Right together).
    if (name == keys_input) {
        if (channel == PanTilt)
            _keys.make_stale();
        return;
    }
    auto found = _inputs.find(name);
    if (found == _inputs.end())
        return;
    Input &input = found->second;
    Drive &drive = input.drives[channel];
    const bool knob_held = name == joystick_input && channel == PanTilt && _joystick_held;
    if (drive.command.isEmpty() && !knob_held)
        return;
    drive.blocked = true;
    drive.command.clear();
    _end(input, channel);
}

void MotionController::_block_where(const std::function<bool(const Input &, const Drive &)> &taken)
{
    // Blocking the keys calls back into _ask: the names are taken first.
    QStringList names;
    for (const auto &[name, input] : _inputs)
        names << name;
    for (const QString &name : names)
        for (Channel channel : {PanTilt, Zoom}) {
            const Input &input = _inputs[name];
            if (taken(input, input.drives[channel]))
                _block(name, channel);
        }
}

void MotionController::_settle(int camera, Channel channel, const QString &stop)
{
    const Drive *newest = nullptr;
    for (const auto &[name, input] : _inputs) {
        const Drive &drive = input.drives[channel];
        if (drive.camera == camera && !drive.command.isEmpty() && (!newest || drive.order > newest->order))
            newest = &drive;
    }
    const auto pacer_channel = channel == PanTilt ? DrivePacer::PanTilt : DrivePacer::Zoom;
    if (newest)
        _pacer(camera).want(pacer_channel, newest->command, true);
    else
        _pacer(camera).want(pacer_channel, stop, false);
}

ViscaClient *MotionController::_active_client() const { return _active ? _clients(*_active) : nullptr; }

DrivePacer &MotionController::_pacer(int camera)
{
    auto &pacer = _pacers[camera];
    if (!pacer)
        pacer = std::make_unique<DrivePacer>(
            [this, camera](const QString &command) {
                ViscaClient *client = _clients(camera);
                return client && client->send_command(command);
            });
    return *pacer;
}
