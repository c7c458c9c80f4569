// The main window's place and its open video windows, kept across runs: the close sequence
// and the restore, on the offscreen platform and with the real program under Xvfb.

#include "forms/camera_items.h"
#include "forms/player_dlg.h"
#include "forms/screen_fit.h"
#include "forms/velmora_dlg.h"
#include "models.h"
#include "support/app_rig.h"
#include "support/passwords.h"
#include "support/rtsp_server.h"
#include "support/xvfb.h"

#include <QAction>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {
// Where a window set to `set` ends up: the offscreen platform puts a frame around windows.
QRect placed(const QRect &set, QWidget *window)
{
    // The window handle exists only once the widget has been shown, so call this after show().
    // With a left frame margin of 2 and a top margin of 20, a set place of (0, 0, 212, 700) is
    // expected at (2, 20, 212, 700).
    const QMargins m = window->windowHandle()->frameMargins();
    return set.translated(m.left(), m.top());
}

// Builds the settings text with the exact spacing the comparisons below expect, so records can be
// compared as plain strings; players goes in as given, so "3, 1" gives [3, 1] and "" gives [].
QString record(const QRect &g, const QString &players)
{
    return QString(R"({"x": %1, "y": %2, "w": %3, "h": %4, "active_players": [%5]})")
        .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()).arg(players);
}
}  // namespace

// Each test function, and each data row, gets a fresh rig through init and cleanup; store and home
// come from AppRig.
class TestWindowState : public AppRig {
    Q_OBJECT

private:

    // Expects the new cameras to get ids 1 to count, so it must run on an empty store. With
    // rtsp_port 0 each camera gets a port of its own; a nonzero port is shared by all of them. A
    // failing QCOMPARE here returns only from this helper, so the calling test carries on.
    void add_cameras(int count, int rtsp_port = 0)
    {
        for (int i = 1; i <= count; ++i) {
            Camera camera;
            camera.name = QString("Cam %1").arg(i);
            camera.ip_address = "127.0.0.1";
            camera.visca_port = 1;  // nothing listens: sends just go nowhere
            camera.rtsp_port = rtsp_port ? rtsp_port : free_tcp_port();
            camera.user_name = "admin";
            QCOMPARE(store->add_camera(camera), i);
            store->set_camera_password(i, "s3cret/pw");
        }
    }

private slots:
    // QtTest calls this before every test function and before each data row.
    void init()
    {
        set_up();
    }

    // Called after every test function and data row, so each row starts on fresh state.
    void cleanup()
    {
        tear_down();
    }

    // Two rows, so the same checks run for both ways of closing.
    void close_writes_place_and_players_in_opening_order_data()
    {
        QTest::addColumn<bool>("by_menu");
        QTest::newRow("close button") << false;
        QTest::newRow("File, Exit") << true;
    }

    void close_writes_place_and_players_in_opening_order()
    {
        QFETCH(bool, by_menu);
        add_cameras(3);
        VelmoraDlg w(*store);
        w.show();
        // Camera 3 is checked before camera 1, so the record must follow the order of opening, "3,
        // 1", not the order of the ids.
        find_camera_item(w.model(), 3)->setCheckState(Qt::Checked);
        find_camera_item(w.model(), 1)->setCheckState(Qt::Checked);
        // Taken before closing, because the record must hold the place the window had when it
        // closed.
        const QRect at = w.geometry();
        if (by_menu)
            w.findChild<QAction *>("action_Exit")->trigger();
        else
            w.close();

        // value_or turns a missing record into an empty string, so the comparison fails instead of
        // the test stopping.
        QCOMPARE(store->load_app_settings().value_or(QString()), record(at, "3, 1"));
        QVERIFY(w.players().empty());
        QVERIFY(!w.isVisible());
        for (int id = 1; id <= 3; ++id)
            QCOMPARE(find_camera_item(w.model(), id)->checkState(), Qt::Unchecked);
        // Each player kept its own place too.
        QVERIFY(!store->camera_by_id(3)->player_settings.isEmpty());
        QVERIFY(!store->camera_by_id(1)->player_settings.isEmpty());
        // Camera 2 never had a player, so nothing was written for it.
        QVERIFY(store->camera_by_id(2)->player_settings.isEmpty());
    }

    void close_with_no_player_writes_an_empty_list()
    {
        // No cameras are added here, so the record must carry an empty list.
        VelmoraDlg w(*store);
        w.show();
        const QRect at = w.geometry();
        w.close();
        QCOMPARE(store->load_app_settings().value_or(QString()), record(at, ""));
    }

