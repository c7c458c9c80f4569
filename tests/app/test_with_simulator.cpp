// The real controller under Xvfb against the real camera simulator: the camera moves as
// the keys say and stops on release, a recall brings it back to its stored place, the
// player's picture follows the camera, and the camera list shows whether it answers.

#include "camsim/stamp.h"
#include "models.h"
#include "support/mat_frame.h"
#include "support/xvfb.h"
#include "video/frame_codec.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <optional>

namespace {
QByteArray framed(const QByteArray &payload, quint32 sequence)
{
    QByteArray datagram = QByteArray::fromHex("0100");
    datagram.append(char(payload.size() >> 8)).append(char(payload.size() & 0xFF));
    for (int shift = 24; shift >= 0; shift -= 8)
        datagram.append(char((sequence >> shift) & 0xFF));
    return datagram + payload;
}

// The simulated camera as a second controller would see it: its pan-tilt position.
class Probe {
public:
    explicit Probe(quint16 port) : _port(port) { _socket.bind(QHostAddress(QHostAddress::LocalHost), 0); }

    // Pan in degrees, from the position inquiry (51.2 steps per degree).
    std::optional<double> pan()
    {
        _socket.writeDatagram(framed(QByteArray::fromHex("81090612ff"), ++_sequence),
                              QHostAddress::LocalHost, _port);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 2000) {
            if (!_socket.waitForReadyRead(200))
                continue;
            while (_socket.hasPendingDatagrams()) {
                QByteArray reply = _socket.receiveDatagram().data();
                if (reply.startsWith(QByteArray::fromHex("0111")))
                    reply = reply.mid(8);
                if (reply.size() == 11 && quint8(reply[1]) == 0x50) {
                    int steps = 0;
                    for (int i = 2; i < 6; ++i)
                        steps = (steps << 4) | (reply[i] & 0x0F);
                    return qint16(steps) / 51.2;
                }
            }
        }
        return std::nullopt;
    }

    void send(const QByteArray &payload)
    {
        _socket.writeDatagram(framed(payload, ++_sequence), QHostAddress::LocalHost, _port);
    }

private:
    QUdpSocket _socket;
    quint16 _port;
    quint32 _sequence = 1000;
};

QImage shot(const Xvfb &xvfb, const QString &window, const QString &file)
{
    xvfb.run("import", {"-window", window, file});
    return QImage(file);
}

// What the camera shows now, read from its stream by a viewer of its own: a few frames in,
// past what the encoder had on its way when the viewer joined.
cv::Mat live_picture(const QString &url)
{
    cv::VideoCapture view(url.toStdString(), cv::CAP_FFMPEG,
                          {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, 10000, cv::CAP_PROP_READ_TIMEOUT_MSEC, 5000});
    cv::Mat frame;
    for (int i = 0; i < 5 && view.isOpened(); ++i)
        view.read(frame);
    return frame.clone();
}

// Mean difference of two pictures of one size, over all channels, below the rows that
// carry the time stamp.
double difference(const cv::Mat &a, const cv::Mat &b)
{
    const cv::Rect below(0, 40, a.cols, a.rows - 40);
    const cv::Scalar mean = cv::mean(cv::abs(a(below) - b(below)));
    return (mean[0] + mean[1] + mean[2]) / 3;
}

