#include "video/frame_codec.h"

#include "video/frame_convert.h"

#include <QtEndian>

#include <zstd.h>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr char magic[4] = {'V', 'F', 'R', 'Z'};
constexpr quint8 version_without_thumbnail = 1;
constexpr quint8 format_version = 2;
constexpr int header_size_1 = 28;
constexpr int header_size = 40;

// The largest thumbnail is a thumbnail_box square; zstd never makes it bigger than this.
constexpr size_t max_thumbnail_bytes = size_t(thumbnail_box) * thumbnail_box * 3;
constexpr size_t max_thumbnail_packed = ZSTD_COMPRESSBOUND(max_thumbnail_bytes);

constexpr int max_side = 16384;
constexpr int max_channels = 4;
constexpr quint64 max_pixel_bytes = quint64(1) << 30;

enum Filter : quint8 { filter_none = 0, filter_green_up = 1 };

struct CompressorFree {
    void operator()(ZSTD_CCtx *ctx) const { ZSTD_freeCCtx(ctx); }
};
struct DecompressorFree {
    void operator()(ZSTD_DCtx *ctx) const { ZSTD_freeDCtx(ctx); }
};

// Kept per thread so that their tables are allocated (and first touched) once, not per
// preset.
ZSTD_CCtx *compressor()
{
    thread_local std::unique_ptr<ZSTD_CCtx, CompressorFree> ctx(ZSTD_createCCtx());
    return ctx.get();
}

ZSTD_DCtx *decompressor()
{
    thread_local std::unique_ptr<ZSTD_DCtx, DecompressorFree> ctx(ZSTD_createDCtx());
    return ctx.get();
}

// 8-bit to 64-bit float with 1 to 4 channels; half floats and anything with more channels
// are refused, as is a number that is no pixel type at all.
bool storable_type(quint32 type)
{
    if (type > quint32(pixel::type(pixel::f64, max_channels)))
        return false;
    return pixel::depth(int(type)) <= pixel::f64;
}

bool storable_shape(quint64 rows, quint64 cols, quint32 type)
{
    return rows >= 1 && rows <= max_side && cols >= 1 && cols <= max_side && storable_type(type)
        && rows * cols * pixel::element_size(int(type)) <= max_pixel_bytes;
}

// A photograph's three channels move together and each row looks much like the one
// above it, so zstd finds far more to squeeze in "blue and red minus green, then minus
// the same value of the pixel above" than in the bare bytes. All arithmetic wraps modulo
// 256, so the inverse is exact. Both directions work on whole rows with no dependence
// from pixel to pixel, which lets them run 16 bytes at a time: undoing the filter costs
// the decoder well under a millisecond per full-HD frame here, against about 7 ms for
// zstd itself. The filter is this format's own (no library has it), so it is written here;
// the stored pictures depend on it byte for byte.

enum class Way { subtract, add };

#if defined(__SSE2__) || defined(_M_X64)
inline __m128i load16(const uchar *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void store16(uchar *p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}
inline __m128i apply(__m128i a, __m128i b, Way way)
{
    return way == Way::add ? _mm_add_epi8(a, b) : _mm_sub_epi8(a, b);
}
#endif
inline uchar apply(uchar a, uchar b, Way way) { return way == Way::add ? uchar(a + b) : uchar(a - b); }

// dst = a + b or a - b, byte by byte. dst may be a, not b.
void combine(const uchar *a, const uchar *b, uchar *dst, size_t bytes, Way way)
{
    size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    for (; i + 16 <= bytes; i += 16)
        store16(dst + i, apply(load16(a + i), load16(b + i), way));
#endif
    for (; i < bytes; ++i)
        dst[i] = apply(a[i], b[i], way);
}

// dst = src with green taken from (or given back to) blue and red, `bytes` a whole number
// of BGR pixels. dst and src are different rows.
void move_green(const uchar *src, uchar *dst, size_t bytes, Way way)
{
    size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    // Five pixels per step: shifting the 16 bytes by one puts each pixel's green under its
    // blue (shift down) and under its red (shift up). The 16th byte is the next pixel's
    // blue, left as it is and written again by the next step.
    const __m128i blue = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
    const __m128i red = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    for (; i + 16 <= bytes; i += 15) {
        const __m128i v = load16(src + i);
        const __m128i g = _mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 1), blue),
                                       _mm_and_si128(_mm_slli_si128(v, 1), red));
        store16(dst + i, apply(v, g, way));
    }
#endif
    for (; i < bytes; i += 3) {
        const uchar g = src[i + 1];
        dst[i] = apply(src[i], g, way);
        dst[i + 1] = g;
        dst[i + 2] = apply(src[i + 2], g, way);
    }
}

