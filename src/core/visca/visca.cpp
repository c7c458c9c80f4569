#include "visca/visca.h"

#include "visca/camera_address.h"
#include "visca/protocols.h"

#include <QUdpSocket>

namespace {

// The camera forgets its expected sequence number when it sees this control command
// (payload type 02 00, length 1, number 1, payload 01); its bytes never change.
const QByteArray reset_datagram = QByteArray::fromHex("020000010000000101");

constexpr int inquiry_timeout_ms = 400;
constexpr int recall_settle_ms = 250;
constexpr int recall_travel_ms = 1000;

// Datagrams read per readyRead: a flood of junk cannot hold the GUI thread, and the
// inquiry's give-up timer gets its turn. What is left fires readyRead again.
constexpr int reads_per_wakeup = 256;
// Before an inquiry everything already queued is stale; the socket's receive buffer holds
// far fewer small datagrams than this.
constexpr int stale_reads_limit = 4096;

}  // namespace

ViscaClient::ViscaClient(const QString &camera_ip, const QVariant &camera_port, QObject *parent)
    : QObject(parent), _camera_ip(camera_ip), _camera_port(camera_port),
      _soket(new QUdpSocket(this)), _buffer(_buffer_size, '\0')
{
    const std::optional<uint16_t> port = port_number(camera_port);
    if (port && sendable_address(camera_ip)) {
        _camera_address = QHostAddress(*dotted_ipv4(camera_ip));
        _camera_udp_port = *port;
    }

    // Qt's default coarse timers may fire 5 % early; the camera is owed its full pauses.
    _inquiry_timer.setSingleShot(true);
    _inquiry_timer.setTimerType(Qt::PreciseTimer);
    _recall_timer.setSingleShot(true);
    _recall_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(_soket, &QUdpSocket::readyRead, this, &ViscaClient::_on_ready_read);
    QObject::connect(&_inquiry_timer, &QTimer::timeout, this, &ViscaClient::_on_inquiry_timeout);
    QObject::connect(&_recall_timer, &QTimer::timeout, this, &ViscaClient::_on_recall_step);
}

// The timers are members: a client dropped mid-recall or mid-inquiry sends and emits
// nothing more.
ViscaClient::~ViscaClient() = default;

void ViscaClient::connect() { _reset_sequence_number_function(); }

void ViscaClient::pan_up() { _send_message(protocols::pan_up()); }
void ViscaClient::pan_down() { _send_message(protocols::pan_down()); }
void ViscaClient::pan_left() { _send_message(protocols::pan_left()); }
void ViscaClient::pan_right() { _send_message(protocols::pan_right()); }
void ViscaClient::pan_up_left() { _send_message(protocols::pan_up_left()); }
void ViscaClient::pan_up_right() { _send_message(protocols::pan_up_right()); }
void ViscaClient::pan_down_left() { _send_message(protocols::pan_down_left()); }
void ViscaClient::pan_down_right() { _send_message(protocols::pan_down_right()); }
void ViscaClient::pan_stop() { _send_message(protocols::pan_stop()); }
void ViscaClient::pan_tilt_drive(int pan_speed, int tilt_speed, int pan_direction, int tilt_direction)
{
    _send_message(protocols::pan_tilt_drive(pan_speed, tilt_speed, pan_direction, tilt_direction));
}
void ViscaClient::pan_home() { _send_message(protocols::pan_home); }
void ViscaClient::zoom_tele() { _send_message(protocols::zoom_tele); }
void ViscaClient::zoom_stop() { _send_message(protocols::zoom_stop); }
void ViscaClient::zoom_wide() { _send_message(protocols::zoom_wide); }
void ViscaClient::zoom_tele_variable(int speed)
{
    _send_message(protocols::zoom_variable(protocols::zoom_tele_variable, speed));
}
void ViscaClient::zoom_wide_variable(int speed)
{
    _send_message(protocols::zoom_variable(protocols::zoom_wide_variable, speed));
}
void ViscaClient::focus_near() { _send_message(protocols::focus_near); }
void ViscaClient::focus_far() { _send_message(protocols::focus_far); }
void ViscaClient::information_display_off() { _send_message(protocols::information_display_off); }

void ViscaClient::call_preset(int mem_no) { _memory_recall_function(mem_no); }
void ViscaClient::set_preset(int mem_no) { _memory_set_function(mem_no); }

void ViscaClient::set_preset_speed(int new_val)
{
    _send_message(protocols::set_preset_speed(new_val));
}

