// Motion control of the main window: the joystick's signals, the arrow keys and W A S D
// pan and tilt the active camera, and set the one movement speed that all clients share.

#include "forms/velmora_dlg.h"
#include "ui_velmora_main.h"

#include <QKeyEvent>
#include <QShortcut>

#include <cmath>

namespace {
// Speed for a joystick distance: twenty times the distance rounded to a tenth, so the knob
// at the rim drives at 20 and each tenth of the radius adds 2.
int speed_for_distance(double distance)
{
    return static_cast<int>(std::trunc(joystick_geometry::round_tenth(distance) * 20));
}
}  // namespace

void VelmoraDlg::_set_connectors()
{
    _release_grace.setSingleShot(true);
    _release_grace.setInterval(release_grace_ms);
    connect(&_release_grace, &QTimer::timeout, this, &VelmoraDlg::_release_stop);

    Joystick *pad = ui->frame;
    connect(pad, &Joystick::Down, this, &VelmoraDlg::on_pressed_pan_down);
    connect(pad, &Joystick::DownRight, this, &VelmoraDlg::on_pressed_pan_down_right);
    connect(pad, &Joystick::Right, this, &VelmoraDlg::on_pressed_pan_right);
    connect(pad, &Joystick::UpRight, this, &VelmoraDlg::on_pressed_pan_up_right);
    connect(pad, &Joystick::Up, this, &VelmoraDlg::on_pressed_pan_up);
    connect(pad, &Joystick::UpLeft, this, &VelmoraDlg::on_pressed_pan_up_left);
    connect(pad, &Joystick::Left, this, &VelmoraDlg::on_pressed_pan_left);
    connect(pad, &Joystick::DownLeft, this, &VelmoraDlg::on_pressed_pan_down_left);
    connect(pad, &Joystick::Stop, this, &VelmoraDlg::on_pan_stop);
    connect(pad, &Joystick::Move, this, &VelmoraDlg::on_move);

    connect(ui->btnZoomIn, &QPushButton::pressed, this, &VelmoraDlg::on_click_zoom_tele);
    connect(ui->btnZoomIn, &QPushButton::released, this, &VelmoraDlg::on_click_zoom_stop);
    connect(ui->btnZoomOut, &QPushButton::pressed, this, &VelmoraDlg::on_click_zoom_wide);
    connect(ui->btnZoomOut, &QPushButton::released, this, &VelmoraDlg::on_click_zoom_stop);
    connect(ui->btnPanHome, &QPushButton::clicked, this, &VelmoraDlg::on_click_pan_home);
    connect(ui->slrPresetSpeed, &QSlider::valueChanged, this, &VelmoraDlg::_on_preset_speed_changed);
}

void VelmoraDlg::_create_shortcuts()
{
    auto make = [this](const char *keys, void (VelmoraDlg::*handler)()) {
        auto *shortcut = new QShortcut(QKeySequence(keys), this);
        connect(shortcut, &QShortcut::activated, this, handler);
        return shortcut;
    };
    shortcut_left = make("left", &VelmoraDlg::_shortkey_left);
    shortcut_a = make("a", &VelmoraDlg::_shortkey_left);
    shortcut_up = make("up", &VelmoraDlg::_shortkey_up);
    shortcut_w = make("w", &VelmoraDlg::_shortkey_up);
    shortcut_down = make("down", &VelmoraDlg::_shortkey_down);
    shortcut_s = make("s", &VelmoraDlg::_shortkey_down);
    shortcut_right = make("right", &VelmoraDlg::_shortkey_right);
    shortcut_d = make("d", &VelmoraDlg::_shortkey_right);
    for (int index = 0; index < 6; ++index) {
        auto *shortcut = new QShortcut(QKeySequence(QString::number(index + 1)), this);
        connect(shortcut, &QShortcut::activated, this, [this, index] { _run_preset_by_index(index); });
    }
}

void VelmoraDlg::_stop_step()
{
    if (auto *client = active_client())
        client->pan_stop();
}

void VelmoraDlg::_move_step(Direction direction)
{
    auto *client = active_client();
    if (!client)
        return;
    switch (direction) {
    case Direction::Up: client->pan_up(); break;
    case Direction::Down: client->pan_down(); break;
    case Direction::Left: client->pan_left(); break;
    case Direction::Right: client->pan_right(); break;
    case Direction::UpLeft: client->pan_up_left(); break;
    case Direction::UpRight: client->pan_up_right(); break;
    case Direction::DownLeft: client->pan_down_left(); break;
    case Direction::DownRight: client->pan_down_right(); break;
    case Direction::Center: break;
    }
}

void VelmoraDlg::_speed_step(int value)
{
    if (active_client())
        ViscaClient::set_speed(value);
}

void VelmoraDlg::_restart_step(Direction direction)
{
    _stop_step();
    _move_step(direction);
}

void VelmoraDlg::_on_up() { _restart_step(Direction::Up); }
void VelmoraDlg::_on_down() { _restart_step(Direction::Down); }
void VelmoraDlg::_on_left() { _restart_step(Direction::Left); }
void VelmoraDlg::_on_right() { _restart_step(Direction::Right); }
void VelmoraDlg::_on_up_left() { _restart_step(Direction::UpLeft); }
void VelmoraDlg::_on_up_right() { _restart_step(Direction::UpRight); }
void VelmoraDlg::_on_down_left() { _restart_step(Direction::DownLeft); }
void VelmoraDlg::_on_down_right() { _restart_step(Direction::DownRight); }

