// The joystick driven with real mouse events on a shown (offscreen) widget, every signal
// written into one ordered log so that the order of Stop, direction and Move is checked
// along with their arguments.

#include "widgets/joistic.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

QString name_of(Direction d)
{
    switch (d) {
    case Direction::Center: return QStringLiteral("Center");
    case Direction::Up: return QStringLiteral("Up");
    case Direction::UpLeft: return QStringLiteral("UpLeft");
    case Direction::Left: return QStringLiteral("Left");
    case Direction::DownLeft: return QStringLiteral("DownLeft");
    case Direction::Down: return QStringLiteral("Down");
    case Direction::DownRight: return QStringLiteral("DownRight");
    case Direction::Right: return QStringLiteral("Right");
    case Direction::UpRight: return QStringLiteral("UpRight");
    }
    return QStringLiteral("?");
}

// 16 significant digits: 0.2 reads "0.2", while a distance that missed 1.0 by one unit in
// the last place still reads "0.9999999999999999".
QString number(double v)
{
    return QString::number(v, 'g', 16);
}

// A shown joystick of a chosen size whose signals all land in `log`.
struct Rig {
    std::unique_ptr<Joystick> pad = std::make_unique<Joystick>();
    QStringList log;

    explicit Rig(QSize size = QSize(176, 150))
    {
        Joystick *j = pad.get();
        const struct {
            void (Joystick::*signal)(Direction, double);
            const char *name;
        } directions[] = {
            {&Joystick::Up, "Up"},           {&Joystick::UpLeft, "UpLeft"},
            {&Joystick::Left, "Left"},       {&Joystick::DownLeft, "DownLeft"},
            {&Joystick::Down, "Down"},       {&Joystick::DownRight, "DownRight"},
            {&Joystick::Right, "Right"},     {&Joystick::UpRight, "UpRight"},
            {&Joystick::Move, "Move"},
        };
        for (const auto &d : directions) {
            const QString name = QString::fromLatin1(d.name);
            QObject::connect(j, d.signal, j, [this, name](Direction dir, double distance) {
                log << name + QLatin1Char('(') + name_of(dir) + QLatin1Char(',') + number(distance)
                        + QLatin1Char(')');
            });
        }
        QObject::connect(j, &Joystick::Stop, j, [this] { log << QStringLiteral("Stop"); });
        pad->resize(size);
        pad->show();
        if (!QTest::qWaitForWindowExposed(j))
            qWarning("joystick window not exposed");
    }

    void press(QPoint p, Qt::MouseButton b = Qt::LeftButton) { QTest::mousePress(pad.get(), b, {}, p); }
    void release(QPoint p, Qt::MouseButton b = Qt::LeftButton) { QTest::mouseRelease(pad.get(), b, {}, p); }
    // Qt 5's QTest::mouseMove on a widget only moves the cursor; a drag is the move event
    // the window system would deliver, with the button held.
    void drag(QPointF p, Qt::MouseButtons held = Qt::LeftButton)
    {
        QMouseEvent ev(QEvent::MouseMove, p, Qt::NoButton, held, Qt::NoModifier);
        QApplication::sendEvent(pad.get(), &ev);
    }
    QStringList take()
    {
        QStringList out = log;
        log.clear();
        return out;
    }
};

QRgb pixel(const QImage &img, QPointF p)
{
    return img.pixel(p.toPoint());
}

// Light gray at alpha 100 laid over an opaque colour.
int over(int below)
{
    return (192 * 100 + below * (255 - 100) + 127) / 255;
}

bool near(QRgb a, int r, int g, int b, int tolerance = 2)
{
    return std::abs(qRed(a) - r) <= tolerance && std::abs(qGreen(a) - g) <= tolerance
        && std::abs(qBlue(a) - b) <= tolerance;
}

}  // namespace

class TestJoystick : public QObject {
    Q_OBJECT
private slots:
    void round_tenth_data();
    void round_tenth();
    void sector_of_data();
    void sector_of();
    void angle_of_data();
    void angle_of();
    void bound_data();
    void bound();