// How old the picture a player window shows is, in milliseconds, from the time stamp the
// simulator draws in each frame's top rows; huge when it shows no stamped picture.
// Counted from when the screenshot was asked for (the grab itself takes a while on a busy
// machine): a picture made since then counts as new.
double shown_age_ms(const Xvfb &xvfb, const QString &window, const QString &file)
{
    const uint64_t asked = camsim::stamp::now_us();
    const QImage picture = shot(xvfb, window, file).convertToFormat(QImage::Format_RGB888);
    const uint64_t grabbed = camsim::stamp::now_us();
    if (picture.isNull())
        return 1e12;
    const uint64_t made = camsim::stamp::read(picture.constBits(), picture.width(), picture.height(),
                                              size_t(picture.bytesPerLine()), 3);
    // No stamp reads as noise, as often as not a time that has not come yet.
    if (made == 0 || made > grabbed)
        return 1e12;
    return (double(asked) - double(made)) / 1000;
}
// The creation time the simulator stamped into the frame the player shows (--stamp), when
// that frame is live: made within the last 10 s. None for the logo, an empty window or a
// picture that stopped.
std::optional<quint64> live_stamp(const QImage &shot)
{
    if (shot.isNull())
        return std::nullopt;
    const QImage rgb = shot.convertToFormat(QImage::Format_RGB32);
    const quint64 stamp = camsim::stamp::read(rgb.constBits(), rgb.width(), rgb.height(),
                                              std::size_t(rgb.bytesPerLine()), 4);
    const quint64 now = camsim::stamp::now_us();
    if (stamp > now || now - stamp > 10'000'000)
        return std::nullopt;
    return stamp;
}

// The picture below the stamp's rows.
QImage view(const QImage &shot)
{
    const int stamp_rows = camsim::stamp::block_size(shot.width()) + 2;
    return shot.copy(0, stamp_rows, shot.width(), shot.height() - stamp_rows);
}

// The add-preset button's icon as the program draws it, 24 x 24.
QImage add_preset_icon()
{
    QImage icon(24, 24, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QSvgRenderer svg(QStringLiteral(VELMORA_SOURCE_DIR "/src/ui/res/img/i17.svg"));
    QPainter painter(&icon);
    svg.render(&painter);
    return icon;
}

// Clicks the add-preset button (the bookmark under the joystick), found by its icon.
void click_add_preset(const Xvfb &xvfb, const QString &main)
{
    const std::optional<QPoint> button = Xvfb::find_icon(xvfb.picture(main), add_preset_icon());
    QVERIFY2(button, "no add-preset button in the main window");
    xvfb.run("xdotool", {"mousemove", "--window", main, QString::number(button->x() + 12),
                         QString::number(button->y() + 12), "click", "1"});
}
}  // namespace

// The simulator with one camera, and the controller on a database that knows it, its player
// open beside the main window, which has the keyboard.
struct Simulated {
    QProcess camsim;
    QProcess program;
    quint16 visca_port = 0;
    QString rtsp_url;  // with the user name the simulator printed and its password
    const QString password = QStringLiteral("simulated");
    QString db;
    QString main;
    QString player;

    // Starts (or starts again) the simulator; fills in what it printed. Empty when all went
    // well; else what went wrong.
    QByteArray start_camsim(const QStringList &camsim_options, QRegularExpressionMatch &line)
    {
        camsim.setProgram(VELMORA_CAMSIM_BINARY);
        camsim.setArguments(QStringList{"--cameras", "1", "--reply", "wrap"} + camsim_options);
        // The simulator never prints its password: it is handed over, as an operator would.
        QProcessEnvironment camsim_env = QProcessEnvironment::systemEnvironment();
        camsim_env.insert("VELMORA_CAMSIM_PASSWORD", password);
        camsim.setProcessEnvironment(camsim_env);
        camsim.start();
        if (!camsim.waitForStarted())
            return "the simulator did not start";
        const QRegularExpression camera_line(R"(^camera 1 visca [\d.]+:(\d+) rtsp rtsp://(\w+)@([\d.]+):(\d+)(/\S*))",
                                             QRegularExpression::MultilineOption);
        QElapsedTimer waited;
        waited.start();
        while (!(line = camera_line.match(QString::fromLatin1(camsim.peek(4096)))).hasMatch()) {
            if (waited.elapsed() > 15000)
                return "the simulator printed no camera line";
            camsim.waitForReadyRead(100);
        }
        visca_port = quint16(line.captured(1).toUInt());
        rtsp_url = QStringLiteral("rtsp://%1:%2@%3:%4%5")
                       .arg(line.captured(2), password, line.captured(3), line.captured(4), line.captured(5));
        return {};
    }

