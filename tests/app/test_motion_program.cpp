// The real program on a private X server with the server's own key auto-repeat on, driven
// by xdotool as an operator drives it, against fake cameras on 127.0.0.1: no camera is left
// moving when the operator's attention moves while a key is held, and the camera that gets
// the attention is not driven by a key held from before.

#include "models.h"
#include "support/fake_camera.h"
#include "support/program.h"
#include "support/rtsp_server.h"
#include "support/visca_bytes.h"
#include "support/xvfb.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QByteArray drive_right = QByteArray::fromHex("8101060110100203ff");
const QByteArray right_stop = QByteArray::fromHex("8101060110100303ff");
// Pan at the pan keys' speed, tilt at the tilt keys'.
const QByteArray up_right = QByteArray::fromHex("8101060110070201ff");

bool is_pan_tilt(const QByteArray &payload) { return payload.startsWith(QByteArray::fromHex("81010601")); }

QList<QByteArray> pan_tilt(const FakeCamera &camera)
{
    QList<QByteArray> out;
    for (const QByteArray &payload : camera.payloads())
        if (is_pan_tilt(payload))
            out << payload;
    return out;
}

QString spaced(const QList<QByteArray> &list)
{
    QStringList out;
    for (const QByteArray &bytes : list)
        out << QString::fromLatin1(bytes.toHex(' '));
    return out.join(" | ");
}

// Where the main window's controls are, at the place the stored window state puts it.
namespace at {
const QStringList camera_b = {"90", "89"};
const QStringList add_preset = {"106", "447"};
const QStringList file_menu = {"20", "10"};
}  // namespace at

}  // namespace

// What takes the operator's attention while Right is held.
enum class Turn { ListClick, EndKey, PlayerClick, AddPreset, CamerasDialog, FileMenu };
Q_DECLARE_METATYPE(Turn)

class TestMotionProgram : public QObject {
    Q_OBJECT

    std::unique_ptr<Xvfb> _xvfb;

    struct Session {
        QTemporaryDir home;
        FakeCamera a, b;
        QProcess program;
        QString main;
        QString db() const { return home.path() + "/Documents/velmora.db"; }
    };

    QString run(const QStringList &args) { return _xvfb->run("xdotool", args); }
    void click(const QString &window, const QStringList &where)
    {
        run(QStringList{"mousemove", "--window", window} + where + QStringList{"click", "1"});
    }
    void focus(const QString &window) { run({"windowfocus", "--sync", window}); }

    // Cameras A and B; the program is started and has made A the active camera.
    // `players` the ids whose players open; `rtsp_a` the RTSP port of A.
    std::unique_ptr<Session> start(const QString &players = "[]", int rtsp_a = 1)
    {
        auto s = std::make_unique<Session>();
        QDir(s->home.path()).mkpath("Documents");
        seed_camera(s->db(), "A", s->a.port(), R"({"x": 240, "y": 10, "w": 320, "h": 240})", rtsp_a);
        seed_camera(s->db(), "B", s->b.port(), R"({"x": 240, "y": 300, "w": 320, "h": 240})");
        Store(s->db()).save_app_settings(
            QString(R"({"x": 10, "y": 10, "w": 212, "h": 750, "active_players": %1})").arg(players));
        s->main = start_on(*_xvfb, s->program, s->home.path());
        if (s->main.isEmpty())
            return nullptr;
        focus(s->main);
        if (!s->a.wait_for(2, 15000))
            return nullptr;
        s->a.settle();
        s->a.clear();
        return s;
    }

    static void end(Session &s)
    {
        s.program.terminate();
        s.program.waitForFinished(15000);
    }

private slots:
    void initTestCase()
    {
        _xvfb = std::make_unique<Xvfb>();
        QVERIFY2(_xvfb->running(), "Xvfb did not start");
        _xvfb->run("xset", {"r", "on"});
        QVERIFY2(_xvfb->run("xset", {"q"}).contains(QRegularExpression("auto repeat:\\s+on")), "no auto-repeat");
    }

