#pragma once
// One decoded picture: rows of pixels, `step` bytes apart, whose memory is shared by every
// copy of the frame and freed with the last. The program's own frames are 8-bit
// blue-green-red at the stream's full resolution; the preset picture codec also keeps other
// pixel types. No video library is needed to hold, copy or store a frame: the libraries that
// make frames load with the first player (see stream_source.h), not at start. No Qt either:
// the video module makes frames too.

#include <cstddef>
#include <memory>

// Pixel types carry OpenCV's numbers (depth in the low three bits, channels - 1 above), which
// the preset pictures store: they must never change.
namespace pixel {
enum Depth : int { u8 = 0, s8 = 1, u16 = 2, s16 = 3, s32 = 4, f32 = 5, f64 = 6, f16 = 7 };
constexpr int channel_bits = 3;
constexpr int channel_mask = 511;  // channels - 1 takes nine bits

constexpr int type(int depth, int channels) { return (depth & 7) + ((channels - 1) << channel_bits); }
constexpr int depth(int type) { return type & 7; }
constexpr int channels(int type) { return ((type >> channel_bits) & channel_mask) + 1; }
constexpr std::size_t element_size(int type)
{
    return std::size_t(channels(type)) * ((0x28442211u >> (depth(type) * 4)) & 15u);
}

// The program's frames: 8 bits per channel, blue, green, red.
constexpr int bgr = type(u8, 3);
}  // namespace pixel

class Frame {
public:
    Frame() = default;
    // New, unshared, continuous pixels whose values are not set. An impossible shape (a side
    // of zero or less, or more bytes than memory holds) gives an empty frame.
    Frame(int rows, int cols, int type);
    // A frame over pixels that `owner` keeps alive; nothing is copied.
    Frame(int rows, int cols, int type, unsigned char *data, std::size_t step, std::shared_ptr<void> owner);

    bool empty() const { return _data == nullptr; }
    int rows() const { return _rows; }
    int cols() const { return _cols; }
    int type() const { return _type; }
    std::size_t step() const { return _step; }
    std::size_t element_size() const { return pixel::element_size(_type); }
    std::size_t row_bytes() const { return std::size_t(_cols) * element_size(); }
    bool is_continuous() const { return _rows <= 1 || _step == row_bytes(); }

    unsigned char *row(int y) { return _data + std::size_t(y) * _step; }
    const unsigned char *row(int y) const { return _data + std::size_t(y) * _step; }

    // A continuous copy that shares nothing with this frame.
    Frame clone() const;
    // The top-left rows × cols of this frame, sharing its pixels; empty when it is no part.
    Frame top_left(int rows, int cols) const;
    // Makes this a continuous frame of that shape. Its memory is kept when it already is one
    // and no other frame shares it, so a frame handed out is never written again; otherwise
    // it gets new memory. False, with the frame empty, for an impossible shape.
    bool create(int rows, int cols, int type);
    void release() { *this = Frame(); }

private:
    std::shared_ptr<void> _owner;
    unsigned char *_data = nullptr;
    int _rows = 0;
    int _cols = 0;
    int _type = 0;
    std::size_t _step = 0;
};
