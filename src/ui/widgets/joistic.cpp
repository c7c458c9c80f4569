#include "widgets/joistic.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace joystick_geometry {

namespace {
constexpr double pi = 3.14159265358979323846;

struct Sector {
    double from;
    Direction direction;
};

// Counter-clockwise from three o'clock. Right is the one sector that wraps past 0, so it
// is what an angle gets when it falls in none of the others.
constexpr Sector sectors[] = {
    {22.5, Direction::UpRight},  {67.5, Direction::Up},     {112.5, Direction::UpLeft},
    {157.5, Direction::Left},    {202.5, Direction::DownLeft}, {247.5, Direction::Down},
    {292.5, Direction::DownRight},
};
}  // namespace

double position_table(Direction d)
{
    switch (d) {
    case Direction::Right: return 337.5;
    case Direction::UpRight: return 22.5;
    case Direction::Up: return 67.5;
    case Direction::UpLeft: return 112.5;
    case Direction::Left: return 157.5;
    case Direction::DownLeft: return 202.5;
    case Direction::Down: return 247.5;
    case Direction::DownRight: return 292.5;
    case Direction::Center: break;
    }
    return 0;
}

double angle_of(QPointF center, QPointF p)
{
    const double dx = p.x() - center.x();
    const double dy = center.y() - p.y();  // screen y grows downwards
    if (dx == 0 && dy == 0)
        return 0;
    double a = std::atan2(dy, dx) * 180.0 / pi;
    if (a < 0)
        a += 360.0;
    // A tiny negative angle plus 360 can round up to 360 itself.
    return a >= 360.0 ? 0.0 : a;
}

Direction sector_of(double angle)
{
    for (const Sector &s : sectors) {
        if (angle >= s.from && angle < s.from + 45.0)
            return s.direction;
    }
    return Direction::Right;
}

QPointF bound(QPointF center, QPointF p, double max_distance)
{
    const QPointF d = p - center;
    const double length = std::hypot(d.x(), d.y());
    if (length <= max_distance)
        return p;
    return center + d * (max_distance / length);
}

double round_tenth(double value)
{
    // 10 × value is rarely exact in binary: 0.15 is really 0.1499999…, yet 0.15 × 10
    // rounds to exactly 1.5. The residual of the product (exact through fma) tells which
    // side of such an apparent tie the true value lies on; only a true tie (0.25, 0.75)
    // is left to the default ties-to-even of nearbyint.
    const double scaled = value * 10.0;
    const double residual = std::fma(value, 10.0, -scaled);
    const double below = std::floor(scaled);
    double n;
    if (scaled - below == 0.5 && residual != 0)
        n = residual > 0 ? below + 1 : below;
    else
        n = std::nearbyint(scaled);
    return n / 10.0;
}

}  // namespace joystick_geometry

namespace {
QColor translucent_light_gray()
{
    QColor c(Qt::lightGray);
    c.setAlpha(100);
    return c;
}
}  // namespace

Joystick::Joystick(QWidget *parent)
    : QWidget(parent)
{
    // Queued connections and QSignalSpy need the type known by name.
    static const int direction_type = qRegisterMetaType<Direction>("Direction");
    Q_UNUSED(direction_type)
    setMinimumSize(130, 150);
}

void Joystick::setPosition(Direction v)
{
    _position = v;
    // The keyboard lights an arrow while the key is down; the operator must see it now,
    // not after the event loop gets round to it.
    repaint();
}

void Joystick::setRadius(double new_radius)
{
    _max_distance = new_radius;
}

QPointF Joystick::_center() const
{
    return QPointF(width() / 2.0, height() / 2.0);
}

QRectF Joystick::_centerEllipse(double rate) const
{
    const double side = 20.0 * rate;
    const QPointF middle = grabCenter ? movingOffset : _center();
    return QRectF(middle.x() - side / 2, middle.y() - side / 2, side, side);
}

QPointF Joystick::_boundJoystick(QPointF point) const
{
    return joystick_geometry::bound(_center(), point, _max_distance);
}

std::optional<std::pair<Direction, double>> Joystick::joystickDirection()
{
    if (!grabCenter)
        return std::nullopt;
    const QPointF c = _center();
    const QPointF line = movingOffset - c;
    const double distance = std::min(std::hypot(line.x(), line.y()) / _max_distance, 1.0);
    const Direction sector = joystick_geometry::sector_of(joystick_geometry::angle_of(c, movingOffset));

    // Once a direction is reported it stays until the knob leaves its sector, even if the
    // knob drifts back into the dead zone: the camera keeps moving, only slower.
    if (_position != sector) {
        if (_position != Direction::Center)
            emit Stop();
        if (distance > _sensitivity) {
            _position = sector;
            emit_direction(sector, distance);
        } else {
            _position = Direction::Center;
        }
    }
    return std::make_pair(sector, distance);
}

