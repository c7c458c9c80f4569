#pragma once
// Frame to picture: a blue-green-red frame becomes a red-green-blue QImage scaled into a box
// with its aspect ratio kept, nearest pixel, as the player shows it and the preset list and
// dialog draw it. Safe on any thread: the stream worker draws with these, the GUI thread
// too. The pixmap for a window is made in the UI layer (ui/frame_pixmap.h).

#include "video/frame.h"

#include <QImage>
#include <QSize>

#include <vector>

// The size of the picture of a frame of size `frame` in a width × height box: the largest
// with the frame's proportions that fits, each side at least one pixel. Empty for an empty
// frame, or a box with a side of 0 or less.
QSize picture_size(QSize frame, int width, int height);

// For each of `samples` points spread evenly over `source` pixels, the pixel under its centre.
std::vector<int> nearest_pixels(int samples, int source);

// The image to draw a picture of that size and format into: *reuse when it has them and
// nothing else holds its pixels, else a new one (put into *reuse, or into `fresh` without
// one). Null when memory runs out.
QImage *picture_to_draw(QSize size, QImage::Format format, QImage *reuse, QImage &fresh);

// The picture of a pixel::bgr frame in the box, Format_RGB888; null for any other frame or
// a box that gives no size. It never shares pixels with the frame. With `reuse`, the
// picture is drawn into *reuse's pixels as picture_to_draw allows; keep it for the next call.
QImage convert_to_image(const Frame &frame, int width, int height, QImage *reuse = nullptr);
