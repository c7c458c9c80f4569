#pragma once
// One datagram from a camera, taken apart. Cameras that speak VISCA over IP wrap every reply
// in an 8-byte header (01 11, the reply's length, the sequence number of the message it
// answers); others send the VISCA reply bare. Either way the reply is one of:
//   y0 4z FF        acknowledgement: the command went into socket z of the camera's buffer
//   y0 5z FF        completion of the command in socket z
//   y0 50 .. FF     the answer to an inquiry (a completion with data)
//   y0 6z ee FF     error ee; z is the socket, 0 when the command never got one
// where y is 9 to F for the cameras 1 to 7 (and broadcast). A RESET is answered with a
// control reply (payload type 02 01).

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace protocols {

enum class ReplyType { Ack, Completion, Answer, Error, Control, Junk };

struct Reply {
    ReplyType type = ReplyType::Junk;
    int socket = 0;
    // The header's number, when the reply came wrapped.
    std::optional<uint32_t> sequence;
    // The VISCA reply without the header; for an answer, what the inquiry is read from.
    QByteArray message;
};

// Anything that is none of the above (a header whose length lies, a cut reply, another
// address's y, text) is Junk.
Reply read_reply(const QByteArray &datagram);

}  // namespace protocols
