#include "utils/yuv_frame.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

void yuv_to_bgr(const YuvPlanes &p, Frame &bgr, std::vector<unsigned char> &scratch)
{
    const int width = p.width;
    const int height = p.height;
    if (width <= 0 || height <= 0 || !p.y || !p.u || !p.v) {
        bgr.release();
        return;
    }
    // OpenCV takes even sides only, the three planes one after the other without gaps.
    const int even_width = width + (width & 1);
    const int even_height = height + (height & 1);
    const int chroma_width = even_width / 2;
    const int chroma_height = even_height / 2;
    const std::size_t luma_size = std::size_t(width) * std::size_t(height);
    const std::size_t chroma_size = std::size_t(chroma_width) * std::size_t(chroma_height);
    const bool packed = width == even_width && height == even_height && p.y_stride == std::size_t(width)
                        && p.u_stride == std::size_t(chroma_width) && p.v_stride == std::size_t(chroma_width)
                        && p.u == p.y + luma_size && p.v == p.u + chroma_size;

    const unsigned char *source = p.y;
    if (!packed) {
        // An odd side repeats the last column or row: the conversion reads it for the last
        // chroma sample's pair and the crop below drops it.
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
        source = scratch.data();
    }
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