    void restore_reopens_players_in_order_and_skips_deleted_cameras()
    {
        add_cameras(3);
        // Only three cameras exist, so id 9 must be skipped. That leaves 3 and then 1, in the
        // listed order.
        store->save_app_settings(R"({"x": 30, "y": 40, "w": 500, "h": 700, "active_players": [3, 9, 1]})");
        VelmoraDlg w(*store);
        QCOMPARE(int(w.players().size()), 2);
        // first holds the camera id of each open player.
        QCOMPARE(w.players()[0].first, 3);
        QCOMPARE(w.players()[1].first, 1);
        QCOMPARE(find_camera_item(w.model(), 3)->checkState(), Qt::Checked);
        QCOMPARE(find_camera_item(w.model(), 1)->checkState(), Qt::Checked);
        QCOMPARE(find_camera_item(w.model(), 2)->checkState(), Qt::Unchecked);
        // The size limits hold: 500 comes back as 212; and 700 high does not fit below 40 on
        // the offscreen platform's 800 × 600 screen, so the window moves up to its top.
        QCOMPARE(w.geometry(), QRect(30, 0, 212, 700));
        // The window was never shown; the close still runs the close sequence before the window is
        // destroyed.
        w.close();
    }

    void a_camera_listed_twice_opens_one_player_and_is_written_once()
    {
        add_cameras(2);
        // Camera 2 is listed twice; only its first mention may open a player.
        store->save_app_settings(R"({"x": 30, "y": 0, "w": 212, "h": 700, "active_players": [2, 1, 2]})");
        VelmoraDlg w(*store);
        QCOMPARE(int(w.players().size()), 2);
        // Counting VideoPlayer children confirms that no extra player widget was built for the
        // duplicate.
        QCOMPARE(w.findChildren<VideoPlayer *>().size(), 2);
        w.show();
        w.close();
        // Only the list is checked, since the place written after show() can differ from the
        // record.
        QVERIFY2(store->load_app_settings().value_or(QString()).endsWith(R"("active_players": [2, 1]})"),
                 qPrintable(store->load_app_settings().value_or(QString())));
    }

    // All rows are fitted into a 1280 × 1024 screen. Off the right side, x 3000 with width 640
    // becomes 1280 − 640 = 640. From (-900, 900), x moves to 0; 900 + 480 runs past 1024, so y
    // becomes 1024 − 480 = 544. A window larger than the screen keeps its size and goes to (0, 0).
    void fitting_a_window_into_the_screen_data()
    {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QRect>("fitted");
        QTest::newRow("inside stays") << QRect(40, 10, 640, 480) << QRect(40, 10, 640, 480);
        QTest::newRow("above the top") << QRect(36, -17, 640, 480) << QRect(36, 0, 640, 480);
        QTest::newRow("a monitor that is gone") << QRect(3000, 200, 640, 480) << QRect(640, 200, 640, 480);
        QTest::newRow("left of the screen") << QRect(-900, 900, 640, 480) << QRect(0, 544, 640, 480);
        QTest::newRow("larger than the screen") << QRect(100, 100, 2000, 1200) << QRect(0, 0, 2000, 1200);
    }

    void fitting_a_window_into_the_screen()
    {
        QFETCH(QRect, wanted);
        QFETCH(QRect, fitted);
        // fit_into works on rectangles alone, so no window or screen is needed.
        QCOMPARE(fit_into(wanted, QRect(0, 0, 1280, 1024)), fitted);
    }

