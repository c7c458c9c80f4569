/*
 * Turns one received datagram into a Reply. A VISCA over IP header is checked and stripped first.
 * A control reply keeps its payload as it came, and a bare VISCA reply is sorted by the high
 * nibble of its second byte. Any rejected datagram becomes a default Reply, whose type is Junk.
 */
#include "visca/replies.h"

namespace protocols {

namespace {

constexpr int header_size = 8;

// Reads count bytes from at onward as one unsigned big-endian number, so 00 00 01 02 gives 258;
// callers have already checked that the datagram holds at least eight bytes.
uint32_t big_endian(const QByteArray &bytes, int at, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

}  // namespace

Reply read_reply(const QByteArray &datagram)
{
    Reply reply;
    QByteArray message = datagram;
    if (datagram.size() >= 2 && datagram[0] == 0x01 && datagram[1] == 0x11) {
        // The length in bytes 2 and 3 must equal what follows the header: 01 11 00 03 00 00 00 05
        // 90 41 FF passes (3 = 11 - 8) with sequence 5.
        if (datagram.size() < header_size
            || int(big_endian(datagram, 2, 2)) != datagram.size() - header_size)
            return reply;
        reply.sequence = big_endian(datagram, 4, 4);
        message = datagram.mid(header_size);
    } else if (datagram.size() >= 2 && datagram[0] == 0x02 && datagram[1] == 0x01) {
        if (datagram.size() < header_size
            || int(big_endian(datagram, 2, 2)) != datagram.size() - header_size)
            return reply;
        reply.type = ReplyType::Control;
        reply.sequence = big_endian(datagram, 4, 4);
        reply.message = datagram.mid(header_size);
        return reply;
    }

    if (message.size() < 3 || static_cast<uint8_t>(message[message.size() - 1]) != 0xFF)
        return Reply{};
    const auto first = static_cast<uint8_t>(message[0]);
    const auto second = static_cast<uint8_t>(message[1]);
    if (first < 0x90 || (first & 0x0F) != 0)
        return Reply{};
    reply.message = message;
    reply.socket = second & 0x0F;
    switch (second & 0xF0) {
    case 0x40:
        reply.type = message.size() == 3 ? ReplyType::Ack : ReplyType::Junk;
        break;
    case 0x50:
        // A longer 5z reply is an answer only from socket 0; from any other socket its type stays
        // Junk, and it is dropped below.
        if (message.size() == 3)
            reply.type = ReplyType::Completion;
        else if (reply.socket == 0)
            reply.type = ReplyType::Answer;
        break;
    case 0x60:
        reply.type = message.size() <= 4 ? ReplyType::Error : ReplyType::Junk;
        break;
    default:
        break;
    }
    if (reply.type == ReplyType::Junk)
        return Reply{};
    return reply;
}

}  // namespace protocols
