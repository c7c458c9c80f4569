#pragma once
// Settings, Gamepad...: one plugged-in pad at a time, its sticks moving live on the bars and
// the speeds they would send shown under the settings being edited, so a dead zone can be
// set while the stick drifts. OK stores every pad that was changed; the pad applies the new
// settings at once.

#include "gamepad/pad_backend.h"
#include "gamepad/pad_settings.h"

#include <QDialog>

#include <map>
#include <memory>

class Gamepads;
class QAbstractItemModel;

namespace Ui {
class GamepadDialog;
}

class GamepadDlg : public QDialog {
    Q_OBJECT
public:
    // `cameras` is the camera list model: a pad can be given to any camera in it.
    GamepadDlg(Gamepads &pads, QAbstractItemModel *cameras, QWidget *parent = nullptr);
    ~GamepadDlg() override;

    // The pad whose settings are shown, or -1.
    int shown_pad() const;
    void show_pad(int instance_id);
    // The settings as edited so far for the pad shown.
    PadSettings edited() const;

    void accept() override;

private:
    void _fill_pads();
    void _fill_cameras(QAbstractItemModel *cameras);
    void _fill_buttons();
    void _show_settings(const PadSettings &s);
    // The controls into the edits of the pad shown.
    void _take_controls();
    void _show_state(const PadState &state);

    std::unique_ptr<Ui::GamepadDialog> ui;
    Gamepads &_pads;
    std::map<int, PadSettings> _edits;
    int _shown = -1;
    bool _filling = false;
};
