#include "visca/visca.h"

#include "visca/protocols.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The camera forgets its expected sequence number when it sees this control command
// (payload type 02 00, length 1, number 1, payload 01); its bytes never change.
const QByteArray reset_datagram = QByteArray::fromHex("020000010000000101");

constexpr auto inquiry_timeout = std::chrono::milliseconds(400);
constexpr auto recall_settle = std::chrono::milliseconds(250);
constexpr auto recall_travel = std::chrono::milliseconds(1000);

// The VISCA over IP header in front of every command: payload type 01 00 (VISCA command),
// payload length, then the sequence number the camera uses to spot repeats, all big-endian.
QByteArray frame_command(const QByteArray &payload, uint32_t sequence_number)
{
    const auto length = static_cast<uint16_t>(payload.size());
    QByteArray datagram;
    datagram.reserve(8 + payload.size());
    datagram.append(char(0x01)).append(char(0x00));
    datagram.append(char(length >> 8)).append(char(length & 0xFF));
    for (int shift = 24; shift >= 0; shift -= 8)
        datagram.append(char((sequence_number >> shift) & 0xFF));
    return datagram.append(payload);
}

// The store hands the port over as an int, or as the text the operator typed.
std::optional<uint16_t> port_number(const QVariant &port)
{
    qlonglong value = 0;
    switch (port.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
        value = port.toLongLong();
        break;
    case QMetaType::ULongLong:
        if (port.toULongLong() > 65535)
            return std::nullopt;
        value = port.toLongLong();
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = port.toString();
        if (text.isEmpty() || text.size() > 5)
            return std::nullopt;
        for (const QChar c : text)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        value = text.toLongLong();
        break;
    }
    default:
        return std::nullopt;
    }
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

// Only a dotted IPv4 address: a host name would mean a blocking lookup on the GUI thread.
std::optional<sockaddr_in> camera_address(const QString &ip, const QVariant &port)
{
    const std::optional<uint16_t> number = port_number(port);
    if (!number)
        return std::nullopt;
    const QByteArray text = ip.toLatin1();
    if (QString::fromLatin1(text) != ip || text.contains('\0'))
        return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(*number);
    if (inet_pton(AF_INET, text.constData(), &address.sin_addr) != 1)
        return std::nullopt;
    return address;
}

enum class ReplyKind { Answer, Error, Other };

// Besides the inquiry's answer (y0 50 .. FF, y = 9..F for cameras 1..7 and broadcast),
// a camera sends acknowledgements (y0 4z FF) and completions (y0 5z FF) of earlier
// commands, which may arrive late, and errors (y0 6z ..) when it does not know the inquiry.
ReplyKind reply_kind(const QByteArray &reply)
{
    if (reply.size() < 2)
        return ReplyKind::Other;
    const auto first = static_cast<uint8_t>(reply[0]);
    const auto second = static_cast<uint8_t>(reply[1]);
    if (first < 0x90 || (first & 0x0F) != 0)
        return ReplyKind::Other;
    if (second == 0x50 && reply.size() >= 4)
        return ReplyKind::Answer;
    if ((second & 0xF0) == 0x60)
        return ReplyKind::Error;
    return ReplyKind::Other;
}