// Encodes row after row: keeps the previous row's green difference.
class RowFilter {
public:
    explicit RowFilter(size_t row_bytes) : _above(row_bytes, 0), _current(row_bytes), _out(row_bytes) {}

    const uchar *filter(const uchar *row)
    {
        move_green(row, _current.data(), _current.size(), Way::subtract);
        combine(_current.data(), _above.data(), _out.data(), _out.size(), Way::subtract);
        _above.swap(_current);
        return _out.data();
    }

private:
    std::vector<uchar> _above, _current, _out;
};

// Undoes RowFilter on a whole frame in place.
void unfilter(Frame &frame)
{
    const size_t row_bytes = size_t(frame.cols()) * 3;
    std::vector<uchar> sum(row_bytes, 0);  // the green difference of the row just done
    for (int y = 0; y < frame.rows(); ++y) {
        uchar *row = frame.row(y);
        combine(sum.data(), row, sum.data(), row_bytes, Way::add);
        move_green(sum.data(), row, row_bytes, Way::add);
    }
}

// The checks that need no allocation: everything a damaged or foreign BLOB can get wrong
// in its header is caught here, before anything is allocated or decompressed.
struct Header {
    int rows = 0;
    int cols = 0;
    int type = 0;
    Filter filter = filter_none;
    size_t pixel_bytes = 0;
    int thumbnail_rows = 0;
    int thumbnail_cols = 0;
    size_t thumbnail_at = 0;
    size_t thumbnail_packed = 0;
    size_t frame_at = 0;  // where the frame's zstd frame begins

    bool has_thumbnail() const { return thumbnail_packed > 0; }
    size_t thumbnail_bytes() const { return size_t(thumbnail_rows) * size_t(thumbnail_cols) * 3; }
};

// The fixed fields of either version; `head` may be only the start of a BLOB.
bool read_header(const QByteArray &head, Header &header)
{
    if (head.size() < header_size_1)
        return false;
    const auto *p = reinterpret_cast<const uchar *>(head.constData());
    const quint8 version = p[4];
    if (std::memcmp(p, magic, sizeof magic) != 0
        || (version != format_version && version != version_without_thumbnail))
        return false;
    const quint8 filter = p[5];
    if (qFromLittleEndian<quint16>(p + 6) != 0)
        return false;
    const quint32 rows = qFromLittleEndian<quint32>(p + 8);
    const quint32 cols = qFromLittleEndian<quint32>(p + 12);
    const quint32 type = qFromLittleEndian<quint32>(p + 16);
    const quint64 pixel_bytes = qFromLittleEndian<quint64>(p + 20);
    if (!storable_shape(rows, cols, type))
        return false;
    if (pixel_bytes != quint64(rows) * cols * pixel::element_size(int(type)))
        return false;
    if (filter != filter_none && !(filter == filter_green_up && type == pixel::bgr))
        return false;

    header.rows = int(rows);
    header.cols = int(cols);
    header.type = int(type);
    header.filter = Filter(filter);
    header.pixel_bytes = size_t(pixel_bytes);
    if (version == version_without_thumbnail) {
        header.frame_at = header_size_1;
        return true;
    }

    if (head.size() < header_size)
        return false;
    const quint32 thumbnail_rows = qFromLittleEndian<quint32>(p + 28);
    const quint32 thumbnail_cols = qFromLittleEndian<quint32>(p + 32);
    const quint32 thumbnail_packed = qFromLittleEndian<quint32>(p + 36);
    // The thumbnail's shape follows from the frame's, so a damaged one is told from a sound one.
    if (type == pixel::bgr) {
        const QSize expected = thumbnail_size(int(rows), int(cols));
        if (thumbnail_rows != quint32(expected.height()) || thumbnail_cols != quint32(expected.width())
            || thumbnail_packed == 0 || thumbnail_packed > max_thumbnail_packed)
            return false;
    } else if (thumbnail_rows != 0 || thumbnail_cols != 0 || thumbnail_packed != 0) {
        return false;
    }
    header.thumbnail_rows = int(thumbnail_rows);
    header.thumbnail_cols = int(thumbnail_cols);
    header.thumbnail_at = header_size;
    header.thumbnail_packed = thumbnail_packed;
    header.frame_at = header_size + size_t(thumbnail_packed);
    return true;
}

// One zstd frame at `at` that is exactly `packed` bytes long, lies within the BLOB and says it
// holds exactly `bytes`: a truncated frame, a frame running on, or two frames fail here.
bool sound_zstd_frame(const QByteArray &blob, size_t at, size_t packed, size_t bytes)
{
    if (at > size_t(blob.size()) || packed > size_t(blob.size()) - at)
        return false;
    const char *data = blob.constData() + at;
    return ZSTD_getFrameContentSize(data, packed) == bytes && ZSTD_findFrameCompressedSize(data, packed) == packed;
}

