// The real controller under Xvfb against the real camera simulator: the camera moves as
// the keys say and stops on release, a recall brings it back to its stored place, and the
// player's picture follows the camera.

#include "models.h"
#include "support/xvfb.h"

#include <QImage>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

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
}  // namespace

class TestWithSimulator : public QObject {
    Q_OBJECT

private slots:
    void controller_drives_the_simulated_camera()
    {
        Xvfb xvfb;
        QVERIFY2(xvfb.running(), "Xvfb did not start");
        QTemporaryDir home;

        QProcess camsim;
        camsim.setProgram(VELMORA_CAMSIM_BINARY);
        camsim.setArguments({"--cameras", "1", "--reply", "wrap"});
        QProcessEnvironment camsim_env = QProcessEnvironment::systemEnvironment();
        camsim_env.insert("VELMORA_CAMSIM_PASSWORD", "simulated");
        camsim.setProcessEnvironment(camsim_env);
        camsim.start();
        QVERIFY(camsim.waitForStarted());
        QRegularExpressionMatch line;
        const QRegularExpression camera_line(R"(^camera 1 visca [\d.]+:(\d+) rtsp rtsp://(\w+)@[\d.]+:(\d+)/)",
                                             QRegularExpression::MultilineOption);
        QTRY_VERIFY_WITH_TIMEOUT(
            (camsim.waitForReadyRead(100), line = camera_line.match(QString::fromLatin1(camsim.peek(4096))),
             line.hasMatch()),
            15000);
        const quint16 visca_port = quint16(line.captured(1).toUInt());

        const QString db = home.path() + "/demo.db";
        {
            Store store(db);
            Camera camera;
            camera.name = "Sim";
            camera.ip_address = "127.0.0.1";
            camera.visca_port = int(visca_port);
            camera.rtsp_port = line.captured(3).toInt();
            camera.user_name = line.captured(2);
            const int id = store.add_camera(camera);
            QSignalSpy stored(&store, &Store::password_stored);
            store.set_camera_password(id, "simulated");
            QVERIFY(stored.wait(10000));
            QVERIFY(stored.first().at(1).toBool());
            CameraChanges place;
            place.player_settings = R"({"x": 300, "y": 20, "w": 640, "h": 360})";
            store.update_camera(id, place);
            store.save_app_settings(R"({"x": 10, "y": 10, "w": 212, "h": 750, "active_players": [1]})");
        }

        QProcess program;
        QProcessEnvironment env = xvfb.program_environment();
        env.insert("HOME", home.path());
        program.setProcessEnvironment(env);
        program.start(VELMORA_BINARY, {"--database", db});
        const QString main = xvfb.wait_for_window("Quorvane IP Camera Controller", 30000, &program);
        const QString player = xvfb.wait_for_window("^Sim$", 30000, &program);
        if (main.isEmpty() || player.isEmpty())
            QFAIL(Xvfb::report(program).constData());
        xvfb.run("xdotool", {"windowfocus", "--sync", main});

        Probe probe(visca_port);
        QTRY_VERIFY_WITH_TIMEOUT(probe.pan().has_value(), 10000);
        const double start = *probe.pan();
        QTest::qWait(3000);  // the player's first pictures
        const QImage before = shot(xvfb, player, home.path() + "/before.png");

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

        QTest::qWait(1000);
        const QImage after = shot(xvfb, player, home.path() + "/after.png");
        QVERIFY(!before.isNull() && before.size() == after.size());
        QVERIFY2(before != after, "the player's picture did not follow the camera");

        // The operator stores this place: the add-preset button (the bookmark under the
        // joystick, where the stored window place puts it), a title, Enter. The controller
        // keeps the player's picture with it and has the camera keep the place in a memory.
        xvfb.run("xdotool", {"mousemove", "--window", main, "106", "447", "click", "1"});
        const QString dialog = xvfb.wait_for_window("^Add New Preset$", 15000, &program);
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

        program.terminate();
        QVERIFY(program.waitForFinished(15000));
        const QVector<Preset> presets = Store(db).presets_of_camera(1);
        QCOMPARE(presets.size(), 1);
        QCOMPARE(presets.first().name, QString("Stored"));
        QVERIFY(!presets.first().img.isEmpty());
        camsim.terminate();
        QVERIFY(camsim.waitForFinished(15000));
        QCOMPARE(camsim.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWithSimulator)
#include "test_with_simulator.moc"
