#pragma once
// The preset picture: a whole video frame kept losslessly in the preset's `img` BLOB, and
// beside it a thumbnail for the preset list, so that listing a camera's presets need not
// decompress a single full frame.
//
// Layout of version 2, written by encode_frame (all integers little-endian):
//   0  4 bytes  magic "VFRZ"
//   4  1 byte   version (2)
//   5  1 byte   filter, for the thumbnail and the frame alike: 0 = the pixel bytes as they
//               are; 1 = blue and red minus green, then each byte minus the one a row above
//               (pixel::bgr only, and always used for it), which makes a photograph about a
//               third smaller under zstd than the bare bytes (3.0 MB instead of 4.8 MB for
//               full HD) for about a millisecond more each way
//   6  2 bytes  zero
//   8  4 bytes  rows
//  12  4 bytes  cols
//  16  4 bytes  pixel type, numbered as OpenCV numbers them (pixel::bgr, OpenCV's CV_8UC3,
//               for every frame the program stores)
//  20  8 bytes  byte count of the pixels, rows * cols * element size
//  28  4 bytes  thumbnail rows  } thumbnail_size(rows, cols) for a pixel::bgr frame, zero for
//  32  4 bytes  thumbnail cols  } any other type, which gets no thumbnail
//  36  4 bytes  byte count N of the thumbnail's zstd frame (zero without a thumbnail)
//  40  N bytes  one zstd frame holding the thumbnail's pixels, pixel::bgr, filtered as the
//               frame is, with content size and checksum
//  40+N ...     one zstd frame holding exactly the frame's pixel bytes, with its content
//               size and checksum, so that a damaged BLOB is refused instead of shown wrong.
//
// Version 1, which the program wrote before it kept thumbnails, is bytes 0 to 27 as above
// with version 1, followed at once by the frame's zstd frame. Both versions decode.
//
// The main window reads every preset of a camera each time the operator switches to it, so
// the thumbnail comes first and decode_thumbnail reads nothing behind it: the first
// thumbnail_head_size() bytes of a BLOB are all it needs. A version-1 BLOB has no
// thumbnail, and only the whole frame makes its icon. Hand decode_frame the same Frame every
// time and it writes into that frame's memory instead of new memory, as long as no other
// frame shares it (on these virtual machines the first touch of fresh memory costs about
// 17 ms per full-HD frame, three times the decompression).

#include "video/frame.h"

#include <QByteArray>
#include <QtGlobal>
#include <QImage>
#include <QSize>

// The side of the square box the preset list fits its icons into (keeping the aspect
// ratio), and so the box a stored thumbnail is made for.
constexpr int thumbnail_box = 136;

// The size of the thumbnail stored for a frame of that shape: the frame scaled into the
// thumbnail box as the list's icon is, or the frame itself when that would enlarge it (the
// icon then enlarges the stored frame exactly as it would the full frame).
QSize thumbnail_size(int rows, int cols);

// The frame's pixels and shape, compressed with zstd at `level`. Any frame, continuous or
// not (a part of a bigger one), of 1 to 4 channels of 8 to 64 bits and at most 16384 × 16384
// pixels is taken, as long as its pixels come to at most 1 GiB; an empty frame, or one
// beyond those bounds, gives an empty QByteArray. A pixel::bgr frame gets a thumbnail: each
// of its pixels the mean of a 4 × 4 grid of the frame's pixels nearest to it, close to
// averaging the whole frame at a tenth of the cost.
QByteArray encode_frame(const Frame &frame, int level = 1);

// Exactly the frame that encode_frame was given, written into `out` (its memory is reused
// when Frame::create keeps it). Returns false,
// with `out` emptied, for anything that is not such a BLOB: empty, truncated, damaged,
// with a header that disagrees with its data, or with bytes after the compressed data.
// Nothing of the result points into `blob`.
bool decode_frame(const QByteArray &blob, Frame &out);

// How much of a BLOB's start decode_thumbnail reads at most when the BLOB has a thumbnail.
int thumbnail_head_size();

// True when `head`, the start of a BLOB, is the header of a picture stored with a thumbnail;
// its data is not looked at.
bool has_thumbnail(const QByteArray &head);

// The largest frame the list decodes whole to make an icon, for a picture stored without a
// thumbnail: 8K UHD, far beyond any camera's picture. A BLOB of a few tens of kilobytes
// can claim a frame of a gigabyte (zstd packs a plain area that tightly), which the list
// would otherwise decompress on the GUI thread at every camera switch.
constexpr qint64 max_whole_frame_pixels = qint64(7680) * 4320;

// True when `head`, the start of a BLOB, is the header of a picture whose icon is made from
// its whole frame: stored without a thumbnail (version 1), pixel::bgr and no larger than
// max_whole_frame_pixels. Only then does the list need more of the BLOB than its head.
bool icon_needs_whole_frame(const QByteArray &head);

// The preset list's picture of a stored frame: what convert_to_image (frame_convert.h) makes
// of it in a thumbnail_box square. From a BLOB with a thumbnail only the header and the
// thumbnail are read, so the BLOB's first thumbnail_head_size() bytes are enough and the
// frame's part may even be missing; otherwise (version 1) the whole frame is decoded into
// `frame_buffer` and scaled as the list always did, when icon_needs_whole_frame() holds.
// The header decides before anything is decompressed or allocated: a null image for
// anything that is not such a BLOB, a frame that is not pixel::bgr, or one too large.
QImage decode_thumbnail(const QByteArray &blob, Frame &frame_buffer);
