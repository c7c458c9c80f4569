#include "video/frame_convert.h"

#include <QtEndian>

#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A picture smaller or larger than the frame: each of its pixels is the frame's pixel under
// its centre, taken and turned to red-green-blue in one pass over the picture, so only the
// pixels shown are touched. This stays hand-written because libyuv scales packed
// blue-green-red only by way of a four-byte copy of the whole frame: 1920 × 1080 into
// 1066 × 600 took 764 µs that way (RGBScale, nearest, then RAWToRGB24) against 339 µs here,
// and into 640 × 360 420 µs against 129 µs (bench_convert, median of 5, machine idle).
void scale_and_swap(const Frame &frame, QImage &picture)
{
    const int width = picture.width();
    const int height = picture.height();
    std::vector<int> columns = nearest_pixels(width, frame.cols());
    const std::vector<int> rows = nearest_pixels(height, frame.rows());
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
        if (y > 0 && rows[size_t(y)] == rows[size_t(y) - 1]) {
            std::memcpy(out, out - line, size_t(width) * 3);
            continue;
        }
        const uchar *const in = frame.row(rows[size_t(y)]);
        int x = 0;
        for (; x < fast; ++x) {
            // Blue, green, red and one byte more read big-endian and shifted: red, green, blue.
            qToLittleEndian<quint32>(qFromBigEndian<quint32>(in + columns[size_t(x)]) >> 8, out + 3 * x);
        }
        for (; x < width; ++x) {
            const uchar *p = in + columns[size_t(x)];
            uchar *o = out + 3 * x;
            o[0] = p[2];
            o[1] = p[1];
            o[2] = p[0];
        }
    }
}

}  // namespace

std::vector<int> nearest_pixels(int samples, int source)
{
    std::vector<int> index(static_cast<size_t>(std::max(samples, 0)));
    for (int i = 0; i < samples; ++i)
        index[size_t(i)] = int((qint64(2 * i + 1) * source) / (qint64(2) * samples));
    return index;
}

QSize picture_size(QSize frame, int width, int height)
{
    if (frame.isEmpty() || width <= 0 || height <= 0)
        return {};
    return frame.scaled(width, height, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage *picture_to_draw(QSize size, QImage::Format format, QImage *reuse, QImage &fresh)
{
    // isDetached(): no copy of *reuse is alive anywhere else (the player has let go of the
    // picture), so writing into its pixels changes no picture that anyone still holds. The
    // pixels are written through the one holder, or bits() would copy them first.
    const bool reusable = reuse && reuse->size() == size && reuse->format() == format
                          && reuse->isDetached();
    if (!reusable) {
        fresh = QImage(size, format);
        if (fresh.isNull())
            return nullptr;
        if (reuse)
            std::swap(*reuse, fresh);
    }
    return reuse ? reuse : &fresh;
}

QImage convert_to_image(const Frame &frame, int width, int height, QImage *reuse)
{
    if (frame.empty() || frame.type() != pixel::bgr)
        return {};
    const QSize size = picture_size(QSize(frame.cols(), frame.rows()), width, height);
    QImage fresh;
    QImage *drawn = size.isEmpty() ? nullptr : picture_to_draw(size, QImage::Format_RGB888, reuse, fresh);
    if (!drawn)
        return {};
    QImage &picture = *drawn;
    if (size == QSize(frame.cols(), frame.rows())) {
        // libyuv's RAW is red-green-blue in memory, its RGB24 blue-green-red: swapping the two
        // is the same shuffle either way.
        libyuv::RAWToRGB24(frame.row(0), int(frame.step()), picture.bits(), int(picture.bytesPerLine()),
                           frame.cols(), frame.rows());
    } else {
        scale_and_swap(frame, picture);
    }
    return picture;
}
