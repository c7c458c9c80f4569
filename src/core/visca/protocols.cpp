#include "visca/protocols.h"

#include <algorithm>

namespace protocols {

namespace {

// Replaces one slot (a letter, or a letter pair such as "VV") with its value. Every template
// the client fills carries each slot once, so a plain replace is enough.
QString fill(const QString &templ, const QString &slot, const QString &value)
{
    QString text = templ;
    return text.replace(slot, value);
}

// Speeds go on the wire as their decimal digits read as hex (20 is byte 0x20, not 0x14):
// that is what the cameras expect in the speed and preset speed bytes.
QString decimal_two_digits(int value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

struct MovementSpeed {
    QString movement = QStringLiteral("20");
    QString pan = QStringLiteral("20");
    QString tilt = QStringLiteral("20");
};

// One value for the whole process, only ever touched on the GUI thread. A function-local
// static so that no other file's static initialisation can see it half made.
MovementSpeed &speed()
{
    static MovementSpeed value;
    return value;
}

QString drive(const char *templ)
{
    const QString with_pan = fill(QLatin1String(templ), QStringLiteral("VV"), speed().pan);
    return fill(with_pan, QStringLiteral("WW"), speed().tilt);
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

const QString camera_on = QStringLiteral("81 01 04 00 02 FF");
const QString camera_off = QStringLiteral("81 01 04 00 03 FF");
const QString information_display_on = QStringLiteral("81 01 7E 01 18 02 FF");
const QString information_display_off = QStringLiteral("81 01 7E 01 18 03 FF");
const QString zoom_stop = QStringLiteral("81 01 04 07 00 FF");
const QString zoom_tele = QStringLiteral("81 01 04 07 02 FF");
const QString zoom_wide = QStringLiteral("81 01 04 07 03 FF");
const QString zoom_tele_variable = QStringLiteral("81 01 04 07 2p FF");
const QString zoom_wide_variable = QStringLiteral("81 01 04 07 3p FF");
const QString zoom_direct = QStringLiteral("81 01 04 47 0p 0q 0r 0s FF");
const QString memory_reset = QStringLiteral("81 01 04 3F 00 0p FF");
const QString memory_set = QStringLiteral("81 01 04 3F 01 0p FF");
const QString memory_recall = QStringLiteral("81 01 04 3F 02 0p FF");
const QString pan_position = QStringLiteral("81 09 06 12 FF");
const QString pan_home = QStringLiteral("81 01 06 04 FF");
const QString pan_reset = QStringLiteral("81 01 06 05 FF");
const QString zoom_focus_direct = QStringLiteral("81 01 04 47 0p 0q 0r 0s 0t 0u 0v 0w FF");
const QString inquiry_lens_control = QStringLiteral("81 09 7E 7E 00 FF");
const QString inquiry_camera_control = QStringLiteral("81 09 7E 7E 01 FF");
const QString focus_stop = QStringLiteral("81 01 04 08 00 FF");
const QString focus_far = QStringLiteral("81 01 04 08 02 FF");
const QString focus_near = QStringLiteral("81 01 04 08 03 FF");
const QString focus_far_variable =
    fill(QStringLiteral("81 01 04 08 2p FF"), QStringLiteral("p"), QStringLiteral("7"));
const QString focus_near_variable =
    fill(QStringLiteral("81 01 04 08 3p FF"), QStringLiteral("p"), QStringLiteral("7"));
const QString focus_direct = QStringLiteral("81 01 04 48 0p 0q 0r 0s FF");
const QString focus_auto = QStringLiteral("81 01 04 38 02 FF");
const QString focus_manual = QStringLiteral("81 01 04 38 03 FF");
const QString focus_infinity = QStringLiteral("81 01 04 18 02 FF");
const QString get_preset_speed = QStringLiteral("81 09 01 00 FF");

QString movement_speed() { return speed().movement; }
QString pan_speed() { return speed().pan; }
QString tilt_speed() { return speed().tilt; }

void set_movement_speed(int value)
{
    const QString text = decimal_two_digits(value);
    speed().movement = text;
    speed().pan = text;
    speed().tilt = text;
}

QString pan_up() { return drive("81 01 06 01 VV WW 03 01 FF"); }
QString pan_down() { return drive("81 01 06 01 VV WW 03 02 FF"); }
QString pan_left() { return drive("81 01 06 01 VV WW 01 03 FF"); }
QString pan_right() { return drive("81 01 06 01 VV WW 02 03 FF"); }
QString pan_up_left() { return drive("81 01 06 01 VV WW 01 01 FF"); }
QString pan_up_right() { return drive("81 01 06 01 VV WW 02 01 FF"); }
QString pan_down_left() { return drive("81 01 06 01 VV WW 01 02 FF"); }
QString pan_down_right() { return drive("81 01 06 01 VV WW 02 02 FF"); }
QString pan_stop() { return drive("81 01 06 01 VV WW 03 03 FF"); }

QString pan_tilt_drive(int pan_speed, int tilt_speed, int pan_direction, int tilt_direction)
{
    auto byte = [](int value) { return QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0')); };
    // 01 left / 02 right / 03 still for pan; 01 up / 02 down / 03 still for tilt.
    auto way = [](int direction, int negative, int positive) {
        return QStringLiteral("0%1").arg(direction < 0 ? negative : direction > 0 ? positive : 3);
    };
    return QStringLiteral("81 01 06 01 %1 %2 %3 %4 FF")
        .arg(byte(std::clamp(pan_speed, 1, pan_speed_max)), byte(std::clamp(tilt_speed, 1, tilt_speed_max)),
             way(pan_direction, 1, 2), way(tilt_direction, 2, 1));
}

QString zoom_variable(const QString &templ, int speed)
{
    return fill(templ, QStringLiteral("p"), QString::number(std::clamp(speed, 0, zoom_speed_max)));
}

QString set_preset_speed(int val)
{
    return fill(QStringLiteral("81 01 01 XX FF"), QStringLiteral("XX"), decimal_two_digits(val));
}

QString memory_command(const QString &templ, int mem_no)
{
    // The memory byte "0p" has room for one digit only. 1 to 9 are the same in decimal and
    // hex; from 10 up the camera reads the byte as a plain number, so 12 goes as 0x0C.
    // A number that does not fit in a byte leaves the slot unfilled, and the text then
    // does not convert, so nothing is sent.
    if (mem_no < 0 || mem_no > 0xFF)
        return templ;
    const QString byte = QString::number(mem_no, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    return fill(templ, QStringLiteral("0p"), byte);
}

std::optional<QByteArray> to_bytes(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    const QByteArray latin = text.toLatin1();
    if (QString::fromLatin1(latin) != text)
        return std::nullopt;  // a character outside Latin-1 is never a hex digit
    for (int i = 0; i < latin.size();) {
        if (is_blank(latin[i])) {
            ++i;
            continue;
        }
        if (i + 1 >= latin.size())
            return std::nullopt;
        const int high = hex_value(latin[i]);
        const int low = hex_value(latin[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return bytes;
}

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

namespace {

// The VISCA over IP header of a reply: 01 11 (VISCA reply), length, sequence number.
constexpr int reply_header_size = 8;

bool is_wrapped(const QByteArray &datagram)
{
    return datagram.size() >= 2 && static_cast<uint8_t>(datagram[0]) == 0x01
        && static_cast<uint8_t>(datagram[1]) == 0x11;
}

// The camera writes the speed's decimal digits as the byte's hex digits (10 is 0x10).
int decimal_digits_of(uint8_t byte)
{
    const int high = byte >> 4;
    const int low = byte & 0x0F;
    if (high > 9 || low > 9)
        return 0;
    return high * 10 + low;
}

}  // namespace

InquiryReply read_inquiry_reply(const QByteArray &datagram)
{
    QByteArray reply = datagram;
    if (is_wrapped(datagram)) {
        if (datagram.size() < reply_header_size)
            return {};
        const int length = (static_cast<uint8_t>(datagram[2]) << 8) | static_cast<uint8_t>(datagram[3]);
        if (length != datagram.size() - reply_header_size)
            return {};
        reply = datagram.mid(reply_header_size);
    }

    // Besides the answer (y0 50 .. FF, y = 9..F for cameras 1..7 and broadcast), a camera
    // sends acknowledgements (y0 4z FF) and completions (y0 5z FF) of earlier commands,
    // which may arrive late, and errors (y0 6z ..) when it does not know the inquiry. A
    // completion of socket 0 (y0 50 FF) is too short to be the answer.
    if (reply.size() < 2)
        return {};
    const auto first = static_cast<uint8_t>(reply[0]);
    const auto second = static_cast<uint8_t>(reply[1]);
    if (first < 0x90 || (first & 0x0F) != 0)
        return {};
    if (second == 0x50 && reply.size() >= 4)
        return {ReplyKind::Answer, decimal_digits_of(static_cast<uint8_t>(reply[reply.size() - 2]))};
    if ((second & 0xF0) == 0x60)
        return {ReplyKind::Error, 0};
    return {};
}

}  // namespace protocols
