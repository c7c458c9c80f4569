#pragma once
// One simulated camera's VISCA port: a UDP socket on the GUI thread that feeds each
// datagram to the camera's SimCamera, sends the replies back to the sender and prints one
// console line per datagram. Completions of homes and recalls go out from a timer set to
// the moment the head arrives. The frame producer reads the view from its own thread,
// hence the mutex.

#include "sim_camera.h"

#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>

#include <mutex>

namespace camsim {

// Seconds on CLOCK_MONOTONIC (steady_clock here), shared by every thread of the program.
double monotonic_seconds();

class CameraUnit : public QObject {
    Q_OBJECT

public:
    CameraUnit(int number, ReplyMode mode, QObject *parent = nullptr);

    // Port 0 asks the system for a free one. False, with the socket's error, when taken.
    bool bind(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const { return _socket.localPort(); }
    View view(double now) const;

private:
    void on_ready_read();
    void on_completion_due();
    void _send(const QList<Outgoing> &replies);
    void _arm_timer();
    static void _print(const QString &line);

    mutable std::mutex _mutex;
    SimCamera _camera;
    QUdpSocket _socket;
    QTimer _completion_timer;
};

}  // namespace camsim
