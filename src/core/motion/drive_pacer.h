#pragma once
// What one camera has been sent, and the pace of what goes to it next. Pan-tilt and zoom
// are two channels; each remembers the last command that went out on it and whether that
// command set the camera moving.
//
// A camera's command buffer is small (two commands on many models) and a stick or a held
// key can ask for changes far faster than it empties, so a change goes out at once only
// when the camera has had nothing for an interval; otherwise the newest change waits for
// the interval to end and the ones it replaced are never sent. A stop never waits, and a
// channel at rest is not sent a second stop.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class DrivePacer : public QObject {
    Q_OBJECT
public:
    enum Channel { PanTilt = 0, Zoom = 1 };
    // Sends one command to the camera; false when there was no client to send it with.
    using Sender = std::function<bool(const QString &command)>;
    // About 20 datagrams a second at most.
    static constexpr int interval_ms = 50;

    explicit DrivePacer(Sender send, QObject *parent = nullptr);

    // The camera should be carrying out `command` on the channel: a drive (`moving`) or
    // its stop.
    void want(Channel channel, const QString &command, bool moving);
    // Sends at once, outside the pace, and keeps it as what the camera was sent (the
    // joystick's own stop-and-drive sequences).
    void send_now(Channel channel, const QString &command, bool moving);

    bool moving(Channel channel) const { return _channels[channel].moving; }
    // A change now would wait for its turn.
    bool pacing() const;
    // Milliseconds since the camera was last set moving or stopped, or none when it was
    // never driven: how long it has had to come to rest.
    std::optional<qint64> since_motion_ms() const;

private:
    struct State {
        QString sent;
        bool moving = false;
        std::optional<QString> waiting;
    };

    void _send(Channel channel, const QString &command, bool moving);
    void _arm();
    void _on_interval_end();

    Sender _sender;
    State _channels[2];
    QElapsedTimer _since_send;
    QElapsedTimer _since_motion;
    QTimer _timer;
};