    void worked_example_drag_release_and_second_drag();
    void grab_square_data();
    void grab_square();
    void distance_of_exactly_the_dead_zone_reports_no_direction();
    void drifting_back_keeps_the_direction_until_the_exact_centre();
    void second_button_during_a_drag_is_caught_around_the_knob();
    void radius_sets_the_distance_scale();

    void set_position_emits_nothing_and_repaints_at_once();
    void drag_after_set_position_stops_first();
    void held_knob_is_painted();
    void direction_travels_through_queued_connections();
};

void TestJoystick::round_tenth_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("exact tie down to even") << 0.25 << 0.2;
    QTest::newRow("exact tie up to even") << 0.75 << 0.8;
    QTest::newRow("worked example 0.46875") << 0.46875 << 0.5;
    QTest::newRow("worked example 0.15625") << 0.15625 << 0.2;
    // These look like ties in decimal but are not in binary; the scaled product rounds to
    // an exact .5 and would go the wrong way if taken at face value.
    QTest::newRow("0.15 is just below") << 0.15 << 0.1;
    QTest::newRow("0.35 is just below") << 0.35 << 0.3;
    QTest::newRow("0.45 is just above") << 0.45 << 0.5;
    QTest::newRow("0.05 is just above") << 0.05 << 0.1;
    QTest::newRow("zero") << 0.0 << 0.0;
    QTest::newRow("one") << 1.0 << 1.0;
    QTest::newRow("0.3 stays") << 0.3 << 0.3;
    QTest::newRow("0.9999 up to 1") << 0.9999 << 1.0;
}

void TestJoystick::round_tenth()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    // Exact: the rounded value is compared for equality with the last one emitted.
    QCOMPARE(number(joystick_geometry::round_tenth(value)), number(expected));
    QVERIFY(joystick_geometry::round_tenth(value) == expected);
}

void TestJoystick::sector_of_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<Direction>("expected");
    QTest::newRow("0 (also the centre)") << 0.0 << Direction::Right;
    QTest::newRow("just below 22.5") << 22.499 << Direction::Right;
    QTest::newRow("22.5") << 22.5 << Direction::UpRight;
    QTest::newRow("67.5") << 67.5 << Direction::Up;
    QTest::newRow("90") << 90.0 << Direction::Up;
    QTest::newRow("112.5") << 112.5 << Direction::UpLeft;
    QTest::newRow("157.5") << 157.5 << Direction::Left;
    QTest::newRow("180") << 180.0 << Direction::Left;
    QTest::newRow("202.5") << 202.5 << Direction::DownLeft;
    QTest::newRow("247.5") << 247.5 << Direction::Down;
    QTest::newRow("292.5") << 292.5 << Direction::DownRight;
    QTest::newRow("just below 337.5") << 337.499 << Direction::DownRight;
    QTest::newRow("337.5") << 337.5 << Direction::Right;
    QTest::newRow("359.99") << 359.99 << Direction::Right;
}

void TestJoystick::sector_of()
{
    QFETCH(double, angle);
    QFETCH(Direction, expected);
    QCOMPARE(name_of(joystick_geometry::sector_of(angle)), name_of(expected));
}

void TestJoystick::angle_of_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<double>("expected");
    // Seen from (88, 75); screen y points down, so "above" has the smaller y.
    QTest::newRow("centre") << QPointF(88, 75) << 0.0;
    QTest::newRow("right") << QPointF(100, 75) << 0.0;
    QTest::newRow("above") << QPointF(88, 65) << 90.0;
    QTest::newRow("left") << QPointF(10, 75) << 180.0;
    QTest::newRow("below") << QPointF(88, 80) << 270.0;
    QTest::newRow("up-right diagonal") << QPointF(98, 65) << 45.0;
    QTest::newRow("down-right diagonal") << QPointF(98, 85) << 315.0;
    QTest::newRow("towards (150, 20)") << QPointF(150, 20) << 41.57;
    QTest::newRow("a hair below the x axis") << QPointF(1e17, 75.5) << 0.0;
}

