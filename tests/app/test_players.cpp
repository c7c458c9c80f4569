// Player windows opened from the camera list, against a real RTSP server on 127.0.0.1.

#include "forms/camera_items.h"
#include "forms/player_dlg.h"
#include "forms/velmora_dlg.h"
#include "models.h"
#include "support/app_rig.h"
#include "support/passwords.h"
#include "store/sqlite_probe.h"
#include "support/rtsp_server.h"
#include "store/credentials.h"
#include "store/state_records.h"
#include "widgets/joistic.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QWindow>
#include <QStandardItemModel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
const QString user = "admin";
const QString password = "p@ss:w/rd";  // every character that would break a raw address
const QString logo = ":/logo/TARNWICK_logo_tagline (R)(TM).png";
}  // namespace

class TestPlayers : public AppRig {
    Q_OBJECT

private:

    int add_camera(const QString &name, int rtsp_port, const QString &player_settings = QString())
    {
        Camera camera;
        camera.name = name;
        camera.ip_address = "127.0.0.1";
        camera.visca_port = cam_a->port();
        camera.rtsp_port = rtsp_port;
        camera.user_name = user;
        const int id = store->add_camera(camera);
        store->set_camera_password(id, password);
        if (!player_settings.isEmpty()) {
            CameraChanges changes;
            changes.player_settings = player_settings;
            store->update_camera(id, changes);
        }
        return id;
    }

    static QStandardItem *item_of(VelmoraDlg &w, int id) { return find_camera_item(w.model(), id); }

    // Where a window set to `set` ends up: the offscreen platform draws a frame around
    // windows and moves the client area inside it.
    static QRect placed(const QRect &set, QWidget *window)
    {
        const QMargins m = window->windowHandle()->frameMargins();
        return set.translated(m.left(), m.top());
    }

private slots:
    void init()
    {
        set_up();
    }

    void cleanup()
    {
        tear_down();
    }

    // Only a Windows build moves the stored client area by that platform's frame; X11 and
    // Wayland put it back where it was, so a player never creeps from one opening to the next.
    void restore_rule_moves_the_stored_point_only_on_windows()
    {
        const QRect stored(100, 200, 800, 450);
        QCOMPARE(VideoPlayer::restored_geometry(stored, false, "win"), QRect(96, 173, 800, 450));
        QCOMPARE(VideoPlayer::restored_geometry(stored, true, "win"), QRect(99, 169, 800, 450));
        QCOMPARE(VideoPlayer::restored_geometry(stored, false, "other"), stored);
    }

    void ticking_opens_and_unticking_closes_with_one_record()
    {
        const int id = add_camera("Altar", free_tcp_port());
        VelmoraDlg w(*store);
        w.show();
        item_of(w, id)->setCheckState(Qt::Checked);
        QCOMPARE(int(w.players().size()), 1);
        QPointer<VideoPlayer> player = w.player(id);
        QVERIFY(player && player->isVisible());
        QCOMPARE(player->windowTitle(), QString("Altar"));
        QCOMPARE(player->geometry(), placed(QRect(40, 10, 640, 480), player));
        QCOMPARE(player->display->pixmap(Qt::ReturnByValue).size(), QSize(500, 300));
        QVERIFY(!player->display->hasScaledContents());

        QSignalSpy closed(player.data(), &VideoPlayer::player_close);
        item_of(w, id)->setCheckState(Qt::Unchecked);
        QVERIFY(!player || !player->isVisible());
        QCOMPARE(closed.count(), 1);
        QVERIFY(w.players().empty());
        const QRect at = placed(QRect(40, 10, 640, 480), w.window());
        QCOMPARE(store->camera_by_id(id)->player_settings, state_records::player_state_record(at));
        // A closed player goes once its worker has ended.
        QTRY_VERIFY_WITH_TIMEOUT(player.isNull(), 15000);
    }

