#include "utils/frame_codec.h"

#include <QtEndian>

#include <zstd.h>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr char magic[4] = {'V', 'F', 'R', 'Z'};
constexpr quint8 format_version = 1;
constexpr int header_size = 28;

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

// CV_8U .. CV_64F with 1 to 4 channels; CV_16F and anything with more channels is refused,
// as is a number that is no OpenCV type at all.
bool storable_type(quint32 type)
{
    if (type > quint32(CV_MAKETYPE(CV_64F, max_channels)))
        return false;
    return CV_MAT_DEPTH(int(type)) <= CV_64F;
}

bool storable_shape(quint64 rows, quint64 cols, quint32 type)
{
    return rows >= 1 && rows <= max_side && cols >= 1 && cols <= max_side && storable_type(type)
        && rows * cols * CV_ELEM_SIZE(int(type)) <= max_pixel_bytes;
}

// A photograph's three channels move together and each row looks much like the one
// above it, so zstd finds far more to squeeze in "blue and red minus green, then minus
// the same value of the pixel above" than in the bare bytes. All arithmetic wraps modulo
// 256, so the inverse is exact. Both directions work on whole rows with no dependence
// from pixel to pixel, which lets them run 16 bytes at a time: undoing the filter costs
// the decoder well under a millisecond per full-HD frame here, against about 7 ms for
// zstd itself.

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
void unfilter(cv::Mat &frame)
{
    const size_t row_bytes = size_t(frame.cols) * 3;
    std::vector<uchar> sum(row_bytes, 0);  // the green difference of the row just done
    for (int y = 0; y < frame.rows; ++y) {
        uchar *row = frame.ptr(y);
        combine(sum.data(), row, sum.data(), row_bytes, Way::add);
        move_green(sum.data(), row, row_bytes, Way::add);
    }
}

// The checks that need no allocation: everything a damaged or foreign BLOB can get wrong
// is caught here, before `out` is touched.
struct Header {
    int rows = 0;
    int cols = 0;
    int type = 0;
    Filter filter = filter_none;
    size_t pixel_bytes = 0;
};

bool read_header(const QByteArray &blob, Header &header)
{
    if (blob.size() < header_size)
        return false;
    const auto *p = reinterpret_cast<const uchar *>(blob.constData());
    if (std::memcmp(p, magic, sizeof magic) != 0 || p[4] != format_version)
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
    if (pixel_bytes != quint64(rows) * cols * CV_ELEM_SIZE(int(type)))
        return false;
    if (filter != filter_none && !(filter == filter_green_up && type == CV_8UC3))
        return false;

    // One zstd frame that fills the rest of the BLOB exactly and says it holds exactly the
    // pixel bytes: a truncated frame, trailing bytes or a second frame fail here.
    const uchar *payload = p + header_size;
    const size_t payload_size = size_t(blob.size()) - header_size;
    if (ZSTD_getFrameContentSize(payload, payload_size) != pixel_bytes)
        return false;
    if (ZSTD_findFrameCompressedSize(payload, payload_size) != payload_size)
        return false;

    header.rows = int(rows);
    header.cols = int(cols);
    header.type = int(type);
    header.filter = Filter(filter);
    header.pixel_bytes = size_t(pixel_bytes);
    return true;
}

bool decode_into(const QByteArray &blob, cv::Mat &out)
{
    Header header;
    if (!read_header(blob, header))
        return false;

    // create() keeps a buffer of the right size and type, but an ROI's rows are not one
    // block, and zstd writes one block.
    if (!out.isContinuous())
        out.release();
    out.create(header.rows, header.cols, header.type);

    ZSTD_DCtx *ctx = decompressor();
    if (!ctx)
        return false;
    const char *payload = blob.constData() + header_size;
    const size_t written = ZSTD_decompressDCtx(ctx, out.data, header.pixel_bytes,
                                               payload, size_t(blob.size()) - header_size);
    if (ZSTD_isError(written) || written != header.pixel_bytes)
        return false;

    if (header.filter == filter_green_up)
        unfilter(out);
    return true;
}

}  // namespace

QByteArray encode_frame(const cv::Mat &frame, int level)
{
    if (frame.empty() || frame.dims != 2
        || !storable_shape(quint64(frame.rows), quint64(frame.cols), quint32(frame.type())))
        return {};

    const size_t row_bytes = size_t(frame.cols) * frame.elemSize();
    const size_t pixel_bytes = row_bytes * size_t(frame.rows);
    const Filter filter = frame.type() == CV_8UC3 ? filter_green_up : filter_none;

    ZSTD_CCtx *ctx = compressor();
    if (!ctx)
        return {};
    ZSTD_CCtx_reset(ctx, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_checksumFlag, 1);
    // Puts the content size into the frame header, which the decoder checks before it
    // allocates anything.
    ZSTD_CCtx_setPledgedSrcSize(ctx, pixel_bytes);

    uchar header[header_size];
    std::memcpy(header, magic, sizeof magic);
    header[4] = format_version;
    header[5] = filter;
    qToLittleEndian<quint16>(0, header + 6);
    qToLittleEndian<quint32>(quint32(frame.rows), header + 8);
    qToLittleEndian<quint32>(quint32(frame.cols), header + 12);
    qToLittleEndian<quint32>(quint32(frame.type()), header + 16);
    qToLittleEndian<quint64>(pixel_bytes, header + 20);

    QByteArray blob(int(header_size + ZSTD_compressBound(pixel_bytes)), Qt::Uninitialized);
    std::memcpy(blob.data(), header, header_size);

    // Row by row, so that an ROI needs no copy and the filter needs only a few rows of room.
    // zstd gathers the rows into its own blocks, so this costs no ratio.
    ZSTD_outBuffer output{blob.data() + header_size, size_t(blob.size()) - header_size, 0};
    std::unique_ptr<RowFilter> row_filter;
    if (filter == filter_green_up)
        row_filter = std::make_unique<RowFilter>(row_bytes);
    for (int y = 0; y < frame.rows; ++y) {
        const uchar *row = row_filter ? row_filter->filter(frame.ptr(y)) : frame.ptr(y);
        ZSTD_inBuffer input{row, row_bytes, 0};
        const bool last = y + 1 == frame.rows;
        for (;;) {
            const size_t before = output.pos + input.pos;
            const size_t left =
                ZSTD_compressStream2(ctx, &output, &input, last ? ZSTD_e_end : ZSTD_e_continue);
            if (ZSTD_isError(left))
                return {};
            if (last ? left == 0 : input.pos == input.size)
                break;
            if (output.pos + input.pos == before)
                return {};
        }
    }

    blob.resize(int(header_size + output.pos));
    blob.squeeze();
    return blob;
}

bool decode_frame(const QByteArray &blob, cv::Mat &out)
{
    if (decode_into(blob, out))
        return true;
    out.release();
    return false;
}
