/*
 * Computes each axis of the head in closed form from the moment of its last change. settle freezes
 * the current value as a new origin; drive, drive_zoom and travel_to then set a new speed or
 * target from that point. position and travelling only read. Zoom is kept as log2 of the
 * magnification, so a constant rate means a constant number of doublings per second, and exp2
 * turns it back into a magnification.
 */
#include "motion_model.h"

#include <algorithm>

namespace camsim {

namespace {

// log2(20 / 1) ≈ 4.32 doublings between the widest and the narrowest zoom.
const double zoom_stops = std::log2(limits::zoom_max / limits::zoom_min);

}  // namespace

double zoom_rate(int p)
{
    // p 0 takes 8 s and p 7 takes 1.5 s. Standard p 3 takes 8 − 3·6.5/7 ≈ 5.21 s, about 0.83
    // doublings per second. Any p outside 0..7 is clamped first.
    const double seconds = 8.0 - std::clamp(p, 0, 7) * (6.5 / 7.0);
    return zoom_stops / seconds;
}

double MotionModel::Axis::value(double now) const
{
    // Clamped, so a time before start gives the origin and not a value on the far side of it.
    const double elapsed = std::max(0.0, now - start);
    if (!has_target)
        return std::clamp(origin + speed * elapsed, low, high);
    const double step = speed * elapsed;
    // A travel ignores low and high here, because its target was clipped when it was set. Once the
    // covered distance reaches the gap, the axis stays on the target.
    if (std::abs(target - origin) <= step)
        return target;
    return target > origin ? origin + step : origin - step;
}

double MotionModel::Axis::arrival() const
{
    // A drive has no arrival, and neither does a zero-speed travel; both report their start time.
    if (!has_target || speed <= 0)
        return start;
    return start + std::abs(target - origin) / speed;
}

void MotionModel::Axis::settle(double now)
{
    origin = value(now);
    start = now;
    speed = 0;
    has_target = false;
}

MotionModel::MotionModel()
{
    _pan.low = limits::pan_min;
    _pan.high = limits::pan_max;
    _tilt.low = limits::tilt_min;
    _tilt.high = limits::tilt_max;
    _zoom.low = 0;
    _zoom.high = zoom_stops;
}

void MotionModel::drive(double now, int pan_direction, int tilt_direction, double pan_speed,
                        double tilt_speed)
{
    _pan.settle(now);
    _tilt.settle(now);
    _pan.speed = pan_direction * pan_speed;
    _tilt.speed = tilt_direction * tilt_speed;
}

void MotionModel::stop_pan_tilt(double now) { drive(now, 0, 0, 0, 0); }

void MotionModel::drive_zoom(double now, int direction, double rate)
{
    _zoom.settle(now);
    _zoom.speed = direction * rate;
}

double MotionModel::travel_to(double now, const Position &target, double speed)
{
    auto aim = [now](Axis &axis, double value, double axis_speed) {
        axis.settle(now);
        axis.has_target = true;
        axis.target = std::clamp(value, axis.low, axis.high);
        axis.speed = axis_speed;
    };
    aim(_pan, target.pan, speed);
    aim(_tilt, target.tilt, speed);
    // Zoom travels at the fastest rate, p 7. The target is raised to at least 1× before log2,
    // which keeps the logarithm finite.
    aim(_zoom, std::log2(std::max(target.zoom, limits::zoom_min)), zoom_rate(7));
    return std::max({_pan.arrival(), _tilt.arrival(), _zoom.arrival()});
}

Position MotionModel::position(double now) const
{
    return {_pan.value(now), _tilt.value(now), std::exp2(_zoom.value(now))};
}

bool MotionModel::travelling(double now) const
{
    for (const Axis *axis : {&_pan, &_tilt, &_zoom})
        if (axis->has_target && axis->arrival() > now)
            return true;
    return false;
}

}  // namespace camsim