void ViscaClient::get_preset_speed()
{
    _inquiring = _send_inquiry(protocols::get_preset_speed);
    // Without a sent inquiry there is nothing to wait for: the 0 follows from the event
    // loop all the same, never from inside this call.
    _inquiry_timer.start(_inquiring ? inquiry_timeout_ms : 0);
}

bool ViscaClient::send_command(const QString &message_string) { return _send_message(message_string); }

void ViscaClient::set_speed(int val) { protocols::set_movement_speed(val); }

QString ViscaClient::get_speed() { return protocols::movement_speed(); }

bool ViscaClient::_send_message(const QString &message_string)
{
    const std::optional<QByteArray> payload = protocols::to_bytes(message_string);
    if (!payload)
        return false;
    const QByteArray datagram = protocols::frame_command(*payload, _sequence_number);
    // A lost datagram still uses up its number: the camera only needs the numbers to grow.
    ++_sequence_number;
    return _send_datagram(datagram);
}

bool ViscaClient::_send_inquiry(const QString &message_string)
{
    const std::optional<QByteArray> inquiry = protocols::to_bytes(message_string);
    if (!inquiry || !_camera_address)
        return false;
    // Acknowledgements, completions and errors of earlier commands that the event loop has
    // not delivered yet; none of them answers this inquiry.
    _inquiring = false;
    _read_pending(stale_reads_limit);
    // The inquiry goes out bare, with no header, and uses up no sequence number.
    return _send_datagram(*inquiry);
}

void ViscaClient::_on_ready_read() { _read_pending(reads_per_wakeup); }

void ViscaClient::_read_pending(int limit)
{
    if (_soket->state() != QAbstractSocket::BoundState)
        return;
    for (int read = 0; read < limit && _soket->hasPendingDatagrams(); ++read) {
        QHostAddress sender;
        // A longer datagram is cut to the buffer, and what is left of it is dropped.
        const qint64 size = _soket->readDatagram(_buffer.data(), _buffer_size, &sender);
        if (size < 0)
            return;
        // Replies to commands are never read for their own sake; they only must not pile up.
        if (!_inquiring || sender.toIPv4Address() != _camera_address->toIPv4Address())
            continue;
        const protocols::InquiryReply reply =
            protocols::read_inquiry_reply(QByteArray::fromRawData(_buffer.constData(), int(size)));
        // Back to the event loop after the signal: its receiver may drop this client.
        if (reply.kind == protocols::ReplyKind::Answer)
            return _finish_inquiry(reply.speed);
        if (reply.kind == protocols::ReplyKind::Error)
            return _finish_inquiry(0);
    }
}

void ViscaClient::_on_inquiry_timeout() { _finish_inquiry(0); }

void ViscaClient::_finish_inquiry(int speed)
{
    _inquiring = false;
    _inquiry_timer.stop();
    emit preset_speed_read(speed);
}

void ViscaClient::_memory_recall_function(int memory_number)
{
    _recalls.push_back(memory_number);
    if (!_recall_timer.isActive())
        _start_recall();
}

// Display off before and after keeps the camera's on-screen information text out of the
// video while it travels to the preset and once it is there.
void ViscaClient::_start_recall()
{
    _send_message(protocols::information_display_off);
    _recall_step = RecallStep::Settle;
    _recall_timer.start(recall_settle_ms);
}

void ViscaClient::_on_recall_step()
{
    if (_recall_step == RecallStep::Settle) {
        _send_message(protocols::memory_command(protocols::memory_recall, _recalls.front()));
        _recall_step = RecallStep::Travel;
        _recall_timer.start(recall_travel_ms);
        return;
    }
    _send_message(protocols::information_display_off);
    _recalls.pop_front();
    if (!_recalls.empty())
        _start_recall();
}

void ViscaClient::_memory_set_function(int memory_number)
{
    _send_message(protocols::memory_command(protocols::memory_set, memory_number));
}

void ViscaClient::_reset_sequence_number_function()
{
    if (_send_datagram(reset_datagram))
        _sequence_number = 1;
}

bool ViscaClient::_send_datagram(const QByteArray &datagram)
{
    if (!_camera_address)
        return false;
    // Bound on the first send, to any local port, as a plain socket is; from then on the
    // camera's replies raise readyRead.
    if (_soket->state() == QAbstractSocket::UnconnectedState
        && !_soket->bind(QHostAddress(QHostAddress::AnyIPv4), 0))
        return false;
    return _soket->writeDatagram(datagram, *_camera_address, _camera_udp_port) == datagram.size();
}