// Decompresses one checked zstd frame into `out`, shaped rows × cols of `type`, and undoes
// the filter. zstd verifies the checksum when the frame carries one.
bool unpack(const char *data, size_t packed, int rows, int cols, int type, Filter filter, Frame &out)
{
    // create() keeps only a continuous buffer that no other frame holds: zstd writes one
    // block, and a frame handed out elsewhere must not change under its holder.
    if (!out.create(rows, cols, type))
        return false;
    const size_t bytes = out.row_bytes() * size_t(rows);

    ZSTD_DCtx *ctx = decompressor();
    if (!ctx)
        return false;
    const size_t written = ZSTD_decompressDCtx(ctx, out.row(0), bytes, data, packed);
    if (ZSTD_isError(written) || written != bytes)
        return false;
    if (filter == filter_green_up)
        unfilter(out);
    return true;
}

bool unpack_thumbnail(const QByteArray &blob, const Header &header, Frame &out)
{
    return sound_zstd_frame(blob, header.thumbnail_at, header.thumbnail_packed, header.thumbnail_bytes())
        && unpack(blob.constData() + header.thumbnail_at, header.thumbnail_packed, header.thumbnail_rows,
                  header.thumbnail_cols, pixel::bgr, header.filter, out);
}

bool decode_into(const QByteArray &blob, Frame &out)
{
    Header header;
    if (!read_header(blob, header))
        return false;
    // The frame's zstd frame fills the rest of the BLOB exactly: trailing bytes fail here.
    const size_t frame_packed = size_t(blob.size()) - std::min(header.frame_at, size_t(blob.size()));
    if (!sound_zstd_frame(blob, header.frame_at, frame_packed, header.pixel_bytes) || frame_packed == 0)
        return false;
    // A damaged thumbnail is a damaged BLOB, even though the frame would come out whole: a
    // few dozen microseconds against the frame's milliseconds.
    if (header.has_thumbnail()) {
        thread_local Frame thumbnail;
        if (!unpack_thumbnail(blob, header, thumbnail))
            return false;
    }
    return unpack(blob.constData() + header.frame_at, frame_packed, header.rows, header.cols, header.type,
                  header.filter, out);
}

// The frame's pixels as one zstd frame appended to `blob`, row by row, so that an ROI needs
// no copy and the filter needs only a few rows of room. zstd gathers the rows into its own
// blocks, so this costs no ratio.
bool append_packed(QByteArray &blob, const Frame &frame, Filter filter, int level)
{
    const size_t row_bytes = frame.row_bytes();
    const size_t pixel_bytes = row_bytes * size_t(frame.rows());

    ZSTD_CCtx *ctx = compressor();
    if (!ctx)
        return false;
    ZSTD_CCtx_reset(ctx, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_checksumFlag, 1);
    // Puts the content size into the frame header, which the decoder checks before it
    // allocates anything.
    ZSTD_CCtx_setPledgedSrcSize(ctx, pixel_bytes);

    const size_t start = size_t(blob.size());
    const size_t bound = ZSTD_compressBound(pixel_bytes);
    if (start + bound > size_t(std::numeric_limits<int>::max()))
        return false;
    blob.resize(int(start + bound));
    ZSTD_outBuffer output{blob.data() + start, bound, 0};
    std::unique_ptr<RowFilter> row_filter;
    if (filter == filter_green_up)
        row_filter = std::make_unique<RowFilter>(row_bytes);
    for (int y = 0; y < frame.rows(); ++y) {
        const uchar *row = row_filter ? row_filter->filter(frame.row(y)) : frame.row(y);
        ZSTD_inBuffer input{row, row_bytes, 0};
        const bool last = y + 1 == frame.rows();
        for (;;) {
            const size_t before = output.pos + input.pos;
            const size_t left =
                ZSTD_compressStream2(ctx, &output, &input, last ? ZSTD_e_end : ZSTD_e_continue);
            if (ZSTD_isError(left))
                return false;
            if (last ? left == 0 : input.pos == input.size)
                break;
            if (output.pos + input.pos == before)
                return false;
        }
    }
    blob.resize(int(start + output.pos));
    return true;
}

