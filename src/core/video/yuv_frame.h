#pragma once
// A decoded picture in the decoder's own layout (8-bit Y, U and V planes, chroma halved both
// ways, I420) to the program's blue-green-red frame, or straight to the player's picture,
// with libyuv. The player's picture never needs the whole frame: drawn from the planes, a
// smaller picture scales the planes first and converts only what it shows, and a full-size
// one skips the frame's six megabytes (full HD) and the pass that would turn them into the
// picture's four bytes a pixel.

#include "video/frame.h"

#include <cstddef>
#include <vector>

struct YuvPlanes {
    int width = 0;
    int height = 0;
    // Chroma planes are (width + 1) / 2 by (height + 1) / 2, rows `stride` bytes apart.
    const unsigned char *y = nullptr;
    const unsigned char *u = nullptr;
    const unsigned char *v = nullptr;
    std::size_t y_stride = 0;
    std::size_t u_stride = 0;
    std::size_t v_stride = 0;
};

// Converts into `bgr`, reusing its memory when Frame::create keeps it (it belongs to the
// caller and is only written here). An empty picture gives an empty frame.
void yuv_to_bgr(const YuvPlanes &planes, Frame &bgr);

// Draws the planes scaled to width × height (nearest pixel) into 32-bit opaque pixels
// (QImage::Format_RGB32), rows `step` bytes apart. `scratch` holds the scaled planes between
// calls, so that it is allocated once for a picture size; it belongs to the caller and is
// only written here.
void yuv_to_rgb32(const YuvPlanes &planes, unsigned char *rgb32, std::size_t step, int width, int height,
                  std::vector<unsigned char> &scratch);