    void cleanupTestCase() { _xvfb.reset(); }

    // A case that failed while a key was down leaves it down on the X server: the next case
    // would start with it held.
    void cleanup() { run({"keyup", "Right", "Up"}); }

    void attention_moves_while_a_key_is_held_data()
    {
        QTest::addColumn<Turn>("turn");
        QTest::addColumn<bool>("to_b");  // the turn makes B the active camera
        QTest::newRow("a click on another camera's row") << Turn::ListClick << true;
        QTest::newRow("End in the camera list") << Turn::EndKey << true;
        QTest::newRow("a click in another camera's player") << Turn::PlayerClick << true;
        QTest::newRow("the add-preset dialog") << Turn::AddPreset << false;
        QTest::newRow("Settings, Cameras...") << Turn::CamerasDialog << false;
        QTest::newRow("the File menu") << Turn::FileMenu << false;
    }

    // Right held on camera A while the attention moves, and held on a while: A is stopped
    // exactly once, and no camera is driven by the key until it is pressed again, when the
    // camera that then has the attention is.
    void attention_moves_while_a_key_is_held()
    {
        QFETCH(Turn, turn);
        QFETCH(bool, to_b);
        std::unique_ptr<RtspServer> stream;
        if (turn == Turn::AddPreset) {
            stream = std::make_unique<RtspServer>(QString(), QString(), RtspServer::Stream{}, RtspServer::Auth::None);
            QVERIFY(stream->is_listening());
        }
        const QString players = turn == Turn::PlayerClick ? "[2]" : turn == Turn::AddPreset ? "[1]" : "[]";
        auto s = start(players, stream ? stream->port() : 1);
        QVERIFY2(s, "the program did not start with camera A active");
        QString player = turn == Turn::PlayerClick ? _xvfb->wait_for_window("^B$", 30000, &s->program) : QString();
        // The preset's picture is the next frame A's player reads: the button wants a
        // picture in the player first (a 320 x 240 player shows the 16:9 stream 30 rows down).
        if (turn == Turn::AddPreset) {
            const QString player_a = _xvfb->wait_for_window("^A$", 30000, &s->program);
            QVERIFY(!player_a.isEmpty());
            QVERIFY2(QTest::qWaitFor([&] { return RtspServer::shows_test_picture(_xvfb->picture(player_a),
                                                                                  QRect(0, 30, 320, 180)); },
                                     40000),
                     "no picture in A's player");
        }
        s->a.clear();
        s->b.clear();

        run({"keydown", "Right"});
        QTRY_VERIFY_WITH_TIMEOUT(!pan_tilt(s->a).isEmpty(), 10000);
        QString dialog;
        switch (turn) {
        case Turn::ListClick: click(s->main, at::camera_b); break;
        case Turn::EndKey: run({"key", "End"}); break;
        case Turn::PlayerClick: click(player, {"160", "120"}); break;
        case Turn::AddPreset:
            click(s->main, at::add_preset);
            dialog = _xvfb->wait_for_window("^Add New Preset$", 15000, &s->program);
            QVERIFY2(!dialog.isEmpty(), "no preset dialog");
            break;
        case Turn::CamerasDialog:
            run({"key", "alt+s", "c"});
            dialog = _xvfb->wait_for_window("^Dialog$", 15000, &s->program);
            QVERIFY2(!dialog.isEmpty(), "no camera list dialog");
            break;
        case Turn::FileMenu: click(s->main, at::file_menu); break;
        }
        if (to_b)
            QVERIFY(s->b.wait_for(2, 10000));  // B became the active camera
        // The key stays held: the server repeats it all this while.
        QTest::qWait(1000);
        run({"keyup", "Right"});
        s->a.settle(500);
        s->b.settle(500);
        QCOMPARE(spaced(pan_tilt(s->a)), spaced({drive_right, right_stop}));
        QCOMPARE(spaced(pan_tilt(s->b)), QString());

        // The dialog or menu goes away, and the key is pressed again where the attention is.
        if (!dialog.isEmpty() || turn == Turn::FileMenu) {
            // A menu closed by Escape leaves the menu bar taking the arrow keys, which a
            // second Escape ends.
            run(turn == Turn::FileMenu ? QStringList{"key", "Escape", "Escape"} : QStringList{"key", "Escape"});
            if (!dialog.isEmpty())
                QTRY_VERIFY_WITH_TIMEOUT(
                    _xvfb->run("xdotool", {"search", "--onlyvisible", "--name", "^Add New Preset$|^Dialog$"}).isEmpty(),
                    10000);
            focus(s->main);
        }
        FakeCamera &now = to_b ? s->b : s->a;
        now.clear();
        run({"keydown", "Right"});
        QTRY_VERIFY_WITH_TIMEOUT(!pan_tilt(now).isEmpty(), 10000);
        run({"keyup", "Right"});
        QTRY_COMPARE_WITH_TIMEOUT(spaced(pan_tilt(now)), spaced({drive_right, right_stop}), 10000);
        end(*s);
    }

