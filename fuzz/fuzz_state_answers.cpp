// The reading of whatever a camera (or anyone on the network) sends back: the reply's kind,
// and the state inquiries' answers. Besides not crashing: a reply means the same bare and
// inside a well-formed VISCA over IP header, and every value read lies in the range its
// nibbles can hold.

#include "fuzz_check.h"
#include "reply_header.h"
#include "visca/answers.h"
#include "visca/replies.h"

#include <cstdint>

namespace {

void check_answers(const QByteArray &message)
{
    if (const auto position = answers::pan_tilt_position(message)) {
        FUZZ_CHECK(position->pan >= -(1 << 19) && position->pan < (1 << 19));
        FUZZ_CHECK(position->tilt >= -(1 << 15) && position->tilt < (1 << 15));
    }
    if (const auto value = answers::four_nibbles(message))
        FUZZ_CHECK(*value >= 0 && *value <= 0xFFFF);
    if (const auto step = answers::two_nibble_step(message))
        FUZZ_CHECK(*step >= 0 && *step <= 0xFF);
    if (const auto version = answers::version(message))
        FUZZ_CHECK(version->vendor >= 0 && version->vendor <= 0xFFFF && version->model >= 0 && version->model <= 0xFFFF);
    answers::power(message);
    answers::focus_mode(message);
    answers::exposure_mode(message);
    answers::white_balance(message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char *>(data), int(size));
    const protocols::Reply reply = protocols::read_reply(datagram);
    if (reply.type == protocols::ReplyType::Junk)
        FUZZ_CHECK(reply.message.isEmpty() && !reply.sequence);
    check_answers(reply.message);
    check_answers(datagram);

    const bool looks_framed = size >= 2 && (data[0] == 0x01 || data[0] == 0x02);
    if (!looks_framed && size <= 0xFFFF) {
        const uint32_t sequence_number = size >= 4 ? uint32_t(data[size - 1]) << 24 | data[0] : 0;
        const protocols::Reply inside = protocols::read_reply(wrapped(datagram, sequence_number));
        FUZZ_CHECK(inside.type == reply.type && inside.socket == reply.socket);
        if (inside.type != protocols::ReplyType::Junk)
            FUZZ_CHECK(inside.message == reply.message && inside.sequence == sequence_number);
    }
    return 0;
}
