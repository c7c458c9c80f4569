#include "camera_state/position_scale.h"

#include <algorithm>
#include <cmath>

namespace {

// velmora-camsim reports 51.2 steps per degree (+170° is 0x2200, -170° is 0xDE00) and zoom
// 0x0000 at 1× to 0x4000 at 20×, and names itself vendor 0x564D ("VM"), model 0x0001.
// No real camera's table is listed yet: each needs its manual's figures, and a wrong scale
// would show wrong angles, which is worse than showing the camera's own numbers.
const PositionScale scales[] = {
    {"velmora-camsim", 0x564D, 0x0001, 51.2, 0x4000, 20.0},
};

}  // namespace

const PositionScale *known_scale(const std::optional<answers::Version> &version)
{
    if (!version)
        return nullptr;
    const auto found = std::find_if(std::begin(scales), std::end(scales), [&](const PositionScale &scale) {
        return scale.vendor == version->vendor && scale.model == version->model;
    });
    return found == std::end(scales) ? nullptr : found;
}

double degrees(const PositionScale &scale, int steps) { return steps / scale.steps_per_degree; }

double magnification(const PositionScale &scale, int zoom_position)
{
    const double reach = std::clamp(double(zoom_position) / scale.zoom_tele, 0.0, 1.0);
    return std::pow(scale.zoom_max, reach);
}