// Averaging the whole frame over each thumbnail pixel costs about 5 ms for full HD; the mean
// of a 4 x 4 grid of the pixels nearest to it keeps most of that smoothing for a tenth of the
// cost. A frame smaller than the grid gives some of its pixels more than one sample, which
// weighs each by how much of the thumbnail pixel it covers, to a quarter pixel.
Frame make_thumbnail(const Frame &frame)
{
    const QSize size = thumbnail_size(frame.rows(), frame.cols());
    if (size == QSize(frame.cols(), frame.rows()))
        return frame;
    Frame thumbnail(size.height(), size.width(), pixel::bgr);
    if (thumbnail.empty())
        return {};
    std::vector<int> columns = nearest_pixels(size.width() * 4, frame.cols());
    for (int &c : columns)
        c *= 3;
    const std::vector<int> rows = nearest_pixels(size.height() * 4, frame.rows());
    for (int y = 0; y < size.height(); ++y) {
        const uchar *in[4];
        for (int j = 0; j < 4; ++j)
            in[j] = frame.row(rows[size_t(4 * y + j)]);
        uchar *out = thumbnail.row(y);
        for (int x = 0; x < size.width(); ++x) {
            for (int c = 0; c < 3; ++c) {
                unsigned sum = 8;  // rounds the mean to the nearest value
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i)
                        sum += in[j][columns[size_t(4 * x + i)] + c];
                out[3 * x + c] = uchar(sum >> 4);
            }
        }
    }
    return thumbnail;
}

}  // namespace

QSize thumbnail_size(int rows, int cols)
{
    const QSize frame(cols, rows);
    const QSize icon = frame.scaled(thumbnail_box, thumbnail_box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Scaling keeps the aspect ratio, so both sides shrink together or neither does.
    return icon.width() < cols || icon.height() < rows ? icon : frame;
}

QByteArray encode_frame(const Frame &frame, int level)
{
    if (frame.empty() || !storable_shape(quint64(frame.rows()), quint64(frame.cols()), quint32(frame.type())))
        return {};

    const size_t pixel_bytes = frame.row_bytes() * size_t(frame.rows());
    const bool with_thumbnail = frame.type() == pixel::bgr;
    const Filter filter = with_thumbnail ? filter_green_up : filter_none;
    QByteArray thumbnail_packed;
    Frame thumbnail;
    if (with_thumbnail) {
        thumbnail = make_thumbnail(frame);
        if (thumbnail.empty() || !append_packed(thumbnail_packed, thumbnail, filter, level))
            return {};
    }

    uchar header[header_size];
    std::memcpy(header, magic, sizeof magic);
    header[4] = format_version;
    header[5] = filter;
    qToLittleEndian<quint16>(0, header + 6);
    qToLittleEndian<quint32>(quint32(frame.rows()), header + 8);
    qToLittleEndian<quint32>(quint32(frame.cols()), header + 12);
    qToLittleEndian<quint32>(quint32(frame.type()), header + 16);
    qToLittleEndian<quint64>(pixel_bytes, header + 20);
    qToLittleEndian<quint32>(quint32(thumbnail.rows()), header + 28);
    qToLittleEndian<quint32>(quint32(thumbnail.cols()), header + 32);
    qToLittleEndian<quint32>(quint32(thumbnail_packed.size()), header + 36);

    QByteArray blob;
    // Reserved in one go: the frame's part is megabytes, and growing into it would copy them.
    blob.reserve(int(std::min<size_t>(header_size + size_t(thumbnail_packed.size()) + ZSTD_compressBound(pixel_bytes),
                                      size_t(std::numeric_limits<int>::max()))));
    blob.append(reinterpret_cast<const char *>(header), header_size);
    blob.append(thumbnail_packed);
    if (!append_packed(blob, frame, filter, level))
        return {};
    blob.squeeze();
    return blob;
}

bool decode_frame(const QByteArray &blob, Frame &out)
{
    if (decode_into(blob, out))
        return true;
    out.release();
    return false;
}

int thumbnail_head_size()
{
    return int(header_size + max_thumbnail_packed);
}

bool has_thumbnail(const QByteArray &head)
{
    Header header;
    return read_header(head, header) && header.has_thumbnail();
}

namespace {
bool listable_whole_frame(const Header &header)
{
    return !header.has_thumbnail() && header.type == pixel::bgr
        && qint64(header.rows) * header.cols <= max_whole_frame_pixels;
}
}  // namespace

bool icon_needs_whole_frame(const QByteArray &head)
{
    Header header;
    return read_header(head, header) && listable_whole_frame(header);
}

QImage decode_thumbnail(const QByteArray &blob, Frame &frame_buffer)
{
    Header header;
    if (!read_header(blob, header))
        return {};
    if (!header.has_thumbnail()) {
        // Only a frame the list can show, and not larger than a camera sends, is decoded.
        if (!listable_whole_frame(header) || !decode_frame(blob, frame_buffer))
            return {};
        return convert_to_image(frame_buffer, thumbnail_box, thumbnail_box);
    }
    // Small enough that the allocator hands back the same memory every time.
    Frame thumbnail;
    if (!unpack_thumbnail(blob, header, thumbnail))
        return {};
    return convert_to_image(thumbnail, thumbnail_box, thumbnail_box);
}