    // Empty when all went well; else what went wrong.
    QByteArray start(const Xvfb &xvfb, const QString &home, const QStringList &camsim_options = {})
    {
        QRegularExpressionMatch line;
        if (const QByteArray failed = start_camsim(camsim_options, line); !failed.isEmpty())
            return failed;

        db = home + "/demo.db";
        {
            Store store(db);
            Camera camera;
            camera.name = "Sim";
            camera.ip_address = "127.0.0.1";
            camera.visca_port = int(visca_port);
            camera.rtsp_port = line.captured(4).toInt();
            camera.user_name = line.captured(2);
            const int id = store.add_camera(camera);
            QSignalSpy stored(&store, &Store::password_stored);
            store.set_camera_password(id, password);
            if (!stored.wait(10000) || !stored.first().at(1).toBool())
                return "the password was not stored";
            CameraChanges place;
            place.player_settings = R"({"x": 300, "y": 20, "w": 640, "h": 360})";
            store.update_camera(id, place);
            store.save_app_settings(R"({"x": 10, "y": 10, "w": 212, "h": 750, "active_players": [1]})");
        }

        QProcessEnvironment env = xvfb.program_environment();
        env.insert("HOME", home);
        program.setProcessEnvironment(env);
        program.start(VELMORA_BINARY, {"--database", db});
        main = xvfb.wait_for_window("Quorvane IP Camera Controller", 30000, &program);
        player = xvfb.wait_for_window("^Sim$", 30000, &program);
        if (main.isEmpty() || player.isEmpty())
            return Xvfb::report(program);
        xvfb.run("xdotool", {"windowfocus", "--sync", main});
        return {};
    }

    void stop()
    {
        program.terminate();
        QVERIFY(program.waitForFinished(15000));
        camsim.terminate();
        QVERIFY(camsim.waitForFinished(15000));
        QCOMPARE(camsim.exitCode(), 0);
    }
};

// Pixels of exactly this colour in a band of a window's picture.
int pixels_of(const QImage &picture, const QColor &colour, int top, int bottom)
{
    const QRgb wanted = colour.rgb();
    int count = 0;
    for (int y = std::max(0, top); y < std::min(picture.height(), bottom); ++y)
        for (int x = 0; x < picture.width(); ++x)
            count += picture.pixel(x, y) == wanted;
    return count;
}

