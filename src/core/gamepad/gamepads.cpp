#include "gamepad/gamepads.h"

#include "gamepad/pad_reader.h"
#include "models.h"

#include <algorithm>

Gamepads::Gamepads(Store &store, QObject *parent) : QObject(parent), _store(store)
{
    _reader = new PadReader(this);
    connect(_reader, &PadReader::pad_added, this, &Gamepads::_on_added);
    connect(_reader, &PadReader::pad_removed, this, &Gamepads::_on_removed);
    connect(_reader, &PadReader::pad_state, this, &Gamepads::_on_state);
    connect(_reader, &PadReader::started, this, [this] {
        _ready = true;
        emit started();
    });
    connect(_reader, &PadReader::unavailable, this, [this](const QString &why) {
        _unavailable = why;
        emit unavailable(why);
    });
}

Gamepads::~Gamepads()
{
    // Whatever a pad still drives stops with the program.
    for (int id : _order)
        emit release(input_name(id));
}

void Gamepads::start()
{
    _reader->start();
}

QString Gamepads::input_name(int instance_id)
{
    return QStringLiteral("pad:%1").arg(instance_id);
}

std::vector<int> Gamepads::pads() const
{
    return _order;
}

std::optional<PadInfo> Gamepads::info(int instance_id) const
{
    auto it = _pads.find(instance_id);
    if (it == _pads.end())
        return std::nullopt;
    return it->second.info;
}

QString Gamepads::key(int instance_id) const
{
    auto it = _pads.find(instance_id);
    return it == _pads.end() ? QString() : it->second.key;
}

PadSettings Gamepads::settings(int instance_id) const
{
    auto it = _pads.find(instance_id);
    return it == _pads.end() ? PadSettings() : it->second.settings;
}

PadState Gamepads::state(int instance_id) const
{
    auto it = _pads.find(instance_id);
    return it == _pads.end() ? PadState() : it->second.state;
}

QString Gamepads::_free_key(const PadInfo &info) const
{
    const QString model = QString::fromStdString(info.guid);
    if (!info.serial.empty())
        return model + QLatin1Char('/') + QString::fromStdString(info.serial);
    // Two pads of one model without serial numbers cannot be told apart: the first one
    // plugged in is "#1", the second "#2", and a pad plugged in again takes the lowest free.
    for (int n = 1;; ++n) {
        const QString candidate = model + QStringLiteral("#%1").arg(n);
        const bool taken = std::any_of(_pads.begin(), _pads.end(),
                                       [&](const auto &entry) { return entry.second.key == candidate; });
        if (!taken)
            return candidate;
    }
}

void Gamepads::_on_added(const PadInfo &info)
{
    Pad pad;
    pad.info = info;
    pad.info.name = info.name.empty() ? "Gamepad" : info.name;
    pad.state.instance_id = info.instance_id;
    pad.key = _free_key(info);
    try {
        if (const std::optional<GamepadRow> row = _store.gamepad_settings(pad.key)) {
            pad.settings = PadSettings::from_json(row->settings);
            pad.settings.camera = row->camera_id;
        }
    } catch (const StoreError &) {
        // An unreadable row leaves the pad on its defaults; nothing is written over it.
    }
    _pads[info.instance_id] = pad;
    _order.push_back(info.instance_id);
    emit plugged(info.instance_id, QString::fromStdString(pad.info.name));
}

void Gamepads::_on_removed(int instance_id)
{
    auto it = _pads.find(instance_id);
    if (it == _pads.end())
        return;
    const QString name = QString::fromStdString(it->second.info.name);
    _pads.erase(it);
    _order.erase(std::remove(_order.begin(), _order.end(), instance_id), _order.end());
    // Released whatever it did: a pad pulled out mid-pan must not leave the camera moving.
    emit release(input_name(instance_id));
    emit unplugged(instance_id, name);
}

void Gamepads::_on_state(const PadState &state)
{
    auto it = _pads.find(state.instance_id);
    if (it == _pads.end())
        return;
    Pad &pad = it->second;
    const PadState before = pad.state;
    pad.state = state;
    _report_sticks(pad);
    for (const auto &[button, action] : pad.settings.buttons) {
        if (state.pressed(button) && !before.pressed(button))
            _press(pad, action);
    }
    emit state_changed(state);
}

void Gamepads::_report_sticks(Pad &pad)
{
    const PadSettings &s = pad.settings;
    const bool fine = std::any_of(s.buttons.begin(), s.buttons.end(), [&](const auto &entry) {
        return entry.second.kind == PadAction::Kind::FineSpeed && pad.state.pressed(entry.first);
    });
    const double scale = fine ? PadSettings::fine_scale : 1.0;
    const auto &axes = pad.state.axes;
    const QString input = input_name(pad.info.instance_id);

    const pad_mapping::PanTilt speed =
        pad_mapping::pan_tilt(axes[PadState::LeftX], axes[PadState::LeftY], s.stick, scale);
    const bool moving = speed != pad_mapping::PanTilt{};
    if (moving || pad.driving)
        emit drive(input, s.camera, speed);
    pad.driving = moving;

    const int zoom_speed = s.zoom == PadSettings::Zoom::Triggers
                               ? pad_mapping::zoom_from_triggers(axes[PadState::LeftTrigger],
                                                                 axes[PadState::RightTrigger], s.stick, scale)
                               : pad_mapping::zoom_from_stick(axes[PadState::RightY], s.stick, scale);
    if (zoom_speed != 0 || pad.zooming)
        emit zoom(input, s.camera, zoom_speed);
    pad.zooming = zoom_speed != 0;
}

void Gamepads::_press(const Pad &pad, const PadAction &action)
{
    switch (action.kind) {
    case PadAction::Kind::Preset: emit preset(pad.settings.camera, action.preset - 1); break;
    case PadAction::Kind::Home: emit home(pad.settings.camera); break;
    case PadAction::Kind::PreviousCamera: emit previous_camera(); break;
    case PadAction::Kind::NextCamera: emit next_camera(); break;
    case PadAction::Kind::FineSpeed:
    case PadAction::Kind::None: break;
    }
}

void Gamepads::save_settings(int instance_id, const PadSettings &settings)
{
    auto it = _pads.find(instance_id);
    if (it == _pads.end())
        return;
    Pad &pad = it->second;
    GamepadRow row;
    row.pad = pad.key;
    row.name = QString::fromStdString(pad.info.name);
    row.camera_id = settings.camera;
    row.settings = settings.to_json();
    _store.save_gamepad_settings(row);

    pad.settings = settings;
    // A stick held while the settings change goes on under the new ones. Given to another
    // camera meanwhile, motion control stops the old one, and the new one waits until the
    // stick has been back at rest.
    _report_sticks(pad);
}

void Gamepads::forget_camera(int camera_id)
{
    _store.forget_gamepad_camera(camera_id);
    // Motion control stops the deleted camera; a stick still pushed reaches the active
    // camera only once it has been back at rest.
    for (auto &[id, pad] : _pads) {
        if (pad.settings.camera == camera_id)
            pad.settings.camera.reset();
    }
}
