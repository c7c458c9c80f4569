#pragma once
// A decoded picture in the decoder's own layout (8-bit Y, U and V planes, chroma halved both
// ways, I420) to the program's blue-green-red frame. Converting here rather than in the
// pipeline costs a third of the CPU: OpenCV's conversion is vectorised end to end, and the
// frame's memory is reused from one picture to the next.

#include "utils/frame.h"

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

// Converts into `bgr`, reusing its memory when Frame::create keeps it; `scratch` holds a
// packed copy of the planes when they are not laid out as OpenCV takes them (rows padded,
// planes apart, an odd side). Both belong to the caller and are only written here. An empty
// picture gives an empty frame.
void yuv_to_bgr(const YuvPlanes &planes, Frame &bgr, std::vector<unsigned char> &scratch);
