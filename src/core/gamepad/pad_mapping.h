#pragma once
// From a pad's raw axes to the speeds a camera understands. Pure functions: the pad reader
// calls them on every change of a stick, the Gamepad dialog on every change of a setting.
//
// The chain for one axis: the raw value to -1..1, the dead zone cut away and the rest
// stretched back to 0..1 (so that speed grows from zero just past the dead zone instead of
// jumping), the response curve (linear to cubic: fine moves near the centre), a scale (the
// fine-speed button), then the camera's own speed steps. Pan and tilt are taken apart, each
// from its own axis, so the camera moves at any angle the stick points to, and a stick
// pushed nearly straight moves one axis alone.

namespace pad_mapping {

// The top of each VISCA speed scale: pan 01..18h, tilt 01..17h, variable zoom p 0..7 (sent
// here as 1..7; 0 means still).
constexpr int pan_speed_max = 0x18;
constexpr int tilt_speed_max = 0x17;
constexpr int zoom_speed_max = 7;

// Signed camera speeds: pan + right / - left, tilt + up / - down, 0 still.
struct PanTilt {
    int pan = 0;
    int tilt = 0;
    bool operator==(const PanTilt &o) const { return pan == o.pan && tilt == o.tilt; }
    bool operator!=(const PanTilt &o) const { return !(*this == o); }
};

struct StickShape {
    double dead_zone = 0.15;   // 0 .. 0.9 of the axis
    double curve = 0.5;        // 0 linear .. 1 cubic
    bool invert_tilt = false;  // stick pushed up tilts down
};

// A stick axis as SDL reports it (-32768 .. 32767) to -1 .. 1; a trigger gives 0 .. 1.
double axis_value(int raw);
// 0 inside the dead zone; outside, sign(v)·(|v|−dz)/(1−dz).
double dead_zone(double v, double dz);
// (1−c)·v + c·v³: the same sign and the same ends, flatter near the centre as c grows.
double response(double v, double curve);
// -1..1 to the camera's steps 1..top with its sign; 0 stays 0. The smallest move past the
// dead zone gives speed 1, a full push `top`.
int speed_step(double v, int top);

// The left stick to pan and tilt. SDL's y axis grows downwards. `scale` (0..1) slows the
// whole range down for fine aiming.
PanTilt pan_tilt(int raw_x, int raw_y, const StickShape &shape, double scale = 1.0);
// A stick's y axis to zoom: up tele (+), down wide (−), -7..7.
int zoom_from_stick(int raw_y, const StickShape &shape, double scale = 1.0);
// The triggers to zoom: the right one tele, the left one wide; both pressed, the harder wins.
int zoom_from_triggers(int raw_left, int raw_right, const StickShape &shape, double scale = 1.0);

}  // namespace pad_mapping
