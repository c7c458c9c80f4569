#pragma once
// The scale of the position a camera reports, where it is known. VISCA gives pan, tilt and
// zoom as numbers on each model's own scale (the published command set lists them model by
// model), so degrees and magnification are shown only for a model listed here, found by
// the vendor and model numbers of the version inquiry's answer. Every other camera's
// position is shown in its own units.

#include "visca/answers.h"

#include <optional>

struct PositionScale {
    const char *name;
    int vendor;
    int model;
    // Pan and tilt steps per degree; 0 is straight ahead and level.
    double steps_per_degree;
    // The zoom position at the longest focal length, and its magnification; from the widest
    // (position 0, 1×) the magnification grows by the same factor for each step.
    int zoom_tele;
    double zoom_max;
};

// The known model the version names, or none.
const PositionScale *known_scale(const std::optional<answers::Version> &version);

double degrees(const PositionScale &scale, int steps);
double magnification(const PositionScale &scale, int zoom_position);
