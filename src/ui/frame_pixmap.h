#pragma once
// A frame as a pixmap for a window: the picture of convert_to_image (video/frame_convert.h),
// made a pixmap, which only the GUI thread of a QGuiApplication may do.

#include "video/frame.h"

#include <QPixmap>

// The frame scaled into a width × height box, aspect ratio kept; null for an empty frame or
// a box with a side of 0 or less. It shares nothing with the frame.
QPixmap convert_cv_qt(const Frame &frame, int width, int height);
