// The simulated head's motion on a simulated clock: speeds from the table, the end stops,
// travels to a memory at the preset speed, and home.

#include "motion_model.h"
#include "sim_camera.h"

#include <QtTest>

using camsim::MotionModel;
using camsim::Position;

class TestCamsimMotion : public QObject {
    Q_OBJECT

private slots:
    void table_is_monotonic_and_spans_the_range()
    {
        for (size_t i = 1; i < camsim::drive_speed_table.size(); ++i)
            QVERIFY(camsim::drive_speed_table[i] > camsim::drive_speed_table[i - 1]);
        QCOMPARE(camsim::drive_speed(0x01), 1.0);
        QVERIFY(camsim::drive_speed(camsim::tilt_speed_top) >= 100);
        QVERIFY(camsim::drive_speed(camsim::pan_speed_top) >= 100);
    }

    void one_second_drive_data()
    {
        QTest::addColumn<int>("pan_direction");
        QTest::addColumn<int>("tilt_direction");
        QTest::addColumn<int>("speed_byte");
        QTest::addColumn<double>("pan");
        QTest::addColumn<double>("tilt");
        QTest::newRow("right 0x01") << 1 << 0 << 0x01 << 1.0 << 0.0;
        QTest::newRow("left 0x08") << -1 << 0 << 0x08 << -10.0 << 0.0;
        QTest::newRow("up 0x10") << 0 << 1 << 0x10 << 0.0 << 35.0;
        QTest::newRow("down 0x10 stops at -30") << 0 << -1 << 0x10 << 0.0 << -30.0;
        QTest::newRow("down-right 0x0F") << 1 << -1 << 0x0F << 30.0 << -30.0;
        QTest::newRow("up-left 0x14") << -1 << 1 << 0x14 << -65.0 << 65.0;
        QTest::newRow("right 0x18 (the top)") << 1 << 0 << 0x18 << 120.0 << 0.0;
    }

    void one_second_drive()
    {
        QFETCH(int, pan_direction);
        QFETCH(int, tilt_direction);
        QFETCH(int, speed_byte);
        QFETCH(double, pan);
        QFETCH(double, tilt);
        MotionModel model;
        const double speed = camsim::drive_speed(speed_byte);
        model.drive(50.0, pan_direction, tilt_direction, speed, speed);
        QCOMPARE(model.position(50.5).pan, pan_direction * speed / 2);
        QCOMPARE(model.position(51.0).pan, pan);
        QCOMPARE(model.position(51.0).tilt, tilt);
        // A stop holds the position where it was at that moment.
        model.stop_pan_tilt(51.0);
        QCOMPARE(model.position(60.0).pan, pan);
        QCOMPARE(model.position(60.0).tilt, tilt);
    }

    void limits_hold()
    {
        MotionModel model;
        model.drive(0, 1, 1, 120, 120);
        QCOMPARE(model.position(100).pan, 170.0);
        QCOMPARE(model.position(100).tilt, 90.0);
        // Driving back starts at the end stop, not at where an unbounded head would be.
        model.drive(100, -1, -1, 120, 120);
        QCOMPARE(model.position(101).pan, 50.0);
        QCOMPARE(model.position(103).pan, -170.0);
        QCOMPARE(model.position(103).tilt, -30.0);
        model.drive_zoom(0, 1, camsim::zoom_rate(7));
        QCOMPARE(model.position(1000).zoom, 20.0);
        model.drive_zoom(1000, -1, camsim::zoom_rate(0));
        QCOMPARE(model.position(2000).zoom, 1.0);
        // A travel target beyond a stop is clipped to it.
        const double arrival = model.travel_to(2000, {400, -90, 50}, 100);
        QCOMPARE(model.position(arrival).pan, 170.0);
        QCOMPARE(model.position(arrival).tilt, -30.0);
        QCOMPARE(model.position(arrival).zoom, 20.0);
    }

    void zoom_speeds()
    {
        // 1× to 20× takes 8 s at p 0 and 1.5 s at p 7.
        for (const auto &[p, seconds] : {std::pair{0, 8.0}, std::pair{7, 1.5}}) {
            MotionModel model;
            model.drive_zoom(0, 1, camsim::zoom_rate(p));
            QVERIFY(model.position(seconds * 0.99).zoom < 20.0);
            QCOMPARE(model.position(seconds).zoom, 20.0);
        }
    }

