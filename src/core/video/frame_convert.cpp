// Frame to picture: blue-green-red to red-green-blue and nearest-pixel scaling into a box,
// done in one pass over the picture instead of converting the whole frame first.

#include "utils/video_thread.h"

#include <QSize>
#include <QtEndian>
#include <QTransform>
#include <QtMath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The picture must be the one that QImage::scaled(w, h, Qt::KeepAspectRatio,
// Qt::FastTransformation) makes of the converted frame, pixel for pixel, so this copies the
// sampling arithmetic of Qt 5's raster engine, which that call ends in. It maps each
// destination pixel centre through the inverse of the scaling matrix, nudged by 1/65536, in
// 16.16 fixed point: along a row it adds a truncated step per pixel and starts afresh from the
// exact position every 2048 pixels (its span buffer); each row's source line is computed
// directly. Past 100x reduction or 256x enlargement it works in floating point instead.
// OpenCV's INTER_NEAREST_EXACT rounds the other way where a pixel centre falls on an edge
// between source pixels (1920 -> 1066 columns: 9 differ), so it cannot stand in.
constexpr double fixed_one = 65536.0;
constexpr int span_length = 2048;

struct Sampling {
    double step;    // source pixels per destination pixel
    double offset;  // the inverse matrix's translation
    bool fixed_point;
};

// Source index for every destination pixel along one axis.
std::vector<int> sample_axis(const Sampling &s, int destination, int source, bool along_row)
{
    std::vector<int> index(destination);
    const auto clamp = [source](int i) { return std::clamp(i, 0, source - 1); };
    if (!along_row) {
        for (int y = 0; y < destination; ++y) {
            const double at = s.step * (y + 0.5) + s.offset;
            index[y] = clamp(s.fixed_point ? int(at * fixed_one) >> 16 : qFloor(at));
        }
        return index;
    }
    for (int first = 0; first < destination; first += span_length) {
        const int end = std::min(destination, first + span_length);
        const double at = s.step * (first + 0.5) + s.offset;
        if (s.fixed_point) {
            const int step = int(s.step * fixed_one);
            int fx = int(at * fixed_one);
            for (int x = first; x < end; ++x, fx += step)
                index[x] = clamp(fx >> 16);
        } else {
            double fx = at;
            for (int x = first; x < end; ++x, fx += s.step)
                index[x] = clamp(qFloor(fx));
        }
    }
    return index;
}

void scale_and_swap(const Frame &frame, QImage &picture)
{
    const int width = picture.width();
    const int height = picture.height();
    auto [columns, rows] = VideoThread::nearest_pixels(QSize(frame.cols(), frame.rows()), picture.size());
    for (int &c : columns)
        c *= 3;

    // Pixels are moved four bytes at a time, one byte too many: reading stays inside the
    // source row while the pixel is not the row's last, and the extra byte written is the
    // next pixel's first, written again right after. The rest go byte by byte.
    const int last_column = 3 * (frame.cols() - 1);
    const int wide = int(std::lower_bound(columns.begin(), columns.end(), last_column) - columns.begin());
    const int fast = std::min(wide, width - 1);

    uchar *const bits = picture.bits();
    const qsizetype line = picture.bytesPerLine();
    for (int y = 0; y < height; ++y) {
        uchar *const out = bits + y * line;
        if (y > 0 && rows[y] == rows[y - 1]) {
            std::memcpy(out, out - line, size_t(width) * 3);
            continue;
        }
        const uchar *const in = frame.row(rows[y]);
        int x = 0;
        for (; x < fast; ++x) {
            // Blue, green, red and one byte more read big-endian and shifted: red, green, blue.
            qToLittleEndian<quint32>(qFromBigEndian<quint32>(in + columns[x]) >> 8, out + 3 * x);
        }
        for (; x < width; ++x) {
            const uchar *p = in + columns[x];
            uchar *o = out + 3 * x;
            o[0] = p[2];
            o[1] = p[1];
            o[2] = p[0];
        }
    }
}