    // Each row breaks the record in one way: a missing, null, text or fractional field, text that
    // is not JSON, or an array instead of an object.
    void records_we_did_not_write_whole_restore_nothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("no x") << R"({"y": 40, "w": 212, "h": 700, "active_players": [1]})";
        QTest::newRow("null y") << R"({"x": 30, "y": null, "w": 212, "h": 700, "active_players": [1]})";
        QTest::newRow("no w") << R"({"x": 30, "y": 40, "h": 700, "active_players": [1]})";
        QTest::newRow("text h") << R"({"x": 30, "y": 40, "w": 212, "h": "700", "active_players": [1]})";
        QTest::newRow("fraction") << R"({"x": 30.5, "y": 40, "w": 212, "h": 700, "active_players": [1]})";
        QTest::newRow("not json") << "x=30 y=40";
        QTest::newRow("array") << "[30, 40, 212, 700]";
    }

    void records_we_did_not_write_whole_restore_nothing()
    {
        QFETCH(QString, text);
        add_cameras(1);
        store->save_app_settings(text);
        VelmoraDlg w(*store);
        QVERIFY(w.players().empty());
        // Nothing of the record is used, not even the parts that were valid: no players, and the
        // size the window has without a record.
        QCOMPARE(w.size(), QSize(212, 750));
    }

    void top_left_corner_is_a_place_like_any_other()
    {
        store->save_app_settings(R"({"x": 0, "y": 0, "w": 212, "h": 700, "active_players": []})");
        VelmoraDlg w(*store);
        w.show();
        // (0, 0) must be restored like any other place and not be taken as "no place". The
        // comparison goes through placed because the platform adds a frame.
        QCOMPARE(w.geometry(), placed(QRect(0, 0, 212, 700), &w));
    }

    // The real program on an X server: a player comes back exactly where it was closed, a
    // place off the screen is brought onto it, a record with no area opens at the first
    // place, and a camera listed twice opens one player and is written once.
    void program_restores_places_on_the_screen()
    {
        Xvfb xvfb;  // one 1280 × 1024 screen, no window manager
        QVERIFY2(xvfb.running(), "Xvfb did not start");
        add_cameras(3);
        // Camera 1's place fits the screen. Camera 2's place is off the screen: x becomes 1280 −
        // 320 = 960 and y becomes 0. Camera 3's record has width 0, so its player opens at the
        // first place, (40, 10) at 640 × 480.
        const QStringList records = {R"({"x": 40, "y": 10, "w": 640, "h": 480})",
                                     R"({"x": 1500, "y": -300, "w": 320, "h": 240})",
                                     R"({"x": 100, "y": 100, "w": 0, "h": 480})"};
        for (int id = 1; id <= 3; ++id) {
            CameraChanges changes;
            changes.player_settings = records[id - 1];
            store->update_camera(id, changes);
        }
        // The main window fits to x = 1280 − 212 = 1068 and y = 0. Camera 1 is listed twice.
        store->save_app_settings(R"({"x": 3000, "y": -50, "w": 212, "h": 700, "active_players": [1, 2, 3, 1]})");
        // Drops the test's handle on the database before the program opens it.
        store.reset();

        QProcess program;
        program.setProcessEnvironment(xvfb.program_environment());
        program.start(VELMORA_BINARY, QStringList());
        QVERIFY(program.waitForStarted());
        const QString main = xvfb.wait_for_window("Quorvane IP Camera Controller", 30000, &program);
        QStringList players;
        for (int id = 1; id <= 3; ++id)
            players << xvfb.wait_for_window(QString("^Cam %1$").arg(id), 30000, &program);
        // An empty id means that window never appeared; the report of the program's state becomes
        // the failure message.
        if (main.isEmpty() || players.contains(QString()))
            QFAIL(Xvfb::report(program).constData());
        // Camera 1 is listed twice but has one visible window.
        QCOMPARE(xvfb.run("xdotool", {"search", "--onlyvisible", "--name", "^Cam 1$"}).split('\n').size(), 1);

        auto place = [&](const QString &window) { return xvfb.run("xdotool", {"getwindowgeometry", window}); };
        const QString main_at = place(main), first = place(players[0]), second = place(players[1]),
                      third = place(players[2]);
        QVERIFY2(main_at.contains("Position: 1068,0") && main_at.contains("212x700"), qPrintable(main_at));
        QVERIFY2(first.contains("Position: 40,10") && first.contains("640x480"), qPrintable(first));
        QVERIFY2(second.contains("Position: 960,0") && second.contains("320x240"), qPrintable(second));
        QVERIFY2(third.contains("Position: 40,10") && third.contains("640x480"), qPrintable(third));

        // Quits by the keyboard: Alt+F opens the File menu, and the 300 ms wait lets it open
        // before E picks Exit.
        xvfb.run("xdotool", {"windowfocus", "--sync", main});
        xvfb.run("xdotool", {"key", "alt+f"});
        QTest::qWait(300);
        xvfb.run("xdotool", {"key", "e"});
        QVERIFY(program.waitForFinished(20000));
        // Reopens the database after the program has quit, to read what it wrote.
        Store after(home->db_path());
        const QString saved = after.load_app_settings().value_or(QString());
        QVERIFY2(saved.endsWith(R"("active_players": [1, 2, 3]})"), qPrintable(saved));
        // Camera 1's player was not moved, so its record comes back exactly as stored.
        QCOMPARE(after.camera_by_id(1)->player_settings, records[0]);
    }

    // The real program: the players of the record come back on screen, and with the
    // camera's stream once the camera is up, though it came up after the program (a studio
    // powered up at once: cameras boot slower than computers). File, Exit writes the record
    // again.
    void program_brings_back_its_players()
    {
        Xvfb xvfb;
        QVERIFY2(xvfb.running(), "Xvfb did not start");
        // One port serves all three cameras. Nothing listens on it until the server below starts,
        // so the players open with no stream.
        const int rtsp_port = free_tcp_port();
        add_cameras(3, rtsp_port);
        // Camera 1's player has a place of its own, so that both pictures can be seen.
        CameraChanges beside;
        beside.player_settings = R"({"x": 680, "y": 500, "w": 560, "h": 420})";
        store->update_camera(1, beside);
        // The width of 500 is brought down to 212 by the size limits, as checked further down.
        store->save_app_settings(R"({"x": 20, "y": 30, "w": 500, "h": 700, "active_players": [3, 1]})");
        QVERIFY(wait_passwords_idle(*store));
        store.reset();
        {
            // The program keeps its passwords under its own service name.
            Store program_store(home->db_path());
            for (int id = 1; id <= 3; ++id)
                QCOMPARE(write_password(program_store, id, "s3cret/pw"), std::optional<bool>(true));
        }

        QProcess program;
        program.setProcessEnvironment(xvfb.program_environment());
        program.start(VELMORA_BINARY, QStringList());
        QVERIFY(program.waitForStarted());

        const QString main = xvfb.wait_for_window("Quorvane IP Camera Controller", 30000, &program);
        const QString third = xvfb.wait_for_window("^Cam 3$", 30000, &program);
        const QString first = xvfb.wait_for_window("^Cam 1$", 30000, &program);
        if (main.isEmpty() || third.isEmpty() || first.isEmpty())
            QFAIL(Xvfb::report(program).constData());
        // The test takes a lower X window id to mean a window made earlier.
        QVERIFY2(third.toULongLong() < first.toULongLong(), "camera 3's player opens first");
        // No player may open for camera 2; a short wait is enough for this check.
        QVERIFY(xvfb.wait_for_window("^Cam 2$", 500).isEmpty());
        QVERIFY(xvfb.run("xdotool", {"getwindowgeometry", main}).contains("212x700"));
        // Never closed before, so it opens at the first place.
        const QString placed = xvfb.run("xdotool", {"getwindowgeometry", third});
        // Camera 3 has no place of its own, so it opens at the first place.
        QVERIFY2(placed.contains("Position: 40,10") && placed.contains("640x480"), qPrintable(placed));

        // The camera comes up: the 640 x 360 stream fills each window's width.
        RtspServer server("admin", "s3cret/pw", RtspServer::Stream{}, RtspServer::Auth::Both, rtsp_port);
        QVERIFY(server.is_listening());
        // A 640 × 360 stream scaled to the window's width. In the 640 × 480 window it is 360 high
        // at y = (480 − 360) / 2 = 60. In the 560 × 420 window it is 560 × 360 / 640 = 315 high at
        // y = (420 − 315) / 2 = 52.
        const QList<std::pair<QString, QRect>> pictures{{third, QRect(0, 60, 640, 360)},
                                                        {first, QRect(0, 52, 560, 315)}};
        for (const auto &[player, area] : pictures)
            QVERIFY2(QTest::qWaitFor([&] { return RtspServer::shows_test_picture(xvfb.picture(player), area); }, 40000),
                     qPrintable(player));
        const QString shot = QDir::currentPath() + "/players_restored.png";
        // Saved for a person to look at; nothing checks it.
        xvfb.run("import", {"-window", "root", shot});

        xvfb.run("xdotool", {"windowfocus", "--sync", main});
        xvfb.run("xdotool", {"key", "alt+f"});
        QTest::qWait(300);
        xvfb.run("xdotool", {"key", "e"});
        QVERIFY(program.waitForFinished(20000));
        const QByteArray err = program.readAllStandardError();
        // On failure, shows the last 6000 bytes of the error output.
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, err.right(6000).constData());
        // The camera password must not appear in the program's error output.
        QVERIFY2(!err.contains("s3cret"), err.constData());

        Store after(home->db_path(), test_credential_service());
        const QString saved = after.load_app_settings().value_or(QString());
        // Any integer x and y pass. The size must be 212 × 700 after the limits, and the players
        // must be 3 then 1.
        QVERIFY2(QRegularExpression(R"(^\{"x": -?\d+, "y": -?\d+, "w": 212, "h": 700, "active_players": \[3, 1\]\}$)")
                     .match(saved)
                     .hasMatch(),
                 qPrintable(saved));
    }
};

// QTEST_MAIN builds a full application, which the widgets made in this process need, and runs
// every private slot as a test.
QTEST_MAIN(TestWindowState)
#include "test_window_state.moc"
