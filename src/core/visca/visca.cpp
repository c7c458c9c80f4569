#include "visca/visca.h"

#include "visca/camera_address.h"
#include "visca/protocols.h"
#include "visca/replies.h"

#include <QPointer>
#include <QUdpSocket>

#include <algorithm>

namespace {

// The camera forgets its expected sequence number when it sees this control command
// (payload type 02 00, length 1, number 1, payload 01); its bytes never change.
const QByteArray reset_datagram = QByteArray::fromHex("020000010000000101");

constexpr int preset_inquiry_timeout_ms = 400;
// How long the camera may take to acknowledge a command, and then to complete it: a home
// or a recall completes when the head arrives, which at a slow preset speed takes a while.
// A camera that never answers owes nothing after these.
constexpr int ack_timeout_ms = 1000;
constexpr int completion_timeout_ms = 5000;
constexpr int travel_timeout_ms = 30000;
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

    _clock.start();
    // Qt's default coarse timers may fire 5 % early; the camera is owed its full pauses.
    _deadline_timer.setSingleShot(true);
    _deadline_timer.setTimerType(Qt::PreciseTimer);
    _recall_timer.setSingleShot(true);
    _recall_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(_soket, &QUdpSocket::readyRead, this, &ViscaClient::_on_ready_read);
    QObject::connect(&_deadline_timer, &QTimer::timeout, this, &ViscaClient::_expire);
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
void ViscaClient::pan_home() { _send_message(protocols::pan_home, Owed::Travel); }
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
    // What came before the inquiry is settled first: none of it answers this one.
    _read_pending(stale_reads_limit);
    for (Owed &owed : _owed)
        if (owed.kind == Owed::PresetInquiry)
            owed.replaced = true;
    if (!_send_inquiry(protocols::get_preset_speed)) {
        // Nothing to wait for: the 0 follows from the event loop all the same, never from
        // inside this call.
        QTimer::singleShot(0, this, [this] { emit preset_speed_read(0); });
        return;
    }
    _arm_deadline();
}

bool ViscaClient::send_command(const QString &message_string) { return _send_message(message_string); }

bool ViscaClient::inquire(const QString &inquiry)
{
    const std::optional<QByteArray> payload = protocols::to_bytes(inquiry);
    if (!payload)
        return false;
    const uint32_t sequence = _sequence_number++;
    if (!_send_datagram(protocols::frame_inquiry(*payload, sequence)))
        return false;
    Owed owed;
    owed.kind = Owed::Inquiry;
    owed.sequence = sequence;
    owed.sent_ms = _clock.elapsed();
    owed.inquiry = inquiry;
    _owed.push_back(owed);
    _arm_deadline();
    return true;
}

bool ViscaClient::waiting()
{
    // Inquiries are given up on by their timer, which says so; a command never answered is
    // simply owed no longer.
    const qint64 now = _clock.elapsed();
    _owed.erase(std::remove_if(_owed.begin(), _owed.end(),
                               [&](const Owed &o) { return o.is_command() && _deadline_of(o) <= now; }),
                _owed.end());
    return !_owed.empty();
}

void ViscaClient::set_speed(int val) { protocols::set_movement_speed(val); }

QString ViscaClient::get_speed() { return protocols::movement_speed(); }

bool ViscaClient::_send_message(const QString &message_string, Owed::Kind kind)
{
    const std::optional<QByteArray> payload = protocols::to_bytes(message_string);
    if (!payload)
        return false;
    const QByteArray datagram = protocols::frame_command(*payload, _sequence_number);
    // A lost datagram still uses up its number: the camera only needs the numbers to grow.
    const uint32_t sequence = _sequence_number++;
    if (!_send_datagram(datagram))
        return false;
    Owed owed;
    owed.kind = kind;
    owed.sequence = sequence;
    owed.sent_ms = _clock.elapsed();
    _owed.push_back(owed);
    return true;
}

bool ViscaClient::_send_inquiry(const QString &message_string)
{
    const std::optional<QByteArray> inquiry = protocols::to_bytes(message_string);
    if (!inquiry || !_camera_address)
        return false;
    // The inquiry goes out bare, with no header, and uses up no sequence number.
    if (!_send_datagram(*inquiry))
        return false;
    Owed owed;
    owed.kind = Owed::PresetInquiry;
    owed.sent_ms = _clock.elapsed();
    _owed.push_back(owed);
    return true;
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
        if (sender.toIPv4Address() != _camera_address->toIPv4Address())
            continue;
        // Back to the event loop after a signal that may have dropped this client, and
        // after a preset speed answer, as the inquiry always did.
        if (!_take_reply(QByteArray::fromRawData(_buffer.constData(), int(size))))
            return;
    }
}

namespace {
int decimal_digits_of(uint8_t byte)
{
    const int high = byte >> 4;
    const int low = byte & 0x0F;
    return high > 9 || low > 9 ? 0 : high * 10 + low;
}
}  // namespace

