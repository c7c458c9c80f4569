/*
 * Runs one simulated camera's VISCA port on the Qt event loop. Each received datagram goes to
 * SimCamera::handle under the mutex. Its replies go back to the sender, whose address and port are
 * packed into one 64-bit tag, and its log line is printed. Then the completion timer is re-armed
 * from next_due. When that timer fires, SimCamera::due hands over whatever has come due, and it is
 * sent the same way. The mutex is held only around calls into _camera, never while writing to the
 * socket or stdout, so the frame thread's view calls wait only on the camera itself.
 */
#include "camera_unit.h"

#include <QNetworkDatagram>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace camsim {

double monotonic_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {

uint64_t peer_tag(const QHostAddress &address, quint16 port)
{
    return (static_cast<uint64_t>(address.toIPv4Address()) << 16) | port;
}

QHostAddress peer_address(uint64_t tag) { return QHostAddress(static_cast<quint32>(tag >> 16)); }
quint16 peer_port(uint64_t tag) { return static_cast<quint16>(tag & 0xFFFF); }

}  // namespace

CameraUnit::CameraUnit(int number, ReplyMode mode, QObject *parent)
    : QObject(parent), _camera(number, mode)
{
    _completion_timer.setSingleShot(true);
    _completion_timer.setTimerType(Qt::PreciseTimer);
    connect(&_socket, &QUdpSocket::readyRead, this, &CameraUnit::on_ready_read);
    connect(&_completion_timer, &QTimer::timeout, this, &CameraUnit::on_completion_due);
}

bool CameraUnit::bind(const QHostAddress &address, quint16 port, QString *error)
{
    if (_socket.bind(address, port))
        return true;
    if (error)
        *error = _socket.errorString();
    return false;
}

View CameraUnit::view(double now) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _camera.view(now);
}

void CameraUnit::on_ready_read()
{
    while (_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = _socket.receiveDatagram();
        SimCamera::Outcome outcome;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            outcome = _camera.handle(datagram.data(), monotonic_seconds(),
                                     peer_tag(datagram.senderAddress(), static_cast<quint16>(datagram.senderPort())));
        }
        _send(outcome.replies);
        _print(outcome.log);
    }
    // Armed once after the whole batch, because any command in it may have started, replaced or
    // cancelled a travel whose completion is pending.
    _arm_timer();
}

void CameraUnit::on_completion_due()
{
    SimCamera::Due due;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        due = _camera.due(monotonic_seconds());
    }
    _send(due.replies);
    for (const QString &line : due.log)
        _print(line);
    _arm_timer();
}

void CameraUnit::_send(const QList<Outgoing> &replies)
{
    for (const Outgoing &reply : replies)
        _socket.writeDatagram(reply.datagram, peer_address(reply.peer), peer_port(reply.peer));
}

void CameraUnit::_arm_timer()
{
    std::optional<double> at;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        at = _camera.next_due();
    }
    if (!at) {
        _completion_timer.stop();
        return;
    }
    // A millisecond late rather than early: a timer that fires before the head arrives
    // would find nothing due and have to be armed again.
    const double wait = std::max(0.0, *at - monotonic_seconds());
    // Rounded up and then one more: a head due in 0.0123 s gives ceil(12.3) = 13 ms, and the timer
    // is started at 14 ms.
    _completion_timer.start(static_cast<int>(std::ceil(wait * 1000)) + 1);
}

void CameraUnit::_print(const QString &line)
{
    const QByteArray text = line.toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace camsim
