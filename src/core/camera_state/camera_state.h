#pragma once
// What the controller knows of one camera: whether it answers, where it points, and its lens
// and picture settings, each as the camera last said. A value is none until the camera has
// answered its inquiry with something readable.

#include "camera_state/camera_health.h"
#include "visca/answers.h"

#include <QDateTime>

#include <optional>

struct CameraState {
    Health health = Health::Unknown;
    // When the first unanswered inquiry went out; valid while not answering.
    QDateTime silent_since;
    bool standby = false;
    // The address or port cannot be sent to (typed so, or left so by another program).
    bool cannot_send = false;
    // Model and vendor, which say whether the position's scale is known (position_scale.h).
    std::optional<answers::Version> version;
    std::optional<answers::PanTilt> pan_tilt;
    std::optional<int> zoom;

    std::optional<answers::FocusMode> focus_mode;
    std::optional<int> focus_position;
    std::optional<answers::ExposureMode> exposure;
    std::optional<int> iris;
    std::optional<int> gain;
    std::optional<answers::WhiteBalance> white_balance;
};