void TestJoystick::angle_of()
{
    QFETCH(QPointF, point);
    QFETCH(double, expected);
    const double a = joystick_geometry::angle_of(QPointF(88, 75), point);
    QVERIFY2(a >= 0 && a < 360, qPrintable(number(a)));
    QVERIFY2(std::abs(a - expected) < 0.01 || std::abs(a - expected - 360) < 0.01, qPrintable(number(a)));
}

void TestJoystick::bound_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QPointF>("expected");
    QTest::newRow("inside stays") << QPointF(88, 45) << QPointF(88, 45);
    QTest::newRow("on the rim stays") << QPointF(152, 75) << QPointF(152, 75);
    QTest::newRow("straight up") << QPointF(88, 0) << QPointF(88, 11);
    QTest::newRow("up and right") << QPointF(150, 20) << QPointF(135.877, 32.529);
    QTest::newRow("down and left") << QPointF(0, 200) << QPointF(51.158, 127.332);
}

void TestJoystick::bound()
{
    QFETCH(QPointF, point);
    QFETCH(QPointF, expected);
    const QPointF b = joystick_geometry::bound(QPointF(88, 75), point, 64);
    QVERIFY2(std::abs(b.x() - expected.x()) < 0.01 && std::abs(b.y() - expected.y()) < 0.01,
             qPrintable(number(b.x()) + QLatin1Char(',') + number(b.y())));
}

void TestJoystick::worked_example_drag_release_and_second_drag()
{
    Rig rig;
    QCOMPARE(rig.pad->width(), 176);
    QCOMPARE(rig.pad->height(), 150);

    rig.press({88, 75});
    QVERIFY(rig.pad->knobHeld());
    QCOMPARE(rig.pad->knobPoint(), QPointF(88, 75));
    QCOMPARE(rig.log, QStringList());

    rig.drag({88, 65});
    QCOMPARE(rig.pad->position(), Direction::Center);
    rig.drag({88, 45});
    QCOMPARE(rig.pad->position(), Direction::Up);
    rig.drag({88, 0});
    QCOMPARE(rig.pad->knobPoint(), QPointF(88, 11));
    rig.drag({150, 20});
    QCOMPARE(rig.pad->position(), Direction::UpRight);
    rig.release({150, 20});
    QVERIFY(!rig.pad->knobHeld());
    QCOMPARE(rig.pad->position(), Direction::Center);
    QCOMPARE(rig.pad->knobPoint(), QPointF(0, 0));
    QCOMPARE(rig.pad->lastDistance(), 1.0);

    rig.press({88, 5});
    QCOMPARE(rig.pad->knobPoint(), QPointF(88, 11));
    rig.drag({89, 4});
    rig.release({89, 4});

    const QStringList expected = {
        "Move(Up,0.2)", "Up(Up,0.46875)", "Move(Up,0.5)", "Move(Up,1)", "Stop",
        "UpRight(UpRight,1)", "Stop", "Up(Up,1)", "Stop",
    };
    QCOMPARE(rig.log, expected);
}

void TestJoystick::grab_square_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<bool>("held");
    // 176 × 260: the centre is (88, 130) and the grab square spans y 30 to 230.
    QTest::newRow("above the square") << QPoint(88, 29) << false;
    QTest::newRow("below the square") << QPoint(88, 231) << false;
    QTest::newRow("top edge counts") << QPoint(88, 30) << true;
    QTest::newRow("bottom-left corner counts") << QPoint(0, 230) << true;
}