void set_receive_timeout(int socket, Clock::duration timeout)
{
    // Zero would mean "wait forever", so never ask for less than a microsecond.
    const long long micros =
        std::max<long long>(1, std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(micros / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(micros % 1000000);
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

}  // namespace

ViscaClient::ViscaClient(const QString &camera_ip, const QVariant &camera_port)
    : _camera_ip(camera_ip), _camera_port(camera_port),
      _soket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
{
}

ViscaClient::~ViscaClient()
{
    if (_soket >= 0)
        ::close(_soket);
}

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
void ViscaClient::pan_home() { _send_message(protocols::pan_home); }
void ViscaClient::zoom_tele() { _send_message(protocols::zoom_tele); }
void ViscaClient::zoom_stop() { _send_message(protocols::zoom_stop); }
void ViscaClient::zoom_wide() { _send_message(protocols::zoom_wide); }
void ViscaClient::focus_near() { _send_message(protocols::focus_near); }
void ViscaClient::focus_far() { _send_message(protocols::focus_far); }
void ViscaClient::information_display_off() { _send_message(protocols::information_display_off); }

void ViscaClient::call_preset(int mem_no) { _memory_recall_function(mem_no); }
void ViscaClient::set_preset(int mem_no) { _memory_set_function(mem_no); }

void ViscaClient::set_preset_speed(int new_val)
{
    _send_message(protocols::set_preset_speed(new_val));
}

int ViscaClient::get_preset_speed()
{
    const std::optional<QString> reply = _send_message_with_feedback(protocols::get_preset_speed);
    if (!reply || reply->size() < 4)
        return 0;
    // The camera writes the speed's decimal digits as the byte's hex digits (10 is 0x10),
    // the byte just before the terminator.
    const QString digits = reply->mid(reply->size() - 4, 2);
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    return digits.toInt();
}

void ViscaClient::set_speed(int val) { protocols::set_movement_speed(val); }

QString ViscaClient::get_speed() { return protocols::movement_speed(); }

bool ViscaClient::_send_message(const QString &message_string)
{
    const std::optional<QByteArray> payload = protocols::to_bytes(message_string);
    if (!payload)
        return false;
    const QByteArray datagram = frame_command(*payload, _sequence_number);
    // A lost datagram still uses up its number: the camera only needs the numbers to grow.
    ++_sequence_number;
    return _send_datagram(datagram);
}

std::optional<QString> ViscaClient::_send_message_with_feedback(const QString &message_string)
{
    const std::optional<QByteArray> inquiry = protocols::to_bytes(message_string);
    const std::optional<sockaddr_in> camera = camera_address(_camera_ip, _camera_port);
    if (!inquiry || !camera || _soket < 0)
        return std::nullopt;

    // Acknowledgements, completions and errors of earlier commands wait here unread; none of
    // them answers this inquiry.
    QByteArray buffer(_buffer_size, '\0');
    while (::recv(_soket, buffer.data(), buffer.size(), MSG_DONTWAIT) >= 0) {
    }

    // The inquiry goes out bare, with no header, and uses up no sequence number.
    if (!_send_datagram(*inquiry))
        return std::nullopt;

    const Clock::time_point deadline = Clock::now() + inquiry_timeout;
    for (;;) {
        const Clock::duration left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return std::nullopt;
        set_receive_timeout(_soket, left);
        sockaddr_in sender{};
        socklen_t sender_size = sizeof sender;
        // A longer datagram is cut to the buffer, and what is left of it is dropped.
        const ssize_t received = ::recvfrom(_soket, buffer.data(), buffer.size(), 0,
                                            reinterpret_cast<sockaddr *>(&sender), &sender_size);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (sender.sin_family != AF_INET || sender.sin_addr.s_addr != camera->sin_addr.s_addr)
            continue;
        const QByteArray reply = buffer.left(static_cast<int>(received));
        switch (reply_kind(reply)) {
        case ReplyKind::Answer:
            return QString::fromLatin1(reply.toHex());
        case ReplyKind::Error:
            return std::nullopt;
        case ReplyKind::Other:
            break;
        }
    }
}

void ViscaClient::_memory_recall_function(int memory_number)
{
    // Display off before and after keeps the camera's on-screen information text out of
    // the video while it travels to the preset and once it is there.
    _send_message(protocols::information_display_off);
    std::this_thread::sleep_for(recall_settle);
    _send_message(protocols::memory_command(protocols::memory_recall, memory_number));
    std::this_thread::sleep_for(recall_travel);
    _send_message(protocols::information_display_off);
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
    const std::optional<sockaddr_in> camera = camera_address(_camera_ip, _camera_port);
    if (!camera || _soket < 0)
        return false;
    for (;;) {
        const ssize_t sent = ::sendto(_soket, datagram.constData(), datagram.size(), 0,
                                      reinterpret_cast<const sockaddr *>(&*camera), sizeof *camera);
        if (sent < 0 && errno == EINTR)
            continue;
        return sent == datagram.size();
    }
}
