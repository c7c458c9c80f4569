#pragma once
// Lens and picture of the active camera, in a small window of its own beside the main one,
// out of the way until it is wanted: focus auto or manual, near and far while a button is
// held, one-push autofocus; the exposure mode with the iris and gain steps; the white
// balance mode with its one-push trigger. Each shows what the camera says: every value is
// read with its inquiry when the window shows, when the active camera changes, and after
// each change made here.
//
// A held near or far stops when its button is let go, when the mouse leaves it, when the
// button or the window loses the keyboard, when the window hides, and when another camera
// becomes active: nothing is left focusing.

#include "camera_state/state_monitor.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class Lens;
}
class ViscaClient;

class LensDlg : public QWidget {
    Q_OBJECT
public:
    using ClientOf = std::function<ViscaClient *(int camera)>;

    LensDlg(StateMonitor &monitor, ClientOf client_of, QWidget *parent = nullptr);
    ~LensDlg() override;

    // The camera the panel works on, none to work on nothing.
    void set_camera(std::optional<int> camera);
    std::optional<int> camera() const { return _camera; }
    // A held near or far ends now.
    void stop_focus();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _read_all();
    void _show_state(int camera);
    // Sends a command to the panel's camera, then reads back what it changed.
    void _command(const QString &command, const QString &read_back);
    void _start_focus(int direction);

    std::unique_ptr<Ui::Lens> ui;
    StateMonitor &_monitor;
    ClientOf _client_of;
    std::optional<int> _camera;
    // The camera a held near or far drives, which stays its camera until it stops.
    std::optional<int> _focusing;
};