    // Ended from outside while a key drives (a logout, Ctrl+C in its terminal): the camera
    // is stopped on the way out.
    void ending_the_program_while_driving_stops_the_camera()
    {
        auto s = start();
        QVERIFY2(s, "the program did not start with camera A active");
        run({"keydown", "Right"});
        QTRY_VERIFY_WITH_TIMEOUT(!pan_tilt(s->a).isEmpty(), 10000);
        s->program.terminate();
        QVERIFY(s->program.waitForFinished(15000));
        run({"keyup", "Right"});
        s->a.settle(300);
        QCOMPARE(spaced(pan_tilt(s->a)), spaced({drive_right, right_stop}));
    }

    // Right and Up held together drive up-right; letting go of Up goes back to right, though
    // the server no longer repeats Right; letting go of Right stops.
    void held_keys_combine()
    {
        auto s = start();
        QVERIFY2(s, "the program did not start with camera A active");
        auto expect = [&](const QList<QByteArray> &sequence) {
            QTRY_COMPARE_WITH_TIMEOUT(spaced(pan_tilt(s->a)), spaced(sequence), 10000);
        };
        run({"keydown", "Right"});
        expect({drive_right});
        run({"keydown", "Up"});
        expect({drive_right, up_right});
        QTest::qWait(1000);  // both held, Up repeating
        run({"keyup", "Up"});
        expect({drive_right, up_right, drive_right});
        QTest::qWait(1000);  // Right held alone
        run({"keyup", "Right"});
        expect({drive_right, up_right, drive_right, right_stop});
        s->a.settle(500);
        QCOMPARE(spaced(pan_tilt(s->a)), spaced({drive_right, up_right, drive_right, right_stop}));
        end(*s);
    }

    // A new name typed in place, with the letters and arrows that drive a camera among the
    // keys, drives nothing and stops nothing; afterwards the keys drive again.
    void typing_a_name_in_place_drives_nothing()
    {
        auto s = start();
        QVERIFY2(s, "the program did not start with camera A active");
        run({"key", "F2"});  // the edit key on the current row, A's
        run({"key", "ctrl+a"});
        run({"type", "--delay", "30", "Side aisle west"});
        run({"key", "--delay", "30", "Left", "Left", "Up", "Down", "Right", "End", "BackSpace", "d", "Return"});
        QTRY_COMPARE_WITH_TIMEOUT(Store(s->db()).camera_by_id(1)->name, QString("Side aisle wesd"), 10000);
        s->a.settle(500);
        QCOMPARE(spaced(s->a.payloads()), QString());

        run({"keydown", "Right"});
        QTRY_VERIFY_WITH_TIMEOUT(!pan_tilt(s->a).isEmpty(), 10000);
        run({"keyup", "Right"});
        QTRY_COMPARE_WITH_TIMEOUT(spaced(pan_tilt(s->a)), spaced({drive_right, right_stop}), 10000);
        end(*s);
    }
};

QTEST_GUILESS_MAIN(TestMotionProgram)
#include "test_motion_program.moc"