void TestJoystick::grab_square()
{
    QFETCH(QPoint, press);
    QFETCH(bool, held);
    Rig rig(QSize(176, 260));

    rig.press(press);
    QCOMPARE(rig.pad->knobHeld(), held);
    rig.drag({88, 60});
    rig.drag({150, 130});
    rig.release({150, 130});

    if (held) {
        // A press on the edge is 100 px out, bounded to the rim: a direction at once.
        QVERIFY(rig.log.size() > 1);
    } else {
        QCOMPARE(rig.log, QStringList{"Stop"});
        QCOMPARE(rig.pad->lastDistance(), 0.0);
    }
}

void TestJoystick::distance_of_exactly_the_dead_zone_reports_no_direction()
{
    Rig rig;
    // 12 / 40 is the double nearest 0.3, the same as the dead zone itself.
    rig.pad->setRadius(40);
    rig.press({88, 63});
    QCOMPARE(rig.pad->position(), Direction::Center);
    QCOMPARE(rig.log, QStringList());
    rig.drag({88, 63});
    QCOMPARE(rig.take(), QStringList{"Move(Up,0.3)"});
    rig.drag({88, 62});
    QCOMPARE(rig.take(), QStringList{"Up(Up,0.325)"});
}

void TestJoystick::drifting_back_keeps_the_direction_until_the_exact_centre()
{
    Rig rig;
    rig.press({88, 75});
    rig.drag({88, 20});
    QCOMPARE(rig.take(), (QStringList{"Up(Up,0.859375)", "Move(Up,0.9)"}));
    rig.drag({88, 70});
    rig.drag({88, 74});
    QCOMPARE(rig.pad->position(), Direction::Up);
    QCOMPARE(rig.take(), (QStringList{"Move(Up,0.1)", "Move(Up,0)"}));

    // The exact centre is angle 0, sector Right: the reported Up ends, and the knob,
    // still within the dead zone, reports no new direction.
    rig.drag({88, 75});
    QCOMPARE(rig.pad->position(), Direction::Center);
    QCOMPARE(rig.take(), QStringList{"Stop"});

    // From a Move with a non-zero distance the centre also gives Move(Right, 0).
    rig.drag({88, 40});
    rig.take();
    rig.drag({88, 75});
    QCOMPARE(rig.take(), (QStringList{"Stop", "Move(Right,0)"}));
}

void TestJoystick::second_button_during_a_drag_is_caught_around_the_knob()
{
    Rig rig(QSize(176, 260));  // centre (88, 130)
    rig.press({88, 130});
    rig.drag({88, 66});  // knob on the rim, straight up
    rig.take();
    // (88, 1) is outside the square around the centre (y from 30) but inside the one
    // around the knob (y from -34): the knob stays held and moves there, bounded.
    rig.press({88, 1}, Qt::RightButton);
    QVERIFY(rig.pad->knobHeld());
    QCOMPARE(rig.pad->knobPoint(), QPointF(88, 66));
    QCOMPARE(rig.take(), QStringList());

    rig.press({20, 180}, Qt::MiddleButton);
    QVERIFY(!rig.pad->knobHeld());
    rig.drag({20, 130}, Qt::LeftButton | Qt::MiddleButton);
    QCOMPARE(rig.take(), QStringList());
    rig.release({20, 130});
    QCOMPARE(rig.take(), QStringList{"Stop"});
}

void TestJoystick::radius_sets_the_distance_scale()
{
    Rig rig;
    rig.pad->setRadius(20);
    QCOMPARE(rig.pad->radius(), 20.0);
    rig.press({88, 75});
    rig.drag({88, 72});  // 3 / 20 = 0.15, a hair below in binary
    rig.drag({88, 65});  // 10 / 20
    rig.drag({88, 0});  // bounded to 20 px
    QCOMPARE(rig.pad->knobPoint(), QPointF(88, 55));
    QCOMPARE(rig.log, (QStringList{"Move(Up,0.1)", "Up(Up,0.5)", "Move(Up,0.5)", "Move(Up,1)"}));
}