    void closing_by_title_bar_unticks_and_reopening_uses_the_record()
    {
        const int id = add_camera("Altar", free_tcp_port(), R"({"x": 100, "y": 80, "w": 600, "h": 450})");
        VelmoraDlg w(*store);
        w.show();
        item_of(w, id)->setCheckState(Qt::Checked);
        QPointer<VideoPlayer> player = w.player(id);
        QVERIFY(player);
        const QRect at = placed(QRect(100, 80, 600, 450), player);
        QCOMPARE(player->geometry(), at);
        QSignalSpy closed(player.data(), &VideoPlayer::player_close);
        player->close();
        QCOMPARE(closed.count(), 1);
        QCOMPARE(item_of(w, id)->checkState(), Qt::Unchecked);
        QVERIFY(w.players().empty());
        QCOMPARE(store->camera_by_id(id)->player_settings, state_records::player_state_record(at));

        item_of(w, id)->setCheckState(Qt::Checked);
        QVERIFY(w.player(id) && w.player(id) != player.data());
        QCOMPARE(w.player(id)->geometry(), placed(at, w.player(id)));
    }

    // Another writer deleted the camera while its window stayed open: closing the window
    // writes nothing, finds no row, and still leaves the registry.
    void closing_the_player_of_a_vanished_camera()
    {
        const int id = add_camera("Altar", free_tcp_port());
        VelmoraDlg w(*store);
        w.show();
        item_of(w, id)->setCheckState(Qt::Checked);
        QPointer<VideoPlayer> player = w.player(id);
        w.model()->removeRow(item_of(w, id)->row());
        store->delete_camera(id);
        player->close();
        QVERIFY(w.players().empty());
        QVERIFY(!store->camera_by_id(id));
        QTRY_VERIFY_WITH_TIMEOUT(player.isNull(), 15000);
    }

    void renamed_camera_keeps_the_open_title_and_the_new_name()
    {
        const int id = add_camera("Altar", free_tcp_port());
        VelmoraDlg w(*store);
        w.show();
        item_of(w, id)->setCheckState(Qt::Checked);
        item_of(w, id)->setText("Choir");
        QCOMPARE(w.player(id)->windowTitle(), QString("Altar"));
        w.player(id)->close();
        // The player's record write leaves the name changed meanwhile in place.
        QCOMPARE(store->camera_by_id(id)->name, QString("Choir"));
    }

