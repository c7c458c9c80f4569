// The real program: started as a user starts it, with HOME in a temporary folder and,
// where it shows a window, on a private Xvfb display.

#include "models.h"
#include "support/fake_camera.h"
#include "support/hostile_rtsp.h"
#include "support/passwords.h"
#include "support/process_memory.h"
#include "support/program.h"
#include "support/rtsp_server.h"
#include "support/xvfb.h"
#include "video/frame_codec.h"
#include "process/single_instance.h"
#include "utils/video_thread.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>

namespace {
QByteArray file_hash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}
}  // namespace

// The files a running program has mapped: its libraries among them (Linux).
QByteArray mapped_files(const QProcess &program)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

Q_DECLARE_METATYPE(HostileRtspServer::Kind)

class TestProgram : public QObject {
    Q_OBJECT

private slots:
    void command_line_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("version") << QStringList{"--version"} << 0 << QString("velmora " VELMORA_VERSION "\n") << QString();
        QTest::newRow("help") << QStringList{"--help"} << 0 << QString("--database <path>") << QString();
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << QString() << QString("frobnicate");
        QTest::newRow("stray argument") << QStringList{"cameras.db"} << 2 << QString() << QString("cameras.db");
        QTest::newRow("database without path") << QStringList{"--database"} << 2 << QString() << QString("database");
    }

    // Answered without a window and without touching any database.
    void command_line()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir home;
        QProcess program;
        program.setProcessEnvironment(headless_env(home.path()));
        program.start(VELMORA_BINARY, args);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), status);
        const QString got_out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString got_err = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(got_out.contains(out), qPrintable(got_out));
        QVERIFY2(got_err.contains(err), qPrintable(got_err));
        QVERIFY(!QFileInfo::exists(home.path() + "/Documents"));
    }

    // --database: any path, with the same rules as the default one; Documents is left alone.
    void database_option_uses_that_file()
    {
        QTemporaryDir home, elsewhere;
        const QString db = elsewhere.path() + "/demo.db";
        QProcess program;
        program.setProcessEnvironment(headless_env(home.path()));
        program.start(VELMORA_BINARY, {"--database", db});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(db), 10000);
        program.kill();
        program.waitForFinished(5000);
        QVERIFY(!QFileInfo::exists(home.path() + "/Documents"));
        QVERIFY(Store(db).all_cameras().isEmpty());

        // Not a database: refused, named, left alone.
        QFile notes(elsewhere.path() + "/notes.db");
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("shopping list\n");
        notes.close();
        const QByteArray before = file_hash(notes.fileName());
        QProcess refused;
        refused.setProcessEnvironment(headless_env(home.path()));
        refused.start(VELMORA_BINARY, {"--database", notes.fileName()});
        QVERIFY(refused.waitForFinished(20000));
        QCOMPARE(refused.exitCode(), 1);
        QVERIFY(QString::fromLocal8Bit(refused.readAllStandardError()).contains(notes.fileName()));
        QCOMPARE(file_hash(notes.fileName()), before);
    }

    void ending_by_signal_keeps_the_window_state_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    // Ended from outside, the program closes as File > Exit does: the window state and
    // every open player's place are written, and it exits with status 0.
    void ending_by_signal_keeps_the_window_state()
    {
        QFETCH(int, signal_number);
        Xvfb xvfb;
        QVERIFY2(xvfb.running(), "Xvfb did not start");
        QTemporaryDir home;
        QDir(home.path()).mkpath("Documents");
        const QString db = home.path() + "/Documents/velmora.db";
        seed_camera(db, "Nave", 9, R"({"x": 300, "y": 200, "w": 320, "h": 240})");
        Store(db).save_app_settings(R"({"x": 20, "y": 30, "w": 212, "h": 700, "active_players": [1]})");

        QProcess program;
        if (start_on(xvfb, program, home.path()).isEmpty() || xvfb.wait_for_window("^Nave$", 30000, &program).isEmpty())
            QFAIL(Xvfb::report(program).constData());
        // Forget what is stored, so that only the program's own close can write it back.
        {
            Store store(db);
            store.save_app_settings("{}");
            CameraChanges changes;
            changes.player_settings = QString();
            store.update_camera(1, changes);
        }
        ::kill(pid_t(program.processId()), signal_number);
        QVERIFY(program.waitForFinished(15000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        Store after(db);
        const QString state = after.load_app_settings().value_or(QString());
        QVERIFY2(state.startsWith(R"({"x": 20, "y": 30, "w": 212, "h": 700, "active_players": [1]})"), qPrintable(state));
        QCOMPARE(after.camera_by_id(1)->player_settings, QString(R"({"x": 300, "y": 200, "w": 320, "h": 240})"));
    }

    // A second start on the same database hands over to the running controller and ends;
    // a lock left by a killed controller does not keep the next one from starting.
    void second_start_hands_over_and_a_stale_lock_does_not_block()
    {
        Xvfb xvfb;
        QVERIFY2(xvfb.running(), "Xvfb did not start");
        QTemporaryDir home;
        FakeCamera camera;
        QDir(home.path()).mkpath("Documents");
        seed_camera(home.path() + "/Documents/velmora.db", "Choir", camera.port());

        QProcess first;
        if (start_on(xvfb, first, home.path()).isEmpty())
            QFAIL(Xvfb::report(first).constData());

        QProcess second;
        QProcessEnvironment env = xvfb.program_environment();
        env.insert("HOME", home.path());
        second.setProcessEnvironment(env);
        second.start(VELMORA_BINARY, QStringList());
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(QString::fromLocal8Bit(second.readAllStandardOutput()).contains("already running"),
                 second.readAllStandardError().constData());
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(xvfb.run("xdotool", {"search", "--onlyvisible", "--name", "Quorvane"}).split('\n').size(), 1);
        // The lock is the owner's alone, and the socket lives where no other user can reach.
        const QString db = home.path() + "/Documents/velmora.db";
        struct stat lock {};
        QCOMPARE(::stat(QFile::encodeName(db + ".lock").constData(), &lock), 0);
        QCOMPARE(lock.st_mode & 0777, mode_t(0600));
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        QVERIFY2(SingleInstance::server_name(db).startsWith(runtime + "/"), qPrintable(SingleInstance::server_name(db)));
        QVERIFY(QFileInfo::exists(SingleInstance::server_name(db)));

        first.kill();
        first.waitForFinished(5000);
        QVERIFY(QFile::exists(home.path() + "/Documents/velmora.db.lock"));
        QProcess third;
        if (start_on(xvfb, third, home.path()).isEmpty())
            QFAIL(Xvfb::report(third).constData());
        third.terminate();
        QVERIFY(third.waitForFinished(15000));
        QCOMPARE(third.exitCode(), 0);
    }

    void a_start_without_an_answer_does_not_run_data()
    {
        QTest::addColumn<bool>("taken");
        QTest::newRow("the socket removed") << false;
        QTest::newRow("its name taken by a process that never answers") << true;
    }

    // A start that finds the database's lock held and gets no controller's answer on the
    // socket says so and ends: it never runs beside the first on the same database, and it
    // never takes a connection alone for a handover.
    void a_start_without_an_answer_does_not_run()
    {
        QFETCH(bool, taken);
        Xvfb xvfb;
        QVERIFY2(xvfb.running(), "Xvfb did not start");
        QTemporaryDir home;
        QDir(home.path()).mkpath("Documents");
        const QString db = home.path() + "/Documents/velmora.db";
        seed_camera(db, "Choir", 9);
        QProcess first;
        if (start_on(xvfb, first, home.path()).isEmpty())
            QFAIL(Xvfb::report(first).constData());

        const QString socket = SingleInstance::server_name(db);
        QVERIFY(QFile::remove(socket));
        QLocalServer squatter;
        if (taken)
            QVERIFY(squatter.listen(socket));

        QProcess second;
        QProcessEnvironment env = xvfb.program_environment();
        env.insert("HOME", home.path());
        second.setProcessEnvironment(env);
        second.start(VELMORA_BINARY, QStringList());
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(second.readAllStandardError());
        QVERIFY2(err.contains("not started: the database is in use by another controller (process "
                              + QString::number(first.processId()))
                     && err.contains("which did not answer"),
                 qPrintable(err));
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(xvfb.run("xdotool", {"search", "--onlyvisible", "--name", "Quorvane"}).split('\n').size(), 1);
        first.terminate();
        QVERIFY(first.waitForFinished(15000));
    }

    // Players on cameras that fail in each way a stream can keep a worker waiting: one that
    // accepts and never answers (the worker is in its open), one that went silent mid-stream
    // with its connection open (the worker waits for its read time-out), and a 4K stream (the
    // worker is busy decoding). Ending the program waits for none of those time-outs.
    void ending_never_waits_for_a_broken_stream()
    {
        Xvfb xvfb;
        QVERIFY2(xvfb.running(), "Xvfb did not start");
        QTemporaryDir home;
        QDir(home.path()).mkpath("Documents");
        const QString db = home.path() + "/Documents/velmora.db";
        // Cameras that let anyone watch: nothing of this test goes through the credential store.
        RtspServer::Stream small;
        small.width = 320;
        small.height = 180;
        RtspServer frozen(QString(), QString(), small, RtspServer::Auth::None);
        RtspServer::Stream big;
        big.width = 3840;
        big.height = 2160;
        big.fps = 10;
        RtspServer four_k(QString(), QString(), big, RtspServer::Auth::None);
        SilentPort silent;
        QVERIFY(frozen.is_listening() && four_k.is_listening());
        seed_camera(db, "Silent", 9, R"({"x": 240, "y": 10, "w": 320, "h": 180})", silent.port());
        seed_camera(db, "Frozen", 9, R"({"x": 240, "y": 220, "w": 320, "h": 180})", frozen.port());
        seed_camera(db, "Big", 9, R"({"x": 240, "y": 430, "w": 320, "h": 180})", four_k.port());
        Store(db).save_app_settings(R"({"x": 10, "y": 10, "w": 212, "h": 700, "active_players": [1, 2, 3]})");

        QProcess program;
        if (start_on(xvfb, program, home.path()).isEmpty())
            QFAIL(Xvfb::report(program).constData());
        QStringList windows;
        for (const char *name : {"^Silent$", "^Frozen$", "^Big$"}) {
            windows << xvfb.wait_for_window(name, 30000, &program);
            if (windows.last().isEmpty())
                QFAIL(Xvfb::report(program).constData());
        }
        // The streams that play are playing: each 16:9 picture fills its 320 x 180 window.
        for (const QString &playing : windows.mid(1))
            QVERIFY(QTest::qWaitFor(
                [&] { return RtspServer::shows_test_picture(xvfb.picture(playing), QRect(0, 0, 320, 180)); }, 30000));
        QVERIFY(mapped_files(program).contains("velmora-video"));
        frozen.freeze();
        QTest::qWait(500);

        QElapsedTimer ending;
        ending.start();
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(15000));
        qInfo("ended %lld ms after SIGTERM", ending.elapsed());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(ending.elapsed() < VideoThread::open_timeout_ms, qPrintable(QString::number(ending.elapsed())));
    }

    // A camera that means harm (support/hostile_rtsp.h), with the real program's player on
    // it: a 2 GB session description, a header line without end, a connection that never
    // speaks. The program cuts it off, again at each try, stays small, and ends at once
    // when it is told to, whatever its player waits on.
    void a_hostile_camera_costs_the_program_nothing_data()
    {
        QTest::addColumn<HostileRtspServer::Kind>("kind");
        QTest::newRow("2 GB description") << HostileRtspServer::Kind::HugeDescription;
        QTest::newRow("endless header line") << HostileRtspServer::Kind::EndlessHeader;
        QTest::newRow("silent") << HostileRtspServer::Kind::Silent;
    }
    void a_hostile_camera_costs_the_program_nothing()
    {
        QFETCH(HostileRtspServer::Kind, kind);
        Xvfb xvfb;
        QVERIFY2(xvfb.running(), "Xvfb did not start");
        HostileRtspServer peer(kind);
        QVERIFY(peer.is_listening());
        QTemporaryDir home;
        QDir(home.path()).mkpath("Documents");
        const QString db = home.path() + "/Documents/velmora.db";
        seed_camera(db, "Hostile", 9, R"({"x": 240, "y": 10, "w": 320, "h": 180})", peer.port());
        Store(db).save_app_settings(R"({"x": 10, "y": 10, "w": 212, "h": 700, "active_players": [1]})");

        QProcess program;
        if (start_on(xvfb, program, home.path()).isEmpty() || xvfb.wait_for_window("^Hostile$", 30000, &program).isEmpty())
            QFAIL(Xvfb::report(program).constData());
        const qint64 pid = program.processId();
        // Cut off, and cut off again at the next try; the silent one is waited on at the
        // end, with its connection open.
        if (kind == HostileRtspServer::Kind::Silent)
            QTRY_COMPARE_WITH_TIMEOUT(peer.open_now(), 1, 30000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(peer.closed_by_client() >= 2, 30000);
        const double peak_mb = peak_resident_mb(pid);

        QElapsedTimer ending;
        ending.start();
        ::kill(pid_t(pid), SIGTERM);
        QVERIFY(program.waitForFinished(15000));
        qInfo("at most %.0f MB resident; the peer sent %lld bytes; ended %lld ms after SIGTERM", peak_mb,
              peer.bytes_sent(), ending.elapsed());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // Far below any time-out of the program's or the peer's: bench_hostile measures how far.
        QVERIFY2(ending.elapsed() < VideoThread::open_timeout_ms, qPrintable(QString::number(ending.elapsed())));
#ifndef __SANITIZE_ADDRESS__
        // AddressSanitizer's shadow memory and quarantine make its figures another matter.
        QVERIFY2(peak_mb > 0 && peak_mb < 300, qPrintable(QString::number(peak_mb)));
#endif
        QCOMPARE(peer.open_now(), 0);
    }

    void refuses_a_file_that_is_not_a_database_and_leaves_it_alone_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text") << QByteArray("these are my notes, not a database\n");
        QByteArray noise(4096, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        QTest::newRow("noise") << noise;
    }

    void refuses_a_file_that_is_not_a_database_and_leaves_it_alone()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir home;
        QDir(home.path()).mkpath("Documents");
        const QString db = home.path() + "/Documents/velmora.db";
        QFile file(db);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        const QByteArray before = file_hash(db);

        QProcess program;
        program.setProcessEnvironment(headless_env(home.path()));
        program.start(VELMORA_BINARY, QStringList());
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(err.contains(db), qPrintable(err));
        QCOMPARE(err.trimmed().count('\n'), 0);  // one line
        QCOMPARE(file_hash(db), before);
        QCOMPARE(QDir(home.path() + "/Documents").entryList(QDir::Files), QStringList{"velmora.db"});
    }

    // A first start on a fresh account: Documents is made, the store created, the window
    // shown; once it has the focus the first camera is reset and the keys drive it.
    void starts_shows_the_window_and_drives_the_first_camera()
    {
        Xvfb xvfb;
        QVERIFY2(xvfb.running(), "Xvfb did not start");
        QTemporaryDir home;
        FakeCamera camera;

        // Seed the store the way a previous run would have left it.
        QDir(home.path()).mkpath("Documents");
        {
            Store store(home.path() + "/Documents/velmora.db", test_credential_service());
            Camera cam;
            cam.name = "Lectern";
            cam.ip_address = "127.0.0.1";
            cam.visca_port = QString::number(camera.port());
            cam.rtsp_port = QString("554");
            Preset preset;
            preset.camera_id = store.add_camera(cam);
            preset.name = "Pulpit";
            preset.number = 1;
            // The list shows its thumbnail at start.
            Frame picture(360, 640, pixel::bgr);
            std::memset(picture.row(0), 90, picture.row_bytes() * size_t(picture.rows()));
            preset.img = encode_frame(picture);
            store.add_preset(preset);
        }

        QProcess program;
        QProcessEnvironment env = xvfb.program_environment();
        env.insert("HOME", home.path());
        program.setProcessEnvironment(env);
        program.start(VELMORA_BINARY, QStringList());
        QVERIFY(program.waitForStarted());
        const QString window = xvfb.wait_for_window("Quorvane IP Camera Controller v1.1 beta", 30000, &program);
        if (window.isEmpty())
            QFAIL(Xvfb::report(program).constData());

        // No window manager here: give the window the keyboard focus directly.
        xvfb.run("xdotool", {"windowfocus", "--sync", window});
        QVERIFY(camera.wait_for(2, 15000));
        QCOMPARE(camera.payloads().last(), QByteArray::fromHex("020000010000000101"));
        camera.clear();
        xvfb.run("xdotool", {"key", "Left"});
        QVERIFY(camera.wait_for(2, 15000));
        QCOMPARE(camera.payloads().mid(0, 2),
                 (QList<QByteArray>{QByteArray::fromHex("8101060110100103ff"),
                                    QByteArray::fromHex("8101060110100303ff")}));

        const QString shot = QDir::currentPath() + "/main_window.png";
        xvfb.run("import", {"-window", "root", shot});
        QVERIFY(QFile::exists(shot));

        // No player is open: the video machinery, OpenCV with it, is not loaded.
        const QByteArray maps = mapped_files(program);
        QVERIFY(!maps.isEmpty());
        QVERIFY2(!maps.contains("libgstreamer-1.0") && !maps.contains("velmora-video")
                     && !maps.contains("libopencv_core"),
                 maps.constData());

        program.terminate();
        program.waitForFinished(5000);
    }

    // The X server's own auto-repeat, as on a desktop: a held arrow key sends one drive
    // while it is held, however often it repeats, and exactly one stop once it is let go.
    // Held three times over, since a stutter shows only now and then.
    void held_key_on_a_real_x_server_drives_without_a_stop_until_released()
    {
        Xvfb xvfb;
        QVERIFY2(xvfb.running(), "Xvfb did not start");
        xvfb.run("xset", {"r", "on"});
        QVERIFY2(xvfb.run("xset", {"q"}).contains(QRegularExpression("auto repeat:\\s+on")), "no auto-repeat");
        QTemporaryDir home;
        FakeCamera camera;
        QDir(home.path()).mkpath("Documents");
        seed_camera(home.path() + "/Documents/velmora.db", "Pulpit", camera.port());

        QProcess program;
        const QString window = start_on(xvfb, program, home.path());
        if (window.isEmpty())
            QFAIL(Xvfb::report(program).constData());
        xvfb.run("xdotool", {"windowfocus", "--sync", window});
        QVERIFY(camera.wait_for(2, 15000));  // the camera became active
        camera.settle();

        const QByteArray left = QByteArray::fromHex("8101060110100103ff");
        const QByteArray stop = QByteArray::fromHex("8101060110100303ff");
        for (int round = 0; round < 3; ++round) {
            camera.clear();
            xvfb.run("xdotool", {"keydown", "Left"});
            QTest::qWait(1500);  // past the server's repeat delay: a stream of repeats
            const QList<QByteArray> held = camera.payloads();
            xvfb.run("xdotool", {"keyup", "Left"});
            QVERIFY(camera.wait_for(held.size() + 1, 5000));
            camera.settle(300);
            const QList<QByteArray> got = camera.payloads();

            QCOMPARE(held, QList<QByteArray>{left});
            QCOMPARE(got, (QList<QByteArray>{left, stop}));
        }

        program.terminate();
        program.waitForFinished(5000);
    }

    void creates_documents_and_the_store_on_a_fresh_account()
    {
        QTemporaryDir home;
        QProcess program;
        program.setProcessEnvironment(headless_env(home.path()));
        program.start(VELMORA_BINARY, QStringList());
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.path() + "/Documents/velmora.db"), 10000);
        QCOMPARE(QFile::permissions(home.path() + "/Documents") & QFileDevice::ReadOther,
                 QFileDevice::Permissions());
        program.kill();
        program.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "test_program.moc"
