/*
 * Reads inquiry answers in two steps: it checks the frame (byte 1 is 0x50, the last byte is FF,
 * the length is exact), then decodes payloads of one nibble per byte or of single bytes into typed
 * values. Any mismatch in shape gives nothing.
 */
#include "visca/answers.h"

namespace answers {

namespace {

// The bytes between y0 50 and FF, or nothing when the answer is not framed so.
std::optional<QByteArray> data_of(const QByteArray &answer, int size)
{
    // `size` counts the data only; the three extra bytes are y0, 50 and FF. Byte 0 is not checked,
    // so any camera address passes.
    if (answer.size() != size + 3 || static_cast<uint8_t>(answer[1]) != 0x50
        || static_cast<uint8_t>(answer[answer.size() - 1]) != 0xFF)
        return std::nullopt;
    return answer.mid(2, size);
}

// Nibbles 0p 0q ..., most significant first; nothing when a byte holds more than a nibble.
std::optional<int> nibbles(const QByteArray &bytes, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        if (byte > 0x0F)
            return std::nullopt;
        // Example: 01 02 0A 0F gives 0x12AF, which is 4783.
        value = (value << 4) | byte;
    }
    return value;
}

int signed_of(int value, int bits)
{
    // Two's complement over `bits`: 0xFFFF with 16 bits gives -1, and 0x8000 gives -32768.
    return value >= (1 << (bits - 1)) ? value - (1 << bits) : value;
}

std::optional<uint8_t> one_byte(const QByteArray &answer)
{
    const std::optional<QByteArray> data = data_of(answer, 1);
    if (!data)
        return std::nullopt;
    return static_cast<uint8_t>((*data)[0]);
}

}  // namespace

std::optional<PanTilt> pan_tilt_position(const QByteArray &answer)
{
    // The answer's length picks the form: 11 bytes for a 4-nibble pan, 12 bytes for a 5-nibble
    // pan. A frame of the right length with a bad nibble ends the search.
    for (const int pan_nibbles : {4, 5}) {
        const std::optional<QByteArray> data = data_of(answer, pan_nibbles + 4);
        if (!data)
            continue;
        const std::optional<int> pan = nibbles(*data, 0, pan_nibbles);
        const std::optional<int> tilt = nibbles(*data, pan_nibbles, 4);
        if (!pan || !tilt)
            return std::nullopt;
        return PanTilt{signed_of(*pan, 4 * pan_nibbles), signed_of(*tilt, 16)};
    }
    return std::nullopt;
}

std::optional<int> four_nibbles(const QByteArray &answer)
{
    const std::optional<QByteArray> data = data_of(answer, 4);
    return data ? nibbles(*data, 0, 4) : std::nullopt;
}

std::optional<Power> power(const QByteArray &answer)
{
    // value_or(0) turns a malformed answer into 0, which no case accepts, so it still gives
    // nothing.
    switch (one_byte(answer).value_or(0)) {
    case 0x02: return Power::On;
    case 0x03:
    case 0x04: return Power::Standby;
    default: return std::nullopt;
    }
}

std::optional<FocusMode> focus_mode(const QByteArray &answer)
{
    switch (one_byte(answer).value_or(0)) {
    case 0x02: return FocusMode::Auto;
    case 0x03: return FocusMode::Manual;
    default: return std::nullopt;
    }
}

std::optional<ExposureMode> exposure_mode(const QByteArray &answer)
{
    const std::optional<uint8_t> mode = one_byte(answer);
    if (!mode)
        return std::nullopt;
    switch (*mode) {
    case 0x00:
    case 0x03:
    case 0x0A:
    case 0x0B:
    case 0x0D:
        return static_cast<ExposureMode>(*mode);
    default:
        return std::nullopt;
    }
}

std::optional<int> two_nibble_step(const QByteArray &answer)
{
    const std::optional<QByteArray> data = data_of(answer, 4);
    // Data bytes 0 and 1 must be zero, and the step is the last two nibbles: 00 00 01 02 gives 18.
    if (!data || (*data)[0] != 0 || (*data)[1] != 0)
        return std::nullopt;
    return nibbles(*data, 2, 2);
}

std::optional<WhiteBalance> white_balance(const QByteArray &answer)
{
    const std::optional<uint8_t> mode = one_byte(answer);
    // Modes 0 to 5 are exactly the enumerators, so the cast is only reached for a named value.
    if (!mode || *mode > 0x05)
        return std::nullopt;
    return static_cast<WhiteBalance>(*mode);
}

std::optional<Version> version(const QByteArray &answer)
{
    const std::optional<QByteArray> data = data_of(answer, 7);
    if (!data)
        return std::nullopt;
    // Each field is two whole bytes, big-endian, not nibbles. The seventh data byte is part of the
    // length check but is not returned.
    auto word = [&](int at) { return (static_cast<uint8_t>((*data)[at]) << 8) | static_cast<uint8_t>((*data)[at + 1]); };
    return Version{word(0), word(2), word(4)};
}

}  // namespace answers