    // Recall through the camera's own commands: the head goes back to the stored position at
    // the preset speed (speed 5 is 50°/s), and the completion falls due on arrival.
    void recall_travels_at_the_preset_speed()
    {
        camsim::SimCamera camera(1);
        auto send = [&camera](const char *message, double at) {
            return camera.handle(QByteArray::fromHex(message), at, 0);
        };
        send("8101060110100201ff", 0);   // right and up at 35°/s
        send("8101060110100303ff", 2);   // stop at (70, 70)
        send("8101040727ff", 2);         // zoom tele p7 ...
        send("8101040700ff", 2.5);       // ... for half a second
        const Position stored = camera.view(3).position;
        QCOMPARE(stored.pan, 70.0);
        QCOMPARE(stored.tilt, 70.0);
        QVERIFY(stored.zoom > 2);
        send("8101043f0105ff", 3);       // memory 5
        send("8101060115150102ff", 3);   // left and down at 76°/s
        send("8101040737ff", 3);         // zoom wide p7 for a quarter of a second
        send("8101040700ff", 3.25);
        send("8101060115150303ff", 4);   // stop at (-6, -6)
        QVERIFY(camera.view(4).position.zoom < stored.zoom);
        send("81010105ff", 4);
        send("8101043f0205ff", 10);
        // 76° on each axis at 50°/s: 1.52 s; the zoom needs less.
        QVERIFY(camera.next_due());
        QCOMPARE(*camera.next_due(), 11.52);
        const Position half_way = camera.view(10.5).position;
        QCOMPARE(half_way.pan, -6.0 + 25);
        QCOMPARE(half_way.tilt, -6.0 + 25);
        const Position there = camera.view(11.52).position;
        QCOMPARE(there.pan, stored.pan);
        QCOMPARE(there.tilt, stored.tilt);
        QCOMPARE(there.zoom, stored.zoom);
        QCOMPARE(camera.view(11.6).recalled_memory, 5);
    }

    // A stick sends new speeds without stopping in between, and pan and tilt each at its
    // own: every drive carries on from where the head is, each axis at its own byte, and the
    // variable zoom at its own rate meanwhile.
    void drives_changed_on_the_way_carry_on_from_where_the_head_is()
    {
        camsim::SimCamera camera(1);
        camera.handle(QByteArray::fromHex("8101060105090201ff"), 0, 0);  // right 0x05, up 0x09: 5 and 12 °/s
        camera.handle(QByteArray::fromHex("8101040725ff"), 0, 0);        // tele at p 5
        camera.handle(QByteArray::fromHex("8101060110020102ff"), 1, 0);  // left 0x10, down 0x02: 35 and 2 °/s
        camera.handle(QByteArray::fromHex("8101060101010302ff"), 2, 0);  // tilt alone, down 0x01: 1 °/s
        camera.handle(QByteArray::fromHex("8101040733ff"), 2, 0);        // wide at p 3
        camera.handle(QByteArray::fromHex("8101060101010303ff"), 4, 0);  // stop
        camera.handle(QByteArray::fromHex("8101040700ff"), 4, 0);
        const Position p = camera.view(10).position;
        QCOMPARE(p.pan, 5.0 - 35.0);
        QCOMPARE(p.tilt, 12.0 - 2.0 - 2.0);
        const double zoom_log = 2 * camsim::zoom_rate(5) - 2 * camsim::zoom_rate(3);
        QVERIFY(qAbs(p.zoom - std::exp2(zoom_log)) < 1e-9);
    }

    void home_keeps_the_zoom()
    {
        camsim::SimCamera camera(1);
        camera.handle(QByteArray::fromHex("8101060118170101ff"), 0, 0);  // up-left, top speeds
        camera.handle(QByteArray::fromHex("8101040727ff"), 0, 0);
        camera.handle(QByteArray::fromHex("8101040700ff"), 0.5, 0);
        camera.handle(QByteArray::fromHex("8101060118170303ff"), 0.5, 0);  // (-60, 51)
        const double zoom = camera.view(1).position.zoom;
        QVERIFY(zoom > 2);
        camera.handle(QByteArray::fromHex("81010604ff"), 1, 0);  // preset speed 10: 100°/s
        QCOMPARE(*camera.next_due(), 1.6);
        const Position home = camera.view(1.6).position;
        QCOMPARE(home.pan, 0.0);
        QCOMPARE(home.tilt, 0.0);
        QCOMPARE(home.zoom, zoom);
    }
};

QTEST_GUILESS_MAIN(TestCamsimMotion)
#include "test_camsim_motion.moc"
