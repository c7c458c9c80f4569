#include "motion/drive_pacer.h"

#include <algorithm>

DrivePacer::DrivePacer(Sender send, QObject *parent) : QObject(parent), _sender(std::move(send))
{
    _timer.setSingleShot(true);
    // Qt's default coarse timers may fire 5 % early, which would break the pace.
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &DrivePacer::_on_interval_end);
}

void DrivePacer::want(Channel channel, const QString &command, bool moving)
{
    State &state = _channels[channel];
    if (!moving) {
        // A drive still waiting never went out: dropping it is all the stop needs then.
        state.waiting.reset();
        if (state.moving)
            _send(channel, command, false);
        return;
    }
    if (state.moving && state.sent == command) {
        state.waiting.reset();
        return;
    }
    // While the other channel waits for its turn, this one queues behind it.
    if (pacing()) {
        state.waiting = command;
        _arm();
        return;
    }
    _send(channel, command, true);
}

void DrivePacer::send_now(Channel channel, const QString &command, bool moving)
{
    _channels[channel].waiting.reset();
    _send(channel, command, moving);
}

bool DrivePacer::pacing() const
{
    return _timer.isActive() || (_since_send.isValid() && _since_send.elapsed() < interval_ms);
}

std::optional<qint64> DrivePacer::since_motion_ms() const
{
    if (!_since_motion.isValid())
        return std::nullopt;
    return _since_motion.elapsed();
}

void DrivePacer::_send(Channel channel, const QString &command, bool moving)
{
    if (!_sender(command))
        return;
    State &state = _channels[channel];
    state.sent = command;
    state.moving = moving;
    _since_send.start();
    _since_motion.start();
}

void DrivePacer::_arm()
{
    if (_timer.isActive())
        return;
    const qint64 left = interval_ms - (_since_send.isValid() ? _since_send.elapsed() : interval_ms);
    _timer.start(int(std::max<qint64>(0, left)));
}

void DrivePacer::_on_interval_end()
{
    // One datagram per interval: pan-tilt first, the zoom at the next turn.
    for (Channel channel : {PanTilt, Zoom}) {
        State &state = _channels[channel];
        if (!state.waiting)
            continue;
        const QString command = *state.waiting;
        state.waiting.reset();
        _send(channel, command, true);
        break;
    }
    if (_channels[PanTilt].waiting || _channels[Zoom].waiting)
        _arm();
}
