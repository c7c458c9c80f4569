// The preset picture decoder, fed any BLOB the store might hand back (a damaged file, a
// hand-edited database). Besides not crashing: a BLOB that decodes holds a frame that
// encodes and decodes to the same pixels; the thumbnail read from the BLOB's head alone is
// the thumbnail read from the whole BLOB, and so is the icon of any BLOB whose head does not
// ask for its whole frame; and a refused BLOB leaves no frame behind.

#include "fuzz_check.h"
#include "video/frame_codec.h"

#include <cstdint>
#include <cstring>

namespace {

bool same_pixels(const Frame &a, const Frame &b)
{
    if (a.rows() != b.rows() || a.cols() != b.cols() || a.type() != b.type())
        return false;
    for (int row = 0; row < a.rows(); ++row) {
        if (std::memcmp(a.row(row), b.row(row), a.row_bytes()) != 0)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray blob(reinterpret_cast<const char *>(data), int(size));

    // One buffer for every input, as the preset list reuses its own: the reuse path runs too.
    static Frame frame;
    if (decode_frame(blob, frame)) {
        FUZZ_CHECK(!frame.empty() && frame.is_continuous());
        // Round trip only for small frames: a few KiB of zstd can stand for a huge frame.
        if (frame.row_bytes() * size_t(frame.rows()) <= 4 * 1024 * 1024) {
            Frame again;
            FUZZ_CHECK(decode_frame(encode_frame(frame), again));
            FUZZ_CHECK(same_pixels(frame, again));
        }
    } else {
        FUZZ_CHECK(frame.empty());
    }

    static Frame frame_buffer;
    const QImage whole = decode_thumbnail(blob, frame_buffer);
    if (has_thumbnail(blob)) {
        const QImage from_head = decode_thumbnail(blob.left(thumbnail_head_size()), frame_buffer);
        FUZZ_CHECK(from_head == whole);
    }
    // The list reads a BLOB beyond its head only when the head says the icon needs the whole
    // frame; otherwise the head alone gives the same icon (none, for a refused header).
    const QByteArray head = blob.left(thumbnail_head_size());
    if (!icon_needs_whole_frame(head))
        FUZZ_CHECK(decode_thumbnail(head, frame_buffer) == whole);
    if (!whole.isNull())
        FUZZ_CHECK(whole.width() <= thumbnail_box && whole.height() <= thumbnail_box);
    return 0;
}
