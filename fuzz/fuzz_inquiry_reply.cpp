// The preset speed inquiry's reader, fed any datagram a camera (or anyone else on the
// network) might send. Besides not crashing it must give a speed of two decimal digits, and
// a reply must mean the same bare and wrapped in a well-formed VISCA over IP header.

#include "fuzz_check.h"
#include "reply_header.h"
#include "visca/protocols.h"

#include <cstdint>

namespace {

void check_sane(const protocols::InquiryReply &reply)
{
    FUZZ_CHECK(reply.speed >= 0 && reply.speed <= 99);
    if (reply.kind != protocols::ReplyKind::Answer)
        FUZZ_CHECK(reply.speed == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char *>(data), int(size));
    const protocols::InquiryReply as_sent = protocols::read_inquiry_reply(datagram);
    check_sane(as_sent);

    // Bytes that do not themselves start with the reply header are a bare reply: the same
    // bytes behind a header must read the same.
    const bool looks_wrapped = size >= 2 && data[0] == 0x01 && data[1] == 0x11;
    if (!looks_wrapped && size <= 0xFFFF) {
        const uint32_t sequence_number = size >= 4 ? uint32_t(data[size - 1]) << 24 | data[0] : 0;
        const protocols::InquiryReply inside = protocols::read_inquiry_reply(wrapped(datagram, sequence_number));
        check_sane(inside);
        FUZZ_CHECK(inside.kind == as_sent.kind && inside.speed == as_sent.speed);
    }
    return 0;
}