void Joystick::emit_direction(Direction sector, double distance)
{
    switch (sector) {
    case Direction::Up: emit Up(sector, distance); break;
    case Direction::UpLeft: emit UpLeft(sector, distance); break;
    case Direction::Left: emit Left(sector, distance); break;
    case Direction::DownLeft: emit DownLeft(sector, distance); break;
    case Direction::Down: emit Down(sector, distance); break;
    case Direction::DownRight: emit DownRight(sector, distance); break;
    case Direction::Right: emit Right(sector, distance); break;
    case Direction::UpRight: emit UpRight(sector, distance); break;
    case Direction::Center: break;
    }
}

void Joystick::mousePressEvent(QMouseEvent *event)
{
    // The grab square is generous (200 × 200) so the small knob is easy to catch; during a
    // drag it follows the knob, which matters only for a second button pressed meanwhile.
    grabCenter = _centerEllipse(10).contains(event->localPos());
    if (grabCenter) {
        movingOffset = _boundJoystick(event->localPos());
        update();
        joystickDirection();
    }
    QWidget::mousePressEvent(event);
}

void Joystick::mouseMoveEvent(QMouseEvent *event)
{
    if (!grabCenter)
        return;
    movingOffset = _boundJoystick(event->localPos());
    update();
    const auto [sector, distance] = *joystickDirection();
    // Speed follows the rounded distance, so only a change of a tenth is worth a signal.
    const double rounded = joystick_geometry::round_tenth(distance);
    if (rounded != _last_distance) {
        _last_distance = rounded;
        emit Move(sector, rounded);
    }
}

void Joystick::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    // Any release stops the camera, even one that ends a drag which never caught the knob.
    emit Stop();
    grabCenter = false;
    _position = Direction::Center;
    movingOffset = QPointF(0, 0);
    update();
}

void Joystick::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const double r = _max_distance;
    const QPointF c = _center();
    const QRectF outer(c.x() - r, c.y() - r, 2 * r, 2 * r);
    const double inner_side = r / 1.2;
    const QPen outline(Qt::darkGray, 1, Qt::SolidLine);

    // The gradient is anchored at the widget's corner, not the pad's centre, which gives
    // the pad its light upper-left and darker lower-right.
    QRadialGradient gradient(QPointF(0, 0), 200, QPointF(0, 0));
    gradient.setColorAt(0.0, Qt::lightGray);
    gradient.setColorAt(1.0, Qt::darkGray);
    painter.setPen(outline);
    painter.setBrush(gradient);
    painter.drawEllipse(c, r, r);

    painter.setBrush(QColor(Qt::lightGray));
    painter.drawEllipse(c, inner_side / 2, inner_side / 2);

    const double h = (2 * r - inner_side) / 3;
    const double tip = 2 * r - 3 * h + 6;
    const double base = 2 * r - 4 * h + 6;
    const double half = h / 2;
    const struct {
        Direction direction;
        QPointF points[3];
    } arrows[] = {
        {Direction::Right, {{tip, 0}, {base, half}, {base, -half}}},
        {Direction::Left, {{-tip, 0}, {-base, half}, {-base, -half}}},
        {Direction::Down, {{0, tip}, {half, base}, {-half, base}}},
        {Direction::Up, {{0, -tip}, {half, -base}, {-half, -base}}},
    };
    for (const auto &arrow : arrows) {
        QPolygonF triangle;
        for (const QPointF &p : arrow.points)
            triangle << c + p;
        painter.setBrush(QColor(_position == arrow.direction ? Qt::white : Qt::lightGray));
        painter.drawPolygon(triangle);
    }

    const QColor highlight = translucent_light_gray();
    if (_position != Direction::Center) {
        painter.setPen(QPen(highlight, 0));
        painter.setBrush(highlight);
        const int start = int(std::lround(joystick_geometry::position_table(_position) * 16));
        painter.drawPie(outer, start, 45 * 16);
    }

    if (grabCenter) {
        painter.setPen(QPen(Qt::darkGray, 2, Qt::SolidLine));
        painter.setBrush(highlight);
        painter.drawEllipse(_centerEllipse());
    }
}
