#pragma once
// The on-screen joystick: a round pad with a knob dragged by the mouse. It sorts the knob
// into one of eight compass sectors and a distance from the centre (0 to 1 of the pad's
// radius) and reports changes through signals; it knows nothing about cameras.

#include "motion/direction.h"

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>
#include <utility>

namespace joystick_geometry {
// Start angle (degrees, counter-clockwise from three o'clock) of a direction's 45° sector.
double position_table(Direction d);
// Angle of `p` seen from `center`, in [0, 360), y axis pointing down; 0 at the centre.
double angle_of(QPointF center, QPointF p);
// The sector an angle falls in: lower bound included, upper excluded; the rest is Right.
Direction sector_of(double angle);
// `p` pulled towards `center` until it is at most `max_distance` away.
QPointF bound(QPointF center, QPointF p, double max_distance);
// To one decimal, an exact tie going to the even tenth (0.25 -> 0.2, 0.75 -> 0.8).
double round_tenth(double value);
}  // namespace joystick_geometry

class Joystick : public QWidget {
    Q_OBJECT
public:
    explicit Joystick(QWidget *parent = nullptr);

    void setPosition(Direction v);
    void setRadius(double new_radius);
    Direction position() const { return _position; }
    double radius() const { return _max_distance; }
    bool knobHeld() const { return grabCenter; }
    QPointF knobPoint() const { return movingOffset; }
    // The distance the last Move carried; it outlives a release and seeds the next drag.
    double lastDistance() const { return _last_distance; }
    // (sector, distance) while the knob is held; emits the direction signals on a change.
    std::optional<std::pair<Direction, double>> joystickDirection();

signals:
    void Up(Direction direction, double distance);
    void UpLeft(Direction direction, double distance);
    void Left(Direction direction, double distance);
    void DownLeft(Direction direction, double distance);
    void Down(Direction direction, double distance);
    void DownRight(Direction direction, double distance);
    void Right(Direction direction, double distance);
    void UpRight(Direction direction, double distance);
    void Stop();
    void Move(Direction direction, double distance);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void emit_direction(Direction sector, double distance);

    QPointF _center() const;
    QRectF _centerEllipse(double rate = 1.0) const;
    QPointF _boundJoystick(QPointF point) const;

    QPointF movingOffset{0, 0};
    bool grabCenter = false;
    double _max_distance = 64;
    double _sensitivity = 0.3;
    double _last_distance = 0;
    Direction _position = Direction::Center;
};
