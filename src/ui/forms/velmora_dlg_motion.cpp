// Motion control of the main window: it only wires the joystick's signals, the arrow keys
// and W A S D (in this window and in its players) and the zoom buttons to the motion
// controller, which owns every drive, and tells it when the keyboard goes elsewhere.

#include "forms/keyboard_watch.h"
#include "forms/player_dlg.h"
#include "forms/velmora_dlg.h"
#include "ui_velmora_main.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QWindow>

#include <algorithm>

void VelmoraDlg::_set_connectors()
{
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
    // The mouse button on the pad: whether the knob is held when the camera changes.
    pad->installEventFilter(this);
    connect(&_motion, &MotionController::keys_aim, pad, &Joystick::setPosition);

    _keyboard = std::make_unique<KeyboardWatch>([this](const QWindow *window) { return _is_own_window(window); });
    connect(_keyboard.get(), &KeyboardWatch::lost, &_motion, &MotionController::stop_all);
    connect(_keyboard.get(), &KeyboardWatch::back, &_motion, &MotionController::keyboard_back);
    connect(_keyboard.get(), &KeyboardWatch::key_elsewhere, this, [this](int key, bool pressed, bool auto_repeat) {
        if (pressed)
            _motion.key_press(key, auto_repeat, false);
        else
            _motion.key_release(key, auto_repeat);
    });

    connect(ui->btnZoomIn, &QPushButton::pressed, this, &VelmoraDlg::on_click_zoom_tele);
    connect(ui->btnZoomIn, &QPushButton::released, this, &VelmoraDlg::on_click_zoom_stop);
    connect(ui->btnZoomOut, &QPushButton::pressed, this, &VelmoraDlg::on_click_zoom_wide);
    connect(ui->btnZoomOut, &QPushButton::released, this, &VelmoraDlg::on_click_zoom_stop);
    connect(ui->btnPanHome, &QPushButton::clicked, this, &VelmoraDlg::on_click_pan_home);
}

void VelmoraDlg::_create_shortcuts()
{
    // The arrows go to shortcuts so that the camera list does not take them as moves
    // between its rows.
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

bool VelmoraDlg::_is_own_window(const QWindow *window) const
{
    if (window == windowHandle())
        return true;
    const auto &open = _players.players();
    return std::any_of(open.begin(), open.end(),
                       [window](const PlayerRegistry::Entry &entry) { return entry.second->windowHandle() == window; });
}

bool VelmoraDlg::_typing() const { return KeyboardWatch::is_text_field(QApplication::focusWidget()); }

bool VelmoraDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->frame) {
        if (event->type() == QEvent::MouseButtonPress)
            _motion.joystick_pressed();
        else if (event->type() == QEvent::MouseButtonRelease)
            _motion.joystick_released();
    }
    return QMainWindow::eventFilter(watched, event);
}

// The joystick's distances drive at twenty times their tenths; a direction signal's
// distance is not rounded yet.
void VelmoraDlg::_direction_signal(Direction direction, double distance)
{
    _motion.joystick_direction(direction, joystick_geometry::round_tenth(distance));
}

void VelmoraDlg::on_pressed_pan_up(Direction, double d) { _direction_signal(Direction::Up, d); }
void VelmoraDlg::on_pressed_pan_down(Direction, double d) { _direction_signal(Direction::Down, d); }
void VelmoraDlg::on_pressed_pan_left(Direction, double d) { _direction_signal(Direction::Left, d); }
void VelmoraDlg::on_pressed_pan_right(Direction, double d) { _direction_signal(Direction::Right, d); }
void VelmoraDlg::on_pressed_pan_up_left(Direction, double d) { _direction_signal(Direction::UpLeft, d); }
void VelmoraDlg::on_pressed_pan_up_right(Direction, double d) { _direction_signal(Direction::UpRight, d); }
void VelmoraDlg::on_pressed_pan_down_left(Direction, double d) { _direction_signal(Direction::DownLeft, d); }
void VelmoraDlg::on_pressed_pan_down_right(Direction, double d) { _direction_signal(Direction::DownRight, d); }

void VelmoraDlg::on_pan_stop() { _motion.joystick_stop(); }

void VelmoraDlg::on_move(Direction direction, double distance) { _motion.joystick_move(direction, distance); }

void VelmoraDlg::_shortkey(int arrow_key)
{
    // An arrow and its letter share a handler; the shortcut that fired tells which key it
    // was, since held keys are told apart by their codes.
    const auto *shortcut = qobject_cast<const QShortcut *>(sender());
    const int key = shortcut ? int(shortcut->key()[0]) : arrow_key;
    if (!_typing())
        _motion.key_press(key, false);
}

void VelmoraDlg::_shortkey_left() { _shortkey(Qt::Key_Left); }
void VelmoraDlg::_shortkey_up() { _shortkey(Qt::Key_Up); }
void VelmoraDlg::_shortkey_down() { _shortkey(Qt::Key_Down); }
void VelmoraDlg::_shortkey_right() { _shortkey(Qt::Key_Right); }

void VelmoraDlg::keyPressEvent(QKeyEvent *event) { _key_press(event); }

void VelmoraDlg::keyReleaseEvent(QKeyEvent *event) { _key_release(event); }

void VelmoraDlg::_key_press(QKeyEvent *event)
{
    if (_typing())
        return;
    _motion.key_press(event->key(), event->isAutoRepeat());
    if (event->key() >= Qt::Key_1 && event->key() <= Qt::Key_6)
        _run_preset_by_index(event->key() - Qt::Key_1);
}

// Every release reaches the controller, typed or not: a release only ever ends a drive.
void VelmoraDlg::_key_release(QKeyEvent *event) { _motion.key_release(event->key(), event->isAutoRepeat()); }