void TestJoystick::set_position_emits_nothing_and_repaints_at_once()
{
    Rig rig;
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    QCoreApplication::processEvents();
    rig.pad->installEventFilter(&counter);

    rig.pad->setPosition(Direction::Left);
    // No event loop ran in between: the paint was synchronous.
    QVERIFY(counter.paints > 0);
    QCOMPARE(rig.pad->position(), Direction::Left);
    QVERIFY(!rig.pad->knobHeld());
    QCOMPARE(rig.log, QStringList());
    rig.pad->removeEventFilter(&counter);

    const QImage img = rig.pad->grab().toImage();
    const QPointF c(88, 75);
    // Inside each arrow, between its base (34.4 px out) and tip (59.3 px out). The left
    // arrow lies under the translucent Left sector, so its white shows through tinted.
    const int lit = over(255);
    QVERIFY2(near(pixel(img, c + QPointF(-45, 0)), lit, lit, lit),
             qPrintable(QString::number(pixel(img, c + QPointF(-45, 0)), 16)));
    QVERIFY(near(pixel(img, c + QPointF(45, 0)), 192, 192, 192));
    QVERIFY(near(pixel(img, c + QPointF(0, -45)), 192, 192, 192));
    QVERIFY(near(pixel(img, c + QPointF(0, 45)), 192, 192, 192));

    rig.pad->setPosition(Direction::Center);
    const QImage idle = rig.pad->grab().toImage();
    QVERIFY(near(pixel(idle, c + QPointF(-45, 0)), 192, 192, 192));
    // The highlight outside the arrow: on the pad in the Left sector, gone again.
    const QPointF in_sector = c + QPointF(-55, 15);
    QVERIFY(pixel(img, in_sector) != pixel(idle, in_sector));
    QCOMPARE(rig.log, QStringList());
}

void TestJoystick::drag_after_set_position_stops_first()
{
    Rig rig;
    rig.pad->setPosition(Direction::Left);
    rig.press({88, 30});
    QCOMPARE(rig.take(), (QStringList{"Stop", "Up(Up,0.703125)"}));
}

void TestJoystick::held_knob_is_painted()
{
    Rig rig;
    rig.press({88, 75});
    rig.drag({88, 40});  // 35 px up: Up, the knob on the Up arrow's base
    QCOMPARE(rig.pad->position(), Direction::Up);
    const QImage img = rig.pad->grab().toImage();
    if (qEnvironmentVariableIsSet("JOYSTICK_PNG"))
        img.save(qEnvironmentVariable("JOYSTICK_PNG"));

    const QPointF c(88, 75);
    const QPointF knob(88, 40);
    // The knob's 2 px dark gray ring, 10 px around the knob point.
    QVERIFY(near(pixel(img, knob + QPointF(10, 0)), 128, 128, 128, 20));
    QVERIFY(near(pixel(img, knob + QPointF(-10, 0)), 128, 128, 128, 20));
    // The Up arrow's tip area (beyond the knob) is white under the sector's tint.
    const int lit = over(255);
    QVERIFY(near(pixel(img, c + QPointF(0, -50)), lit, lit, lit));
    QVERIFY(near(pixel(img, c + QPointF(45, 0)), 192, 192, 192));

    rig.release({88, 40});
    const QImage idle = rig.pad->grab().toImage();
    QVERIFY(pixel(idle, knob + QPointF(10, 0)) != pixel(img, knob + QPointF(10, 0)));
}

void TestJoystick::direction_travels_through_queued_connections()
{
    Joystick pad;
    QSignalSpy spy(&pad, &Joystick::Up);
    QVERIFY(spy.isValid());
    Direction received = Direction::Center;
    QObject receiver;
    connect(&pad, &Joystick::Move, &receiver, [&](Direction d, double) { received = d; },
            Qt::QueuedConnection);
    emit pad.Move(Direction::DownLeft, 0.4);
    QCOMPARE(received, Direction::Center);
    QTRY_COMPARE(received, Direction::DownLeft);
    QCOMPARE(pad.minimumSize(), QSize(130, 150));
}

QTEST_MAIN(TestJoystick)
#include "test_joystick.moc"
