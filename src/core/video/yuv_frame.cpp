#include "video/yuv_frame.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

namespace {

// OpenCV's own fixed-point BT.601 conversion (video range), the one its vectorised code
// matches bit for bit: a picture drawn pixel by pixel is the frame's pixels exactly.
constexpr int bt601_cy = 1220542;
constexpr int bt601_cub = 2116026;
constexpr int bt601_cug = -409993;
constexpr int bt601_cvg = -852492;
constexpr int bt601_cvr = 1673527;
constexpr int bt601_shift = 20;
constexpr int bt601_half = 1 << (bt601_shift - 1);  // rounds to the nearest value

inline unsigned char clamp_byte(int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); }

// The planes as OpenCV takes them: even sides, the three planes one after the other without
// gaps. Points into the decoder's memory when they already are, otherwise into `scratch`.
const unsigned char *packed_planes(const YuvPlanes &p, std::vector<unsigned char> &scratch)
{
    const int width = p.width;
    const int height = p.height;
    const int even_width = width + (width & 1);
    const int even_height = height + (height & 1);
    const int chroma_width = even_width / 2;
    const int chroma_height = even_height / 2;
    const std::size_t luma_size = std::size_t(width) * std::size_t(height);
    const std::size_t chroma_size = std::size_t(chroma_width) * std::size_t(chroma_height);
    const bool packed = width == even_width && height == even_height && p.y_stride == std::size_t(width)
                        && p.u_stride == std::size_t(chroma_width) && p.v_stride == std::size_t(chroma_width)
                        && p.u == p.y + luma_size && p.v == p.u + chroma_size;
    if (packed)
        return p.y;
    // An odd side repeats the last column or row: the conversion reads it for the last
    // chroma sample's pair and the caller drops it.
    scratch.resize(std::size_t(even_width) * std::size_t(even_height) + 2 * chroma_size);
    unsigned char *out = scratch.data();
    for (int row = 0; row < even_height; ++row) {
        const unsigned char *in = p.y + std::size_t(std::min(row, height - 1)) * p.y_stride;
        unsigned char *line = out + std::size_t(row) * std::size_t(even_width);
        std::memcpy(line, in, std::size_t(width));
        if (even_width != width)
            line[width] = in[width - 1];
    }
    unsigned char *u = out + std::size_t(even_width) * std::size_t(even_height);
    unsigned char *v = u + chroma_size;
    for (int row = 0; row < chroma_height; ++row) {
        std::memcpy(u + std::size_t(row) * std::size_t(chroma_width), p.u + std::size_t(row) * p.u_stride,
                    std::size_t(chroma_width));
        std::memcpy(v + std::size_t(row) * std::size_t(chroma_width), p.v + std::size_t(row) * p.v_stride,
                    std::size_t(chroma_width));
    }
    return scratch.data();
}

bool drawable(const YuvPlanes &p) { return p.width > 0 && p.height > 0 && p.y && p.u && p.v; }

}  // namespace

void yuv_to_bgr(const YuvPlanes &p, Frame &bgr, std::vector<unsigned char> &scratch)
{
    if (!drawable(p)) {
        bgr.release();
        return;
    }
    const int width = p.width;
    const int height = p.height;
    const int even_width = width + (width & 1);
    const int even_height = height + (height & 1);
    const unsigned char *source = packed_planes(p, scratch);
    // The conversion writes into the frame's own memory: the header below views it, and
    // cvtColor keeps a destination whose size and type already fit.
    if (!bgr.create(even_height, even_width, pixel::bgr))
        return;
    cv::Mat out(even_height, even_width, CV_8UC3, bgr.row(0), bgr.step());
    const cv::Mat yuv(even_height * 3 / 2, even_width, CV_8UC1, const_cast<unsigned char *>(source));
    cv::cvtColor(yuv, out, cv::COLOR_YUV2BGR_I420);
    // An odd side is rare enough (a test pattern, a broken camera) to cost an allocation.
    if (even_width != width || even_height != height)
        bgr = bgr.top_left(height, width);
}

void yuv_to_rgb(const YuvPlanes &p, unsigned char *rgb, std::size_t step, const std::vector<int> &columns,
                const std::vector<int> &rows, std::vector<unsigned char> &scratch)
{
    if (!drawable(p))
        return;
    const int width = int(columns.size());
    const int height = int(rows.size());
    if (width == p.width && height == p.height && p.width % 2 == 0 && p.height % 2 == 0) {
        // At its own size the picture is every pixel once: OpenCV's conversion straight into it.
        const unsigned char *source = packed_planes(p, scratch);
        const cv::Mat yuv(height * 3 / 2, width, CV_8UC1, const_cast<unsigned char *>(source));
        cv::Mat out(height, width, CV_8UC3, rgb, step);
        cv::cvtColor(yuv, out, cv::COLOR_YUV2RGB_I420);
        return;
    }
    for (int y = 0; y < height; ++y) {
        unsigned char *out = rgb + std::size_t(y) * step;
        if (y > 0 && rows[std::size_t(y)] == rows[std::size_t(y) - 1]) {
            std::memcpy(out, out - step, std::size_t(width) * 3);
            continue;
        }
        const int row = rows[std::size_t(y)];
        const unsigned char *luma = p.y + std::size_t(row) * p.y_stride;
        const unsigned char *u = p.u + std::size_t(row / 2) * p.u_stride;
        const unsigned char *v = p.v + std::size_t(row / 2) * p.v_stride;
        for (int x = 0; x < width; ++x) {
            const int column = columns[std::size_t(x)];
            const int cu = int(u[column / 2]) - 128;
            const int cv = int(v[column / 2]) - 128;
            const int luma_term = std::max(0, int(luma[column]) - 16) * bt601_cy + bt601_half;
            out[3 * x] = clamp_byte((luma_term + bt601_cvr * cv) >> bt601_shift);
            out[3 * x + 1] = clamp_byte((luma_term + bt601_cvg * cv + bt601_cug * cu) >> bt601_shift);
            out[3 * x + 2] = clamp_byte((luma_term + bt601_cub * cu) >> bt601_shift);
        }
    }
}
