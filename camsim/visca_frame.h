#pragma once
// What arrives on a simulated camera's VISCA port, taken apart, and the replies put
// together. Two forms arrive: the 8-byte VISCA over IP header (payload type, payload length,
// sequence number, all big-endian) followed by the message, or a bare VISCA message whose
// first byte is the address 8x, as cameras take on their raw port.

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace camsim {

struct Request {
    enum class Kind { Command, Inquiry, Control, OtherType, Bare };
    Kind kind = Kind::Bare;
    bool wrapped = false;
    uint16_t payload_type = 0;  // 0x0100, 0x0110, 0x0200, ... as sent; 0 when bare
    uint16_t length_field = 0;  // the header's length, which a faulty sender may get wrong
    uint32_t sequence = 0;      // 0 when bare: a bare message carries no number
    QByteArray payload;         // everything after the header, or the whole bare message

    bool length_matches() const { return !wrapped || length_field == payload.size(); }
};

// Nothing when the datagram is neither: too short for a header and not starting with 8x.
std::optional<Request> parse_datagram(const QByteArray &datagram);

// 01 11, the VISCA reply's length, the request's sequence number, then the reply.
QByteArray wrap_reply(const QByteArray &visca_reply, uint32_t sequence);
// The answer to RESET: payload type 02 01, length 1, the RESET's own number, payload 01.
QByteArray control_reply(uint32_t sequence);

// The VISCA replies of camera 1 (address 9x).
namespace reply {
const QByteArray ack = QByteArray::fromHex("9041ff");
const QByteArray completion = QByteArray::fromHex("9051ff");
const QByteArray length_error = QByteArray::fromHex("906001ff");
const QByteArray syntax_error = QByteArray::fromHex("906002ff");
}  // namespace reply

}  // namespace camsim