// The same size: every pixel once, blue and red trading places. Sixteen bytes at a time
// where SSE2 is there: shifted by two bytes, the vector puts each pixel's red under its blue
// and its blue under its red; green stays. Five pixels a step; the 16th byte, the next
// pixel's first, is written again by the next step. The rest go pixel by pixel.
void swap_only(const Frame &frame, QImage &picture)
{
    const int width = frame.cols();
    const std::size_t row_bytes = std::size_t(width) * 3;
    uchar *const bits = picture.bits();
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i blue = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
    const __m128i green = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
    const __m128i red = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
#endif
    for (int y = 0; y < frame.rows(); ++y) {
        const uchar *in = frame.row(y);
        uchar *out = bits + y * picture.bytesPerLine();
        std::size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
        for (; i + 16 <= row_bytes; i += 15) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
            const __m128i swapped = _mm_or_si128(
                _mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 2), blue), _mm_and_si128(v, green)),
                _mm_and_si128(_mm_slli_si128(v, 2), red));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), swapped);
        }
#endif
        for (; i < row_bytes; i += 3) {
            out[i] = in[i + 2];
            out[i + 1] = in[i + 1];
            out[i + 2] = in[i];
        }
    }
}

}  // namespace

std::pair<std::vector<int>, std::vector<int>> VideoThread::nearest_pixels(QSize frame, QSize picture)
{
    QTransform nudge;
    nudge.translate(1.0 / fixed_one, 1.0 / fixed_one);
    const QTransform inverse = (nudge * QTransform::fromScale(qreal(picture.width()) / frame.width(),
                                                              qreal(picture.height()) / frame.height()))
                                   .inverted();
    const double f1 = inverse.m11() * inverse.m11();
    const double f2 = inverse.m22() * inverse.m22();
    const bool fixed_point = f1 < 1e4 && f2 < 1e4 && f1 > 1.0 / fixed_one && f2 > 1.0 / fixed_one
                             && std::abs(inverse.dx()) < 1e4 && std::abs(inverse.dy()) < 1e4;
    return {sample_axis({inverse.m11(), inverse.dx(), fixed_point}, picture.width(), frame.width(), true),
            sample_axis({inverse.m22(), inverse.dy(), fixed_point}, picture.height(), frame.height(), false)};
}

QSize VideoThread::picture_size(QSize frame, int width, int height)
{
    if (frame.isEmpty() || width <= 0 || height <= 0)
        return {};
    return frame.scaled(width, height, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage *VideoThread::picture_to_draw(QSize size, QImage *reuse, QImage &fresh)
{
    // isDetached(): no copy of *reuse is alive anywhere else (the player has let go of the
    // picture), so writing into its pixels changes no picture that anyone still holds. The
    // pixels are written through the one holder, or bits() would copy them first.
    const bool reusable = reuse && reuse->size() == size && reuse->format() == QImage::Format_RGB888
                          && reuse->isDetached();
    if (!reusable) {
        fresh = QImage(size, QImage::Format_RGB888);
        if (fresh.isNull())
            return nullptr;
        if (reuse)
            std::swap(*reuse, fresh);
    }
    return reuse ? reuse : &fresh;
}

QImage VideoThread::convert_to_image(const Frame &frame, int width, int height, QImage *reuse)
{
    if (frame.empty() || frame.type() != pixel::bgr)
        return {};
    const QSize size = picture_size(QSize(frame.cols(), frame.rows()), width, height);
    QImage fresh;
    QImage *drawn = size.isEmpty() ? nullptr : picture_to_draw(size, reuse, fresh);
    if (!drawn)
        return {};
    QImage &picture = *drawn;
    if (size == QSize(frame.cols(), frame.rows())) {
        swap_only(frame, picture);
    } else {
        scale_and_swap(frame, picture);
    }
    return picture;
}

QPixmap VideoThread::convert_cv_qt(const Frame &frame, int width, int height)
{
    return QPixmap::fromImage(convert_to_image(frame, width, height));
}
