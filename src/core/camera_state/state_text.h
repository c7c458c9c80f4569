#pragma once
// A camera's state as the operator reads it, in the camera list's tooltip, the control
// group and a player's status line.

#include "camera_state/camera_state.h"

#include <QString>

// "answering", "answering (standby)", "no answer since 14:02:10" (with the date when it is
// not today), "not asked yet", "address or port not usable".
QString health_text(const CameraState &state, const QDate &today = QDate::currentDate());

// "Pan 12.5°  Tilt -3.0°  Zoom 2.4×" where the camera's scale is known, else the camera's
// own numbers ("Pan 640  Tilt -256  Zoom 4096"); empty before the first answer. The zoom
// goes on a line of its own when `two_lines`.
QString position_text(const CameraState &state, bool two_lines = false);
// Whether position_text shows degrees, and what it shows otherwise.
QString position_units(const CameraState &state);
