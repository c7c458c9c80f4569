#pragma once
// What the state inquiries' answers say. Each reader takes the VISCA answer without its
// header (y0 50 ... FF, as read_reply leaves it) and gives nothing when the answer does not
// have the inquiry's shape: a wrong length, a byte that should hold one nibble and holds
// more, a mode no camera sends.

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace answers {

// 8x 09 06 12 FF -> y0 50 0p 0p 0p 0p 0t 0t 0t 0t FF: pan and tilt as signed numbers on
// the camera's own scale, one nibble a byte, most significant first. Some models send pan
// in five nibbles (a 20-bit number).
struct PanTilt {
    int pan = 0;
    int tilt = 0;
};
std::optional<PanTilt> pan_tilt_position(const QByteArray &answer);

// 8x 09 04 47 FF -> y0 50 0p 0q 0r 0s FF (zoom); 8x 09 04 48 FF -> the same shape (focus).
std::optional<int> four_nibbles(const QByteArray &answer);

// 8x 09 04 00 FF -> y0 50 02 FF on, 03 standby (some cameras say 04 after a power fault).
enum class Power { On, Standby };
std::optional<Power> power(const QByteArray &answer);

// 8x 09 04 38 FF -> y0 50 02 FF auto, 03 manual.
enum class FocusMode { Auto, Manual };
std::optional<FocusMode> focus_mode(const QByteArray &answer);

// 8x 09 04 39 FF -> y0 50 pp FF; the same bytes set the mode (protocols::exposure_mode).
enum class ExposureMode : uint8_t { FullAuto = 0x00, Manual = 0x03, ShutterPriority = 0x0A, IrisPriority = 0x0B, Bright = 0x0D };
std::optional<ExposureMode> exposure_mode(const QByteArray &answer);

// 8x 09 04 4B FF (iris) and 8x 09 04 4C FF (gain) -> y0 50 00 00 0p 0q FF: the step.
std::optional<int> two_nibble_step(const QByteArray &answer);

// 8x 09 04 35 FF -> y0 50 pp FF; the same bytes set the mode (protocols::white_balance_mode).
enum class WhiteBalance : uint8_t { Auto = 0x00, Indoor = 0x01, Outdoor = 0x02, OnePush = 0x03, AutoTracing = 0x04, Manual = 0x05 };
std::optional<WhiteBalance> white_balance(const QByteArray &answer);

// 8x 09 00 02 FF -> y0 50 GG GG HH HH JJ JJ KK FF: vendor, model, ROM version, the
// number of command sockets.
struct Version {
    int vendor = 0;
    int model = 0;
    int rom = 0;
};
std::optional<Version> version(const QByteArray &answer);

}  // namespace answers
