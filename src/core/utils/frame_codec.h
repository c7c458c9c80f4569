#pragma once
// The preset picture: a whole video frame kept losslessly in the preset's `img` BLOB.
//
// Layout (all integers little-endian):
//   0  4 bytes  magic "VFRZ"
//   4  1 byte   version (1)
//   5  1 byte   filter: 0 = the pixel bytes as they are; 1 = blue and red minus green,
//               then each byte minus the one a row above (CV_8UC3 only, and always used
//               for it), which makes a photograph about a third smaller under zstd than
//               the bare bytes (3.0 MB instead of 4.8 MB for full HD) for about a
//               millisecond more each way
//   6  2 bytes  zero
//   8  4 bytes  rows
//  12  4 bytes  cols
//  16  4 bytes  OpenCV type (CV_8UC3 for every frame the program stores)
//  20  8 bytes  byte count of the pixels, rows * cols * element size
//  28  ...      one zstd frame holding exactly those bytes, with its content size and
//               checksum, so that a damaged BLOB is refused instead of shown wrong.
//
// The main window decodes every preset of a camera each time the operator switches to
// it, so decoding is what has to be fast: hand decode_frame the same cv::Mat every time
// and it writes into that Mat's buffer instead of a new one (on these virtual machines
// the first touch of fresh memory costs about 17 ms per full-HD frame, three times the
// decompression).

#include <QByteArray>

#include <opencv2/core/mat.hpp>

// The frame's pixels and shape, compressed with zstd at `level`. Any 2-D Mat, continuous
// or not (an ROI), of 1 to 4 channels and at most 16384 × 16384 pixels is taken, as long
// as its pixels come to at most 1 GiB; an empty Mat, or one beyond those bounds, gives an
// empty QByteArray.
QByteArray encode_frame(const cv::Mat &frame, int level = 1);

// Exactly the frame that encode_frame was given, written into `out` (its buffer is
// reused when it is continuous and already has the right size and type). Returns false,
// with `out` emptied, for anything that is not such a BLOB: empty, truncated, damaged,
// with a header that disagrees with its data, or with bytes after the compressed data.
// Nothing of the result points into `blob`.
bool decode_frame(const QByteArray &blob, cv::Mat &out);