class TestWithSimulator : public QObject {
    Q_OBJECT

private slots:
    void controller_drives_the_simulated_camera()
    {
        Xvfb xvfb;
        QVERIFY2(xvfb.running(), "Xvfb did not start");
        QTemporaryDir home;
        Simulated sim;
        if (const QByteArray failed = sim.start(xvfb, home.path(), {"--stamp"}); !failed.isEmpty())
            QFAIL(failed.constData());
        const QString &main = sim.main, &player = sim.player, &db = sim.db;

        Probe probe(sim.visca_port);
        QTRY_VERIFY_WITH_TIMEOUT(probe.pan().has_value(), 10000);
        const double start = *probe.pan();
        // On a loaded machine the first open may give up and be tried again a few seconds
        // later: the wait allows for that.
        QImage before;
        const bool live = QTest::qWaitFor([&] { return live_stamp(before = xvfb.picture(player)).has_value(); }, 60000);
        before.save(QDir::currentPath() + "/simulator_player.png");
        QVERIFY2(live, "no live picture in the player (simulator_player.png shows what it showed)");

        // Held: the camera pans right (up the pan angle) while the key is down, and stays
        // where it is once the key is let go.
        xvfb.run("xdotool", {"keydown", "Right"});
        QTest::qWait(1200);
        const double held = probe.pan().value_or(start);
        xvfb.run("xdotool", {"keyup", "Right"});
        QTest::qWait(500);
        const double released = probe.pan().value_or(start);
        QTest::qWait(500);
        QVERIFY2(held > start + 5, qPrintable(QString("%1 -> %2").arg(start).arg(held)));
        QVERIFY2(released >= held, qPrintable(QString("%1 -> %2").arg(held).arg(released)));
        QCOMPARE(probe.pan().value_or(-999), released);

        // A frame made after the camera stopped: it shows where the camera is now.
        const quint64 stopped = camsim::stamp::now_us();
        QImage after;
        QVERIFY(QTest::qWaitFor([&] { return live_stamp(after = xvfb.picture(player)).value_or(0) > stopped; }, 10000));
        QCOMPARE(after.size(), before.size());
        QVERIFY2(view(before) != view(after), "the player's picture did not follow the camera");

        // The operator stores this place: the add-preset button (the bookmark under the
        // joystick), a title, Enter. The controller keeps the player's picture with it and
        // has the camera keep the place in a memory.
        click_add_preset(xvfb, main);
        if (QTest::currentTestFailed())
            return;
        const QString dialog = xvfb.wait_for_window("^Add New Preset$", 15000, &sim.program);
        QVERIFY2(!dialog.isEmpty(), "the add-preset button did not open its dialog");
        xvfb.run("xdotool", {"windowfocus", "--sync", dialog});
        xvfb.run("xdotool", {"type", "Stored"});
        xvfb.run("xdotool", {"key", "Return"});
        QTRY_VERIFY_WITH_TIMEOUT(
            xvfb.run("xdotool", {"search", "--onlyvisible", "--name", "^Add New Preset$"}).isEmpty(), 10000);
        xvfb.run("xdotool", {"windowfocus", "--sync", main});

        // Key 1 brings the first preset back after a move away.
        xvfb.run("xdotool", {"keydown", "Left"});
        QTest::qWait(800);
        xvfb.run("xdotool", {"keyup", "Left"});
        QTest::qWait(300);
        QVERIFY(probe.pan().value_or(released) < released - 5);
        xvfb.run("xdotool", {"key", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(probe.pan().value_or(-999) - released) < 0.1, 15000);

        sim.stop();
        const QVector<Preset> presets = Store(db).presets_of_camera(1);
        QCOMPARE(presets.size(), 1);
        QCOMPARE(presets.first().name, QString("Stored"));
        QVERIFY(!presets.first().img.isEmpty());
    }

    // The operator stores a preset while a key still drives the camera, and lets the key go
    // only once the preset dialog has the keyboard. The camera is stopped before its picture
    // is taken and kept still until its memory is set: the stored picture shows the place
    // the camera keeps, which is where it still is.
    void a_preset_taken_while_driving_shows_the_place_it_keeps()
    {
        Xvfb xvfb;
        QVERIFY2(xvfb.running(), "Xvfb did not start");
        xvfb.run("xset", {"r", "on"});
        QTemporaryDir home;
        Simulated sim;
        if (const QByteArray failed = sim.start(xvfb, home.path(), {"--stamp"}); !failed.isEmpty())
            QFAIL(failed.constData());
        Probe probe(sim.visca_port);
        QTRY_VERIFY_WITH_TIMEOUT(probe.pan().has_value(), 10000);
        const double start = *probe.pan();
        const cv::Mat before = live_picture(sim.rtsp_url);
        QVERIFY(!before.empty());
        // The operator aims by the player's picture: it shows what the camera sees now, not
        // the frames that queued up while the player was starting.
        QTRY_VERIFY_WITH_TIMEOUT(shown_age_ms(xvfb, sim.player, home.path() + "/player.png") < 500, 30000);

        xvfb.run("xdotool", {"keydown", "Right"});
        QTRY_VERIFY_WITH_TIMEOUT(probe.pan().value_or(start) > start + 3, 10000);
        click_add_preset(xvfb, sim.main);
        if (QTest::currentTestFailed())
            return;
        const QString dialog = xvfb.wait_for_window("^Add New Preset$", 15000, &sim.program);
        QVERIFY2(!dialog.isEmpty(), "the add-preset button did not open its dialog");
        const double shown = probe.pan().value_or(-999);
        QTest::qWait(1000);  // the key still held, now into the dialog
        xvfb.run("xdotool", {"keyup", "Right"});
        xvfb.run("xdotool", {"windowfocus", "--sync", dialog});
        xvfb.run("xdotool", {"type", "Held"});
        xvfb.run("xdotool", {"key", "Return"});
        QTRY_COMPARE_WITH_TIMEOUT(Store(sim.db).presets_of_camera(1).size(), 1, 10000);
        const double kept = probe.pan().value_or(-999);
        QVERIFY2(kept == shown, qPrintable(QString("moved from %1 to %2 while the dialog was open").arg(shown).arg(kept)));
        QVERIFY2(kept > start + 3, qPrintable(QString("%1 -> %2").arg(start).arg(kept)));

        Frame stored;
        QVERIFY(decode_frame(Store(sim.db).presets_of_camera(1).first().img, stored));
        const cv::Mat now = live_picture(sim.rtsp_url);
        QCOMPARE(now.size(), mat_of(stored).size());
        // The encoder's noise, against a view a few degrees off.
        const double same = difference(mat_of(stored), now), moved = difference(mat_of(stored), before);
        qInfo("stored picture against the camera now %.2f, against the start %.2f", same, moved);
        QVERIFY2(same < 3 && moved > 3 * same,
                 qPrintable(QString("stored against now %1, against the start %2").arg(same).arg(moved)));
        sim.stop();
    }

    // The simulator stopped and started again while the controller runs: the camera's mark
    // in the list turns red and the control group says the camera does not answer; once the
    // simulator is back on its port, the mark turns green again by itself.
    void health_follows_the_simulator_stopped_and_started_again()
    {
        Xvfb xvfb;
        QVERIFY2(xvfb.running(), "Xvfb did not start");
        QTemporaryDir home;
        Simulated sim;
        if (const QByteArray failed = sim.start(xvfb, home.path()); !failed.isEmpty())
            QFAIL(failed.constData());
        // The marks' colours, as the list draws them; the camera list is the window's top
        // part, the control group (with "Camera not answering") below it.
        const QColor answering(0x2e, 0x9e, 0x44), silent(0xd0, 0x31, 0x2d);
        const QString file = home.path() + "/main.png";
        auto in_list = [&](const QColor &colour) { return pixels_of(shot(xvfb, sim.main, file), colour, 0, 220); };
        auto in_control = [&](const QColor &colour) { return pixels_of(shot(xvfb, sim.main, file), colour, 220, 2000); };
        QTRY_VERIFY_WITH_TIMEOUT(in_list(answering) >= 12, 20000);
        QCOMPARE(in_list(silent), 0);
        QCOMPARE(in_control(silent), 0);

        sim.camsim.terminate();
        QVERIFY(sim.camsim.waitForFinished(15000));
        QTRY_VERIFY_WITH_TIMEOUT(in_list(silent) >= 12, 20000);
        QCOMPARE(in_list(answering), 0);
        QVERIFY(in_control(silent) > 0);

        QRegularExpressionMatch line;
        const QByteArray failed = sim.start_camsim({"--visca-port", QString::number(sim.visca_port)}, line);
        QVERIFY2(failed.isEmpty(), failed.constData());
        QTRY_VERIFY_WITH_TIMEOUT(in_list(answering) >= 12, 20000);
        QCOMPARE(in_list(silent), 0);
        QTRY_COMPARE_WITH_TIMEOUT(in_control(silent), 0, 5000);
        sim.stop();
    }
};

QTEST_GUILESS_MAIN(TestWithSimulator)
#include "test_with_simulator.moc"
