#pragma once
// A decoded picture in the decoder's own layout (8-bit Y, U and V planes, chroma halved both
// ways, I420) to the program's blue-green-red frame, or straight to the player's picture.
// Converting here rather than in the pipeline costs a third of the CPU: OpenCV's conversion
// is vectorised end to end. The player's picture never needs the whole frame: drawn from the
// planes, only the pixels it shows are converted, and a full-size picture skips the frame's
// six megabytes (full HD) and the pass that would swap them to red-green-blue.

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

// Converts into `bgr`, reusing its memory when Frame::create keeps it; `scratch` holds a
// packed copy of the planes when they are not laid out as OpenCV takes them (rows padded,
// planes apart, an odd side). Both belong to the caller and are only written here. An empty
// picture gives an empty frame.
void yuv_to_bgr(const YuvPlanes &planes, Frame &bgr, std::vector<unsigned char> &scratch);

// Draws into 8-bit red-green-blue pixels, rows `step` bytes apart: pixel (x, y) is the
// planes' pixel (columns[x], rows[y]), converted exactly as yuv_to_bgr converts it. Indices
// outside the picture are not allowed. `scratch` as above, for a picture drawn at its own size.
void yuv_to_rgb(const YuvPlanes &planes, unsigned char *rgb, std::size_t step, const std::vector<int> &columns,
                const std::vector<int> &rows, std::vector<unsigned char> &scratch);
