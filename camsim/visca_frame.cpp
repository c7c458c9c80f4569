/*
 * Turns a received datagram into a Request and builds the two wrapped reply forms. A first byte of
 * 8x is kept whole as a bare message; 01 or 02 with at least 8 bytes is split into the big-endian
 * header fields and the message after them.
 */
#include "visca_frame.h"

namespace camsim {

namespace {

// Reads count bytes from at, most significant first: bytes 01 10 give 0x0110. The caller must make
// sure they exist.
uint32_t big_endian(const QByteArray &bytes, int at, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// Writes the low count bytes of value, most significant first: value 3 with count 2 gives 00 03.
void append_big_endian(QByteArray &bytes, uint32_t value, int count)
{
    for (int shift = 8 * (count - 1); shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
}

}  // namespace

std::optional<Request> parse_datagram(const QByteArray &datagram)
{
    if (datagram.isEmpty())
        return std::nullopt;
    const auto first = static_cast<uint8_t>(datagram[0]);
    Request request;
    if ((first & 0xF0) == 0x80) {
        request.payload = datagram;
        return request;
    }
    // Every payload type of VISCA over IP starts with 01 or 02.
    if ((first != 0x01 && first != 0x02) || datagram.size() < 8)
        return std::nullopt;
    request.wrapped = true;
    request.payload_type = static_cast<uint16_t>(big_endian(datagram, 0, 2));
    request.length_field = static_cast<uint16_t>(big_endian(datagram, 2, 2));
    request.sequence = big_endian(datagram, 4, 4);
    // The payload is not cut to length_field; length_matches() compares the two later.
    request.payload = datagram.mid(8);
    switch (request.payload_type) {
    case 0x0100:
        request.kind = Request::Kind::Command;
        break;
    case 0x0110:
        request.kind = Request::Kind::Inquiry;
        break;
    case 0x0200:
        request.kind = Request::Kind::Control;
        break;
    default:
        // Unknown payload types still parse, so the caller decides how to answer them.
        request.kind = Request::Kind::OtherType;
    }
    return request;
}

QByteArray wrap_reply(const QByteArray &visca_reply, uint32_t sequence)
{
    QByteArray datagram = QByteArray::fromHex("0111");
    append_big_endian(datagram, static_cast<uint32_t>(visca_reply.size()), 2);
    append_big_endian(datagram, sequence, 4);
    return datagram.append(visca_reply);
}

QByteArray control_reply(uint32_t sequence)
{
    QByteArray datagram = QByteArray::fromHex("02010001");
    append_big_endian(datagram, sequence, 4);
    return datagram.append(char(0x01));
}

}  // namespace camsim