    void focus_makes_its_camera_active_and_keys_go_to_the_main_window()
    {
        const int first = add_camera("First", free_tcp_port());
        const int second = add_camera("Second", free_tcp_port());
        Q_UNUSED(first);
        VelmoraDlg w(*store);
        w.show();
        item_of(w, second)->setCheckState(Qt::Checked);
        VideoPlayer *player = w.player(second);
        QFocusEvent focus(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(player, &focus);
        QCOMPARE(w.active_cam_id().value_or(-1), second);
        QVERIFY(cam_a->wait_for(2));
        cam_a->settle();
        cam_a->clear();

        QKeyEvent press(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(player, &press);
        QCOMPARE(w.findChild<Joystick *>("frame")->position(), Direction::Up);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(player, &release);
        QTRY_COMPARE(cam_a->commands().size(), 2);
        QCOMPARE(cam_a->commands(), (QList<QByteArray>{QByteArray::fromHex("8101060107070301ff"),
                                                       QByteArray::fromHex("8101060107070303ff")}));
    }

    void minimising_hides_players_and_restoring_shows_them()
    {
        const int id = add_camera("Altar", free_tcp_port());
        VelmoraDlg w(*store);
        w.show();
        item_of(w, id)->setCheckState(Qt::Checked);
        w.setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(!w.player(id)->isVisible());
        w.setWindowState(Qt::WindowNoState);
        QTRY_VERIFY(w.player(id)->isVisible());
    }

    // The worker starts when the password has come from the credential store; a player
    // closed before that starts none and goes at once. The camera's RTSP port is a plain
    // listening socket here, which sees whether a worker ever connected.
    void worker_starts_once_the_password_arrived_data()
    {
        QTest::addColumn<bool>("closed_early");
        QTest::newRow("left open") << false;
        QTest::newRow("closed before the password came") << true;
    }

    void worker_starts_once_the_password_arrived()
    {
        QFETCH(bool, closed_early);
        QTcpServer rtsp;
        QVERIFY(rtsp.listen(QHostAddress::LocalHost));
        const int id = add_camera("Altar", rtsp.serverPort());
        VelmoraDlg w(*store);
        w.show();
        QVERIFY(wait_passwords_idle(*store));
        // Requests run one at a time: these writes keep the player's read waiting a while.
        for (int other = 100; other < 106; ++other)
            store->set_camera_password(other, "x");

        item_of(w, id)->setCheckState(Qt::Checked);
        QPointer<VideoPlayer> player = w.player(id);
        QVERIFY(player && player->isVisible());
        QCOMPARE(player->display->pixmap(Qt::ReturnByValue).size(), QSize(500, 300));
        QVERIFY(store->passwords_busy());
        if (closed_early) {
            player->close();
            QVERIFY(w.players().empty());
            QCOMPARE(item_of(w, id)->checkState(), Qt::Unchecked);
            QVERIFY(!store->camera_by_id(id)->player_settings.isEmpty());
            QTRY_VERIFY(player.isNull());
        }
        QVERIFY(wait_passwords_idle(*store));
        QCOMPARE(rtsp.waitForNewConnection(closed_early ? 500 : 15000), !closed_early);
        // A camera that hangs up: the worker's open fails at once instead of waiting out
        // its time-out when the window goes.
        delete rtsp.nextPendingConnection();
        rtsp.close();
    }

    void reconnect_delay_doubles_up_to_thirty_seconds()
    {
        QList<int> delays;
        for (int attempt = 0; attempt < 8; ++attempt)
            delays << VideoPlayer::reconnect_delay_s(attempt);
        QCOMPARE(delays, (QList<int>{1, 2, 4, 8, 16, 30, 30, 30}));
        QCOMPARE(VideoPlayer::reconnect_delay_s(1000), 30);
    }

    void status_line_tells_why_there_is_no_picture_data()
    {
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QString>("shown");
        // A refused password is not tried again: its line has no countdown.
        QTest::newRow("wrong password") << "server" << "Wrong user name or password";
        QTest::newRow("closed port") << "closed" << "Camera not reachable\nReconnecting in ";
        // Accepts and never answers: the player says it is connecting until the open gives up.
        QTest::newRow("silent port") << "silent" << "Camera not reachable\nReconnecting in ";
    }
    void status_line_tells_why_there_is_no_picture()
    {
        QFETCH(QString, camera);
        QFETCH(QString, shown);
        RtspServer server(user, "another password");
        QVERIFY(server.is_listening());
        SilentPort silent;
        const int port = camera == "server" ? server.port() : camera == "silent" ? silent.port() : free_tcp_port();
        const int id = add_camera("Nave", port);
        VelmoraDlg w(*store);
        w.show();
        item_of(w, id)->setCheckState(Qt::Checked);
        QPointer<VideoPlayer> player = w.player(id);
        QVERIFY(player);
        if (camera == "silent")
            QTRY_COMPARE_WITH_TIMEOUT(player->status_line->text(), QString::fromUtf8("Connecting\u2026"), 10000);
        // The line is written whole when the stream ends, countdown and all: a line that
        // shows the reason alone was not retried.
        QTRY_VERIFY_WITH_TIMEOUT(player->status_line->text().startsWith(shown.section('\n', 0, 0)), 20000);
        if (shown.contains('\n'))
            QVERIFY2(player->status_line->text().startsWith(shown), qPrintable(player->status_line->text()));
        else
            QCOMPARE(player->status_line->text(), shown);
        QVERIFY(player->status_line->isVisible());
        // The logo stays under the line.
        QCOMPARE(player->display->pixmap(Qt::ReturnByValue).size(), QSize(500, 300));
        player->close();
        QTRY_VERIFY_WITH_TIMEOUT(player.isNull(), 5000);
    }

    // A studio powered up at once: the controller is up before the camera. Its player says
    // so and keeps trying, and the picture comes by itself once the camera serves it.
    void a_camera_that_comes_up_later_shows_its_picture()
    {
        const int port = free_tcp_port();
        const int id = add_camera("Pulpit", port);
        VelmoraDlg w(*store);
        w.show();
        item_of(w, id)->setCheckState(Qt::Checked);
        QPointer<VideoPlayer> player = w.player(id);
        QTRY_VERIFY_WITH_TIMEOUT(player->status_line->text().startsWith("Camera not reachable\nReconnecting in "),
                                 20000);

        RtspServer server(user, password, RtspServer::Stream{}, RtspServer::Auth::Both, port);
        QVERIFY(server.is_listening());
        QTRY_COMPARE_WITH_TIMEOUT(player->display->pixmap(Qt::ReturnByValue).size(), QSize(640, 360), 30000);
        QVERIFY(player->status_line->isHidden());
    }

    void a_stream_that_played_comes_back()
    {
        std::unique_ptr<RtspServer> server = std::make_unique<RtspServer>(user, password);
        QVERIFY(server->is_listening());
        const int port = server->port();
        const int id = add_camera("Choir", port);
        VelmoraDlg w(*store);
        w.show();
        item_of(w, id)->setCheckState(Qt::Checked);
        QPointer<VideoPlayer> player = w.player(id);
        QTRY_COMPARE_WITH_TIMEOUT(player->display->pixmap(Qt::ReturnByValue).size(), QSize(640, 360), 20000);
        QVERIFY(player->status_line->isHidden());

        // The camera reboots: the stream ends, the first retry finds nobody, the pause doubles.
        server->kill();
        QTRY_VERIFY_WITH_TIMEOUT(player->status_line->text().startsWith("Stream ended\nReconnecting in "), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(player->status_line->text(), QString("Camera not reachable\nReconnecting in 2 s"),
                                  15000);
        // The last picture stays under the line.
        QCOMPARE(player->display->pixmap(Qt::ReturnByValue).size(), QSize(640, 360));
        player->grab().save(QDir::currentPath() + "/player_reconnecting.png");

        server = std::make_unique<RtspServer>(user, password, RtspServer::Stream{}, RtspServer::Auth::Both, port);
        QVERIFY(server->is_listening());
        QTRY_VERIFY_WITH_TIMEOUT(player->status_line->isHidden(), 30000);

        // Closing during a countdown ends everything at once.
        server->kill();
        QTRY_VERIFY_WITH_TIMEOUT(player->status_line->text().contains("Reconnecting in"), 15000);
        player->close();
        QTRY_VERIFY_WITH_TIMEOUT(player.isNull(), 1000);
    }

    // A picture that fills the window is painted alone, without the window's background under
    // it; bars beside a picture that does not (after a resize, in the window's colour) must
    // still be painted, never left to show whatever the window held there before.
    void bars_beside_the_picture_are_painted()
    {
        RtspServer server(user, password);
        QVERIFY(server.is_listening());
        const int id = add_camera("Nave", server.port(), R"({"x": 40, "y": 10, "w": 640, "h": 360})");
        VelmoraDlg w(*store);
        w.show();
        item_of(w, id)->setCheckState(Qt::Checked);
        VideoPlayer *player = w.player(id);
        QCOMPARE(player->size(), QSize(640, 360));
        QTRY_COMPARE_WITH_TIMEOUT(player->display->pixmap(Qt::ReturnByValue).size(), QSize(640, 360), 20000);
        const QImage picture = player->display->pixmap(Qt::ReturnByValue).toImage();
        const QImage covered = player->grab().toImage().convertToFormat(picture.format());
        QCOMPARE(covered.pixel(320, 180), picture.pixel(320, 180));

        // Wider: the picture keeps its shape at the left, a bar to its right.
        player->resize(800, 360);
        QTRY_COMPARE_WITH_TIMEOUT(player->display->size(), QSize(800, 360), 5000);
        const QRgb background = player->palette().color(QPalette::Window).rgba();
        for (int pass = 0; pass < 2; ++pass) {
            const QImage shot = player->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            for (const QPoint at : {QPoint(700, 20), QPoint(799, 359), QPoint(641, 180)})
                QVERIFY2(shot.pixel(at) == background,
                         qPrintable(QStringLiteral("pass %1, (%2, %3): %4").arg(pass).arg(at.x()).arg(at.y())
                                        .arg(shot.pixel(at), 8, 16, QLatin1Char('0'))));
            // Again once a new picture came, drawn for the new window.
            const qint64 shown = player->display->pixmap(Qt::ReturnByValue).cacheKey();
            QTRY_VERIFY_WITH_TIMEOUT(player->display->pixmap(Qt::ReturnByValue).cacheKey() != shown, 10000);
        }
    }

    void plays_the_stream_with_a_password_that_needs_escaping()
    {
        RtspServer server(user, password);
        QVERIFY(server.is_listening());
        const int id = add_camera("Stage", server.port());
        VelmoraDlg w(*store);
        w.show();
        item_of(w, id)->setCheckState(Qt::Checked);
        VideoPlayer *player = w.player(id);
        // The 640 x 360 stream fills the 640 x 480 window's width, keeping its shape.
        QTRY_COMPARE_WITH_TIMEOUT(player->display->pixmap(Qt::ReturnByValue).size(), QSize(640, 360), 20000);
        player->resize(320, 400);
        QTRY_COMPARE_WITH_TIMEOUT(player->display->pixmap(Qt::ReturnByValue).size(), QSize(320, 180), 10000);
        const QString shot = QDir::currentPath() + "/player.png";
        player->grab().save(shot);
    }

    void an_earlier_entry_reaches_the_default_database_only_data()
    {
        QTest::addColumn<bool>("default_place");
        QTest::newRow("the default database") << true;
        QTest::newRow("a database opened from elsewhere") << false;
    }

    // An earlier version kept camera 1's password under "camera/1", whichever database
    // stored it. A database opened from elsewhere, whose camera 1 points at any host, must
    // not send that password there when its player opens at start.
    void an_earlier_entry_reaches_the_default_database_only()
    {
        QFETCH(bool, default_place);
        RtspServer server(user, password);
        QVERIFY(server.is_listening());
        QTemporaryDir elsewhere;
        std::unique_ptr<Store> other;
        if (!default_place)
            other = std::make_unique<Store>(elsewhere.filePath("other.db"), test_credential_service());
        Store &database = default_place ? *store : *other;
        Camera camera;
        camera.name = "Stage";
        camera.ip_address = "127.0.0.1";
        camera.visca_port = cam_a->port();
        camera.rtsp_port = server.port();
        camera.user_name = user;
        QCOMPARE(database.add_camera(camera), 1);
        // The row as an earlier version wrote it, and that version's entry.
        SqliteProbe(database.path()).rows("UPDATE camera SET credential_key = NULL WHERE id = 1");
        Credentials entries(test_credential_service());
        QSignalSpy idle(&entries, &Credentials::idle);
        entries.write(Store::legacy_password_key(1), password);
        QVERIFY(idle.wait(10000));

        {
            VelmoraDlg w(database);
            w.show();
            item_of(w, 1)->setCheckState(Qt::Checked);
            VideoPlayer *player = w.player(1);
            if (default_place)
                QTRY_COMPARE_WITH_TIMEOUT(player->display->pixmap(Qt::ReturnByValue).size(), QSize(640, 360), 20000);
            else
                QTRY_COMPARE_WITH_TIMEOUT(player->status_line->text(), QString("Wrong user name or password"), 20000);
            QVERIFY(wait_passwords_idle(database));
        }
        entries.remove(Store::legacy_password_key(1));
        QVERIFY(idle.wait(10000));
    }
};

QTEST_MAIN(TestPlayers)
#include "test_players.moc"
