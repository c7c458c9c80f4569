#pragma once
// The eight compass directions of a pan-tilt drive and the centre (no drive): what the
// on-screen joystick shows and reports, and what the held keys light on it. The values
// only name a direction; nothing computes with them.

#include <QMetaType>

enum class Direction {
    Center = -1,
    Up = 0,
    UpLeft = 1,
    Left = 2,
    DownLeft = 3,
    Down = 4,
    DownRight = 5,
    Right = 6,
    UpRight = 7,
};
Q_DECLARE_METATYPE(Direction)
