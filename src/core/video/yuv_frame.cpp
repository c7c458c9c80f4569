#include "video/yuv_frame.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

namespace {

bool drawable(const YuvPlanes &p) { return p.width > 0 && p.height > 0 && p.y && p.u && p.v; }

}  // namespace

void yuv_to_bgr(const YuvPlanes &p, Frame &bgr)
{
    if (!drawable(p) || !bgr.create(p.height, p.width, pixel::bgr)) {
        bgr.release();
        return;
    }
    // libyuv's RGB24 is blue, green, red in memory: the frame's order.
    libyuv::I420ToRGB24(p.y, int(p.y_stride), p.u, int(p.u_stride), p.v, int(p.v_stride), bgr.row(0),
                        int(bgr.step()), p.width, p.height);
}

void yuv_to_rgb32(const YuvPlanes &p, unsigned char *rgb32, std::size_t step, int width, int height,
                  std::vector<unsigned char> &scratch)
{
    if (!drawable(p) || width <= 0 || height <= 0)
        return;
    const unsigned char *y = p.y, *u = p.u, *v = p.v;
    int y_stride = int(p.y_stride), u_stride = int(p.u_stride), v_stride = int(p.v_stride);
    if (width != p.width || height != p.height) {
        const int chroma_width = (width + 1) / 2;
        const std::size_t luma = std::size_t(width) * std::size_t(height);
        const std::size_t chroma = std::size_t(chroma_width) * std::size_t((height + 1) / 2);
        scratch.resize(luma + 2 * chroma);
        unsigned char *scaled_y = scratch.data();
        unsigned char *scaled_u = scaled_y + luma;
        unsigned char *scaled_v = scaled_u + chroma;
        // Nearest pixel, as the picture of a frame has always been scaled: the fastest of
        // libyuv's filters here, and no softer than what the operator is used to.
        libyuv::I420Scale(y, y_stride, u, u_stride, v, v_stride, p.width, p.height, scaled_y, width, scaled_u,
                          chroma_width, scaled_v, chroma_width, width, height, libyuv::kFilterNone);
        y = scaled_y, u = scaled_u, v = scaled_v;
        y_stride = width, u_stride = v_stride = chroma_width;
    }
    // libyuv's ARGB is blue, green, red, alpha in memory, alpha 0xff: QImage::Format_RGB32 on
    // a little-endian machine, the format a pixmap on X11 takes without converting or copying
    // it (the pixmap shares the picture's pixels). Drawn as three bytes a pixel, each full-HD
    // picture cost the GUI thread about 180 µs to spread to four bytes and copy into the
    // pixmap (bench_convert, pixmap_from_rgb888), against 0.06 µs now.
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // There the format is 0xff, red, green, blue in memory: libyuv's BGRA.
    libyuv::I420ToBGRA(y, y_stride, u, u_stride, v, v_stride, rgb32, int(step), width, height);
#else
    libyuv::I420ToARGB(y, y_stride, u, u_stride, v, v_stride, rgb32, int(step), width, height);
#endif
}
