#pragma once
// Where the simulated head points, as a function of time. Each axis (pan, tilt, and zoom
// on a logarithmic scale) either drives at a signed speed until its end stop, or travels to
// a target at a speed and stays there; nothing is integrated step by step, so a test can
// ask for the position at any time of a simulated clock and the render thread for the
// position "now". Times are seconds on any monotonic clock; they must not go backwards.

#include <array>
#include <cmath>

namespace camsim {

struct Position {
    double pan = 0;   // degrees, positive to the right
    double tilt = 0;  // degrees, positive up
    double zoom = 1;  // magnification, 1 to 20
};

namespace limits {
constexpr double pan_min = -170, pan_max = 170;
constexpr double tilt_min = -30, tilt_max = 90;
constexpr double zoom_min = 1, zoom_max = 20;
}  // namespace limits

// The camera reads the drive speed bytes as plain binary: pan 0x01 to 0x18, tilt 0x01 to
// 0x17. Degrees per second for each byte, slow and fine at the bottom, about doubling
// every five steps, as a PTZ head's table does: 0x01 is 1°/s, 0x10 is 30°/s, 0x17
// (the tilt top) 102°/s, 0x18 (the pan top) 120°/s.
constexpr int pan_speed_top = 0x18;
constexpr int tilt_speed_top = 0x17;
constexpr std::array<double, 24> drive_speed_table = {
    1, 2, 3, 4, 5, 6, 8, 10, 12, 14, 16, 19, 22, 26, 30, 35, 41, 48, 56, 65, 76, 88, 102, 120};
// Byte (already within 1..top) to degrees per second.
inline double drive_speed(int byte) { return drive_speed_table[static_cast<size_t>(byte - 1)]; }

// Preset speed 1 to 24 (the value, not its wire byte): a recall travels at 10°/s per step,
// so speed 10 crosses 100° in one second.
constexpr int preset_speed_min = 1, preset_speed_max = 24;
inline double preset_travel_speed(int preset_speed) { return 10.0 * preset_speed; }

// Zoom speeds, in doublings of magnification per second. The variable zoom's p (0 slowest
// to 7 fastest) crosses 1× to 20× in 8 s at p 0 and 1.5 s at p 7; the standard zoom is p 3.
double zoom_rate(int p);
constexpr int standard_zoom_p = 3;

class MotionModel {
public:
    MotionModel();

    // direction -1, 0 or +1 per axis; the speeds in degrees per second.
    void drive(double now, int pan_direction, int tilt_direction, double pan_speed,
               double tilt_speed);
    void stop_pan_tilt(double now);
    // direction +1 tele, -1 wide, 0 stop; rate in doublings per second.
    void drive_zoom(double now, int direction, double rate);
    // Pan and tilt each travel at `speed` degrees per second, zoom at the fastest zoom
    // rate; the target is clipped to the limits. Returns when all three arrive.
    double travel_to(double now, const Position &target, double speed);

    Position position(double now) const;
    // Whether any axis is still on its way to a travel target at `now`.
    bool travelling(double now) const;

private:
    struct Axis {
        double low = 0, high = 0;
        double origin = 0, start = 0;  // value at the time of the last change
        double speed = 0;              // signed for a drive, |speed| for a travel
        bool has_target = false;
        double target = 0;

        double value(double now) const;
        double arrival() const;
        void settle(double now);
    };

    Axis _pan, _tilt, _zoom;  // _zoom holds log2 of the magnification
};

}  // namespace camsim
