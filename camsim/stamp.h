#pragma once
// The creation time of a frame, stamped into the picture so that a reader on the far side
// of the encoder can get it back: 64 bits, most significant first, as 64 square blocks
// along the top of the frame, white for 1 and black for 0, each width / 64 pixels wide
// (20 px at 1280, 30 px at 1920), big enough to survive H.264. The time is CLOCK_MONOTONIC
// in microseconds, comparable with any other reading of that clock on the same machine.
// Header only and free of Qt and OpenCV, so that a benchmark can call read() on a decoded
// BGR frame (channels 3) or any other interleaved 8-bit picture.

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace camsim::stamp {

constexpr int bits = 64;

inline int block_size(int width) { return width / bits; }

inline uint64_t now_us()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// Paints the blocks into the top block_size(width) rows of an interleaved 8-bit picture.
inline void write(uint8_t *data, int width, int height, size_t step, int channels, uint64_t value)
{
    const int size = block_size(width);
    for (int y = 0; y < size && y < height; ++y) {
        uint8_t *row = data + static_cast<size_t>(y) * step;
        for (int bit = 0; bit < bits; ++bit) {
            const uint8_t level = (value >> (bits - 1 - bit)) & 1u ? 255 : 0;
            uint8_t *block = row + static_cast<size_t>(bit) * size * channels;
            for (int i = 0; i < size * channels; ++i)
                block[i] = level;
        }
    }
}

// Reads the blocks back: each block's middle half, averaged over all channels, is a 1 when
// brighter than mid-grey. Encoding blurs the edges, never the middle of a block this size.
inline uint64_t read(const uint8_t *data, int width, int height, size_t step, int channels = 3)
{
    const int size = block_size(width);
    if (size < 4 || height < size)
        return 0;
    const int from = size / 4, to = size - size / 4;
    uint64_t value = 0;
    for (int bit = 0; bit < bits; ++bit) {
        unsigned long sum = 0, count = 0;
        for (int y = from; y < to; ++y) {
            const uint8_t *p = data + static_cast<size_t>(y) * step +
                               static_cast<size_t>(bit * size + from) * channels;
            for (int i = 0; i < (to - from) * channels; ++i, ++count)
                sum += p[i];
        }
        value = (value << 1) | (sum > count * 128 ? 1u : 0u);
    }
    return value;
}

}  // namespace camsim::stamp
