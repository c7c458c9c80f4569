/*
 * Each axis value goes through shaped() (dead zone, then the response curve, then a scale clamped
 * to 0..1) and is then cut into camera steps by speed_step; pan_tilt and the two zoom functions
 * only choose which raw axes feed that chain and with what sign.
 */
#include "gamepad/pad_mapping.h"

#include <algorithm>
#include <cmath>

namespace pad_mapping {

namespace {
// Rounding noise from the divisions above must not lift an exact step to the next one
// (0.5 · 24 is 12, not 13).
constexpr double step_epsilon = 1e-9;

double shaped(double v, const StickShape &shape, double scale)
{
    return std::clamp(scale, 0.0, 1.0) * response(dead_zone(v, shape.dead_zone), shape.curve);
}
}  // namespace

double axis_value(int raw)
{
    // SDL's range is one step longer on the negative side.
    return std::clamp(raw / 32767.0, -1.0, 1.0);
}

double dead_zone(double v, double dz)
{
    dz = std::clamp(dz, 0.0, 0.9);
    const double magnitude = std::abs(v);
    if (magnitude <= dz)
        return 0.0;
    // Example: v 0.575 with dz 0.15 gives (0.575 − 0.15) / 0.85 = 0.5; the min holds an input
    // above 1 at 1.
    return std::copysign(std::min((magnitude - dz) / (1.0 - dz), 1.0), v);
}

double response(double v, double curve)
{
    curve = std::clamp(curve, 0.0, 1.0);
    return (1.0 - curve) * v + curve * v * v * v;
}

int speed_step(double v, int top)
{
    const double magnitude = std::min(std::abs(v), 1.0);
    if (magnitude <= 0.0)
        return 0;
    // That 0.5, after a 0.5 curve, is 0.25 + 0.5 · 0.125 = 0.3125, and 0.3125 · 24 = 7.5 rounds up
    // to step 8; the clamp lifts any tiny magnitude to step 1.
    const int step = std::clamp(static_cast<int>(std::ceil(magnitude * top - step_epsilon)), 1, top);
    return v < 0 ? -step : step;
}

PanTilt pan_tilt(int raw_x, int raw_y, const StickShape &shape, double scale)
{
    // Negated so that a stick pushed up gives a positive value, which is tilt up unless
    // invert_tilt flips it.
    const double up = -axis_value(raw_y);
    PanTilt speed;
    speed.pan = speed_step(shaped(axis_value(raw_x), shape, scale), pan_speed_max);
    speed.tilt = speed_step(shaped(shape.invert_tilt ? -up : up, shape, scale), tilt_speed_max);
    return speed;
}

int zoom_from_stick(int raw_y, const StickShape &shape, double scale)
{
    return speed_step(shaped(-axis_value(raw_y), shape, scale), zoom_speed_max);
}

int zoom_from_triggers(int raw_left, int raw_right, const StickShape &shape, double scale)
{
    const double tele = shaped(std::max(axis_value(raw_right), 0.0), shape, scale);
    const double wide = shaped(std::max(axis_value(raw_left), 0.0), shape, scale);
    // A tie, including both triggers released (then 0), goes to tele; a negative raw trigger value
    // counts as 0.
    return speed_step(tele >= wide ? tele : -wide, zoom_speed_max);
}

}  // namespace pad_mapping
