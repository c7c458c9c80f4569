/*
 * Allocates, wraps, copies and crops frames; every frame that shares pixels holds the same owner,
 * so the memory lives as long as any view of it.
 */
#include "video/frame.h"

#include <cstring>
#include <limits>
#include <new>

Frame::Frame(int rows, int cols, int type)
{
    if (rows <= 0 || cols <= 0 || pixel::element_size(type) == 0)
        return;
    const std::size_t row = std::size_t(cols) * pixel::element_size(type);
    // Refuses a shape whose byte count would overflow size_t, rather than allocating a
    // wrapped-round small buffer.
    if (row > std::numeric_limits<std::size_t>::max() / std::size_t(rows))
        return;
    unsigned char *data = new (std::nothrow) unsigned char[row * std::size_t(rows)];
    if (!data)
        return;
    _owner = std::shared_ptr<unsigned char>(data, std::default_delete<unsigned char[]>());
    _data = data;
    _rows = rows;
    _cols = cols;
    _type = type;
    _step = row;
}

Frame::Frame(int rows, int cols, int type, unsigned char *data, std::size_t step, std::shared_ptr<void> owner)
{
    if (rows <= 0 || cols <= 0 || !data || step < std::size_t(cols) * pixel::element_size(type))
        return;
    _owner = std::move(owner);
    _data = data;
    _rows = rows;
    _cols = cols;
    _type = type;
    _step = step;
}

Frame Frame::clone() const
{
    if (empty())
        return {};
    Frame copy(_rows, _cols, _type);
    if (copy.empty())
        return {};
    if (is_continuous()) {
        std::memcpy(copy._data, _data, row_bytes() * std::size_t(_rows));
    } else {
        for (int y = 0; y < _rows; ++y)
            std::memcpy(copy.row(y), row(y), row_bytes());
    }
    return copy;
}

Frame Frame::top_left(int rows, int cols) const
{
    if (empty() || rows > _rows || cols > _cols)
        return {};
    // The crop keeps the parent's step: a 3×4 BGR frame cropped to 3×3 has step 12 against 9 row
    // bytes, so it is not continuous.
    return Frame(rows, cols, _type, _data, _step, _owner);
}

bool Frame::create(int rows, int cols, int type)
{
    // A frame wrapped with an empty owner has a use_count of zero, so it always gets new memory
    // here.
    if (!empty() && _rows == rows && _cols == cols && _type == type && is_continuous() && _owner.use_count() == 1)
        return true;
    *this = Frame(rows, cols, type);
    return !empty();
}
