#pragma once
// The tests make and compare pictures with OpenCV, which the program's core does not link:
// these two views carry a picture across without copying it.

#include "video/frame.h"

#include <opencv2/core/mat.hpp>

#include <memory>

// A frame over the Mat's pixels, which it keeps alive; a part of a bigger Mat stays one,
// rows apart as they were. Anything that is no 2-D picture gives an empty frame.
inline Frame frame_of(const cv::Mat &mat)
{
    if (mat.empty() || mat.dims != 2)
        return {};
    auto owner = std::make_shared<cv::Mat>(mat);
    return Frame(mat.rows, mat.cols, mat.type(), owner->data, mat.step[0], owner);
}

// A Mat header over the frame's pixels, valid while the frame (or a copy of it) lives.
inline cv::Mat mat_of(const Frame &frame)
{
    if (frame.empty())
        return {};
    return cv::Mat(frame.rows(), frame.cols(), frame.type(), const_cast<unsigned char *>(frame.row(0)),
                   frame.step());
}