void VelmoraDlg::_move_dispatch(Direction direction)
{
    switch (direction) {
    case Direction::Up: _on_up(); break;
    case Direction::Down: _on_down(); break;
    case Direction::Left: _on_left(); break;
    case Direction::Right: _on_right(); break;
    case Direction::UpLeft: _on_up_left(); break;
    case Direction::UpRight: _on_up_right(); break;
    case Direction::DownLeft: _on_down_left(); break;
    case Direction::DownRight: _on_down_right(); break;
    case Direction::Center: break;
    }
}

void VelmoraDlg::_direction_signal(Direction direction, double distance)
{
    // A sector change emits Stop (speed 0) before the new direction, and a drag that starts
    // at the rim repeats the last Move's distance, so no Move follows: without this the
    // camera would be driven at speed 0 until the knob's distance changed.
    if (active_client() && ViscaClient::get_speed().toInt() == 0)
        _speed_step(speed_for_distance(distance));
    _move_step(direction);
}

void VelmoraDlg::on_pressed_pan_up(Direction, double d) { _direction_signal(Direction::Up, d); }
void VelmoraDlg::on_pressed_pan_down(Direction, double d) { _direction_signal(Direction::Down, d); }
void VelmoraDlg::on_pressed_pan_left(Direction, double d) { _direction_signal(Direction::Left, d); }
void VelmoraDlg::on_pressed_pan_right(Direction, double d) { _direction_signal(Direction::Right, d); }
void VelmoraDlg::on_pressed_pan_up_left(Direction, double d) { _direction_signal(Direction::UpLeft, d); }
void VelmoraDlg::on_pressed_pan_up_right(Direction, double d) { _direction_signal(Direction::UpRight, d); }
void VelmoraDlg::on_pressed_pan_down_left(Direction, double d) { _direction_signal(Direction::DownLeft, d); }
void VelmoraDlg::on_pressed_pan_down_right(Direction, double d) { _direction_signal(Direction::DownRight, d); }

void VelmoraDlg::on_pan_stop()
{
    _stop_step();
    _speed_step(0);
}

void VelmoraDlg::on_move(Direction direction, double distance)
{
    _stop_step();
    _speed_step(static_cast<int>(std::trunc(distance * 20)));
    _move_dispatch(direction);
}

void VelmoraDlg::_shortkey(int speed, Direction direction)
{
    _settle_pending_release(direction);
    _speed_step(speed);
    ui->frame->setPosition(direction);
    _move_step(direction);
}

void VelmoraDlg::_shortkey_left() { _shortkey(10, Direction::Left); }
void VelmoraDlg::_shortkey_up() { _shortkey(7, Direction::Up); }
void VelmoraDlg::_shortkey_down() { _shortkey(7, Direction::Down); }
void VelmoraDlg::_shortkey_right() { _shortkey(10, Direction::Right); }

void VelmoraDlg::keyPressEvent(QKeyEvent *event)
{
    _key_press(event);
}

void VelmoraDlg::keyReleaseEvent(QKeyEvent *event)
{
    _key_release(event);
}

void VelmoraDlg::_key_press(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_W:
    case Qt::Key_Up: _shortkey_up(); break;
    case Qt::Key_D:
    case Qt::Key_Right: _shortkey_right(); break;
    case Qt::Key_S:
    case Qt::Key_Down: _shortkey_down(); break;
    case Qt::Key_A:
    case Qt::Key_Left: _shortkey_left(); break;
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
    case Qt::Key_5:
    case Qt::Key_6:
        _settle_pending_release(Direction::Center);
        _run_preset_by_index(event->key() - Qt::Key_1);
        break;
    default: break;
    }
}

namespace {
Direction key_direction(int key)
{
    switch (key) {
    case Qt::Key_W:
    case Qt::Key_Up: return Direction::Up;
    case Qt::Key_D:
    case Qt::Key_Right: return Direction::Right;
    case Qt::Key_S:
    case Qt::Key_Down: return Direction::Down;
    case Qt::Key_A:
    case Qt::Key_Left: return Direction::Left;
    default: return Direction::Center;
    }
}
}  // namespace

void VelmoraDlg::_key_release(QKeyEvent *event)
{
    // X11 delivers a held key's auto-repeat as release/press pairs, and Qt flags the
    // release as a repeat only when the next press is already queued: on a busy machine
    // most of them come unflagged. So a release only stops the camera when no press of
    // the same key follows within the grace period.
    if (event && event->isAutoRepeat())
        return;
    // A second key released meanwhile: the first one's stop is due now.
    if (_release_grace.isActive())
        _release_stop();
    _released = event ? key_direction(event->key()) : Direction::Center;
    _release_grace.start();
}

void VelmoraDlg::_settle_pending_release(Direction pressed)
{
    if (!_release_grace.isActive())
        return;
    _release_grace.stop();
    // The same key again is its own auto-repeat: the drive simply goes on. Any other key
    // first gets the stop its predecessor's release asked for, in the order pressed.
    if (pressed == Direction::Center || pressed != _released)
        _release_stop();
}

void VelmoraDlg::_release_stop()
{
    _release_grace.stop();
    _stop_step();
    ui->frame->setPosition(Direction::Center);
    _speed_step(0);
}
