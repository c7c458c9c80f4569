#include "motion/motion_controller.h"

#include "motion/drive_pacer.h"
#include "visca/protocols.h"
#include "visca/visca.h"

#include <QStringList>

#include <cstdlib>

namespace {
int sign(int value) { return (value > 0) - (value < 0); }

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
    QStringList following;
    for (const auto &[name, input] : _inputs)
        if (!input.fixed_camera)
            following << name;
    for (const QString &name : following) {
        _block(name, PanTilt);
        _block(name, Zoom);
    }
}

void MotionController::stop_all()
{
    _block_where([](const Drive &) { return true; });
    // Nothing should be left moving now; if something is, it gets its stop all the same.
    for (auto &[camera, pacer] : _pacers) {
        pacer->want(DrivePacer::PanTilt, pan_tilt_stop(), false);
        pacer->want(DrivePacer::Zoom, protocols::zoom_stop, false);
    }
}

void MotionController::camera_changed(int camera)
{
    _block_where([camera](const Drive &drive) { return drive.camera == camera; });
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
    input.fixed_camera = camera.has_value();
    const std::optional<int> target = camera ? camera : _active;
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
    auto found = _inputs.find(name);
    if (found == _inputs.end())
        return;
    Input &input = found->second;
    Drive &drive = input.drives[channel];
    if (drive.command.isEmpty())
        return;
    drive.blocked = true;
    drive.command.clear();
    _end(input, channel);
}

void MotionController::_block_where(const std::function<bool(const Drive &)> &taken)
{
    QStringList names;
    for (const auto &[name, input] : _inputs)
        names << name;
    for (const QString &name : names)
        for (Channel channel : {PanTilt, Zoom})
            if (taken(_inputs[name].drives[channel]))
                _block(name, channel);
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