bool ViscaClient::_take_reply(const QByteArray &datagram)
{
    const protocols::Reply reply = protocols::read_reply(datagram);
    if (reply.type == protocols::ReplyType::Junk)
        return true;
    QPointer<ViscaClient> alive(this);
    emit reply_heard();
    if (!alive)
        return false;
    const auto owed = _owed_for(reply);
    if (owed == _owed.end())
        return true;
    const Owed done = *owed;
    if (reply.type == protocols::ReplyType::Ack) {
        owed->acked = true;
        owed->socket = reply.socket;
        return true;
    }
    _owed.erase(owed);
    _arm_deadline();
    const bool answer = reply.type == protocols::ReplyType::Answer;
    switch (done.kind) {
    case Owed::PresetInquiry:
        if (done.replaced)
            return true;
        // The camera writes the speed's decimal digits as the byte's hex digits (10 is 0x10).
        emit preset_speed_read(answer ? decimal_digits_of(uint8_t(reply.message[reply.message.size() - 2])) : 0);
        return false;
    case Owed::Inquiry:
        emit inquiry_done(done.inquiry, reply.message, true);
        break;
    case Owed::Travel:
        if (reply.type == protocols::ReplyType::Completion)
            emit travel_done();
        break;
    case Owed::Command:
        break;
    }
    return bool(alive);
}

std::deque<ViscaClient::Owed>::iterator ViscaClient::_owed_for(const protocols::Reply &reply)
{
    using protocols::ReplyType;
    auto first = [this](auto &&take) { return std::find_if(_owed.begin(), _owed.end(), take); };
    const bool for_inquiry = reply.type == ReplyType::Answer;
    const bool for_command = reply.type == ReplyType::Ack || reply.type == ReplyType::Completion;
    if (reply.type == ReplyType::Control)
        return _owed.end();
    // A wrapped reply names the message it answers, unless that went out bare.
    if (reply.sequence) {
        const auto numbered = first([&](const Owed &o) {
            return o.sequence == reply.sequence && (for_inquiry ? o.is_inquiry() : !for_command || o.is_command());
        });
        if (numbered != _owed.end())
            return numbered;
        if (for_command)
            return _owed.end();
        return first([&](const Owed &o) { return o.kind == Owed::PresetInquiry && (for_inquiry || reply.socket == 0); });
    }
    // Bare replies come in the order the camera took the messages.
    switch (reply.type) {
    case ReplyType::Answer:
        return first([](const Owed &o) { return o.is_inquiry(); });
    case ReplyType::Ack:
        return first([](const Owed &o) { return o.is_command() && !o.acked; });
    case ReplyType::Completion: {
        const auto in_socket =
            first([&](const Owed &o) { return o.is_command() && o.acked && o.socket == reply.socket; });
        return in_socket != _owed.end() ? in_socket : first([](const Owed &o) { return o.is_command() && !o.acked; });
    }
    case ReplyType::Error:
        // An error of socket 0 comes before a command got a socket, or answers an inquiry.
        if (reply.socket != 0)
            return first([&](const Owed &o) { return o.is_command() && o.acked && o.socket == reply.socket; });
        return first([](const Owed &o) { return !o.acked; });
    default:
        return _owed.end();
    }
}

qint64 ViscaClient::_deadline_of(const Owed &owed) const
{
    switch (owed.kind) {
    case Owed::PresetInquiry: return owed.sent_ms + preset_inquiry_timeout_ms;
    case Owed::Inquiry: return owed.sent_ms + inquiry_timeout_ms;
    case Owed::Travel: return owed.sent_ms + (owed.acked ? travel_timeout_ms : ack_timeout_ms);
    case Owed::Command: break;
    }
    return owed.sent_ms + (owed.acked ? completion_timeout_ms : ack_timeout_ms);
}

void ViscaClient::_expire()
{
    // An answer may be waiting in the socket behind a busy event loop: it is read before
    // anything is given up on.
    QPointer<ViscaClient> alive(this);
    _read_pending(reads_per_wakeup);
    if (!alive)
        return;
    const qint64 now = _clock.elapsed();
    for (auto owed = _owed.begin(); owed != _owed.end();) {
        if (_deadline_of(*owed) > now) {
            ++owed;
            continue;
        }
        const Owed done = *owed;
        owed = _owed.erase(owed);
        if (done.kind == Owed::PresetInquiry && !done.replaced)
            emit preset_speed_read(0);
        else if (done.kind == Owed::Inquiry)
            emit inquiry_done(done.inquiry, QByteArray(), false);
        if (!alive)
            return;
        // A receiver may have sent more meanwhile: start over.
        owed = _owed.begin();
    }
    _arm_deadline();
}

void ViscaClient::_arm_deadline()
{
    std::optional<qint64> earliest;
    for (const Owed &owed : _owed)
        if (owed.is_inquiry())
            earliest = std::min(earliest.value_or(_deadline_of(owed)), _deadline_of(owed));
    if (!earliest) {
        _deadline_timer.stop();
        return;
    }
    _deadline_timer.start(int(std::max<qint64>(0, *earliest - _clock.elapsed())));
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
        _send_message(protocols::memory_command(protocols::memory_recall, _recalls.front()), Owed::Travel);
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
    if (!_send_datagram(reset_datagram))
        return;
    _sequence_number = 1;
    // The numbers start over: an answer to a command sent before must not settle one sent
    // after with the same number.
    _owed.erase(std::remove_if(_owed.begin(), _owed.end(), [](const Owed &o) { return o.is_command(); }),
                _owed.end());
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
