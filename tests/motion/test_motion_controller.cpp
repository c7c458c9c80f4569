// The motion controller against two fake cameras on 127.0.0.1: sequences of inputs, and
// the datagrams each camera receives for them.

#include "motion/drive_pacer.h"
#include "motion/motion_controller.h"
#include "support/fake_camera.h"
#include "visca/visca.h"

#include <QElapsedTimer>
#include <QtTest>

#include <map>
#include <memory>

namespace {

constexpr int cam_a = 1;
constexpr int cam_b = 2;

QString spaced(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex(' ').toUpper()); }

QStringList spaced(const QList<QByteArray> &list)
{
    QStringList out;
    for (const QByteArray &bytes : list)
        out << spaced(bytes);
    return out;
}

}  // namespace

class TestMotionController : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCamera> _a, _b;
    std::map<int, std::unique_ptr<ViscaClient>> _clients;
    std::unique_ptr<MotionController> _motion;

    FakeCamera &camera(int id) { return id == cam_a ? *_a : *_b; }

    static std::optional<int> camera_named(const QString &name)
    {
        if (name == "A")
            return cam_a;
        if (name == "B")
            return cam_b;
        return std::nullopt;  // "*": the active camera
    }

    // One step of a sequence, as the table writes it:
    //   active A | active -            the active camera, or none
    //   pad drive * 5 -3               an input drives pan 5 right, tilt 3 down, on the
    //                                  active camera (*) or on A or B
    //   pad zoom A -7 | pad release
    //   stop all | changed A | removed A | keyboard back
    //   no client B | client B         the camera loses its client, or gets one (an edit)
    //   keys down Right | keys up Right    a key pressed or let go in the program's windows
    //   keys repeat Right              the X server's repeat: release and press, unflagged
    //   keys down Right elsewhere      a press seen in a dialog or a menu
    //   later                          the operator pauses: every camera is free to be
    //                                  sent a change at once again, and a key let go has
    //                                  been told from a repeat
    void run(const QString &step)
    {
        const QStringList w = step.split(' ');
        if (w[0] == "active")
            return _motion->set_active_camera(camera_named(w[1]));
        if (step == "stop all")
            return _motion->stop_all();
        if (step == "keyboard back")
            return _motion->keyboard_back();
        if (step.startsWith("no client")) {
            _clients.erase(*camera_named(w[2]));
            return;
        }
        if (w[0] == "client") {
            const int id = *camera_named(w[1]);
            _clients[id] = std::make_unique<ViscaClient>(camera(id).address(), int(camera(id).port()));
            return;
        }
        if (w[0] == "keys") {
            const int key = QKeySequence::fromString(w[2])[0];
            if (w[1] == "down")
                return _motion->key_press(key, false, !step.endsWith("elsewhere"));
            if (w[1] == "up")
                return _motion->key_release(key, false);
            _motion->key_release(key, false);
            return _motion->key_press(key, false, !step.endsWith("elsewhere"));
        }
        if (w[0] == "changed")
            return _motion->camera_changed(*camera_named(w[1]));
        if (w[0] == "removed")
            return _motion->camera_removed(*camera_named(w[1]));
        if (step == "later") {
            QTRY_VERIFY_WITH_TIMEOUT(!_motion->settling(), 5000);
            return;
        }
        if (w[1] == "drive")
            return _motion->drive(w[0], camera_named(w[2]), {w[3].toInt(), w[4].toInt()});
        if (w[1] == "zoom")
            return _motion->zoom(w[0], camera_named(w[2]), w[3].toInt());
        if (w[1] == "release")
            return _motion->release(w[0]);
        QFAIL(qPrintable("unknown step: " + step));
    }

    // Waits for the datagrams the camera should get, then for quiet: nothing more comes.
    void expect(int id, const QStringList &datagrams)
    {
        FakeCamera &cam = camera(id);
        cam.wait_for(datagrams.size(), 3000);
        cam.settle(DrivePacer::interval_ms * 3);
        QCOMPARE(spaced(cam.payloads()), datagrams);
    }

private slots:
    void init()
    {
        // The keys' stops carry the movement speed, one value for the whole process.
        ViscaClient::set_speed(20);
        _a = std::make_unique<FakeCamera>();
        _b = std::make_unique<FakeCamera>();
        QVERIFY(_a->port() && _b->port());
        _clients[cam_a] = std::make_unique<ViscaClient>(_a->address(), int(_a->port()));
        _clients[cam_b] = std::make_unique<ViscaClient>(_b->address(), int(_b->port()));
        _motion = std::make_unique<MotionController>([this](int id) {
            auto found = _clients.find(id);
            return found == _clients.end() ? nullptr : found->second.get();
        });
    }

    void cleanup()
    {
        _motion.reset();
        _clients.clear();
        _a.reset();
        _b.reset();
    }

    void promises_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("to_a");
        QTest::addColumn<QStringList>("to_b");
        const QString stop = "81 01 06 01 01 01 03 03 FF";
        const QString zoom_stop = "81 01 04 07 00 FF";
        auto row = [](const char *name, const QStringList &steps, const QStringList &a, const QStringList &b = {}) {
            QTest::newRow(name) << steps << a << b;
        };

        // Sent only on a change, and stopped exactly once.
        row("a drive goes out once, its rest stops once",
            {"active A", "pad drive * 5 0", "later", "pad drive * 5 0", "later", "pad drive * 0 0", "pad drive * 0 0"},
            {"81 01 06 01 05 01 02 03 FF", stop});
        row("an input at rest sends nothing",
            {"active A", "pad drive * 0 0", "pad zoom * 0", "pad release", "stop all"}, {});
        row("pan and tilt at speeds of their own, on the camera's scale",
            {"active A", "pad drive * -24 23", "later", "pad drive * 3 -1", "later", "pad drive * 0 -1", "later",
             "pad drive * 40 -40", "later", "pad drive * 0 0"},
            {"81 01 06 01 18 17 01 01 FF", "81 01 06 01 03 01 02 02 FF", "81 01 06 01 01 01 03 02 FF",
             "81 01 06 01 18 17 02 02 FF", stop});
        row("zoom at a speed, then wide, then stopped",
            {"active A", "pad zoom * 3", "later", "pad zoom * -7", "later", "pad zoom * 9", "later", "pad zoom * 0"},
            {"81 01 04 07 23 FF", "81 01 04 07 37 FF", "81 01 04 07 27 FF", zoom_stop});

        // The pace: a burst of changes is sent as its first and its last.
        row("changes within the interval: the newest goes out when it ends",
            {"active A", "pad drive * 1 0", "pad drive * 2 0", "pad drive * 3 0", "pad drive * 4 1", "later",
             "pad drive * 0 0"},
            {"81 01 06 01 01 01 02 03 FF", "81 01 06 01 04 01 02 01 FF", stop});
        row("a stop never waits, and a drive that never went out needs none",
            {"active A", "pad drive * 2 0", "pad drive * 6 0", "pad drive * 0 0", "later", "pad zoom * 2",
             "pad drive * 3 0", "pad drive * 0 0"},
            {"81 01 06 01 02 01 02 03 FF", stop, "81 01 04 07 22 FF"});
        row("pan-tilt and zoom share the camera's pace",
            {"active A", "pad drive * 2 2", "pad zoom * 5", "pad drive * 3 3", "later", "pad drive * 0 0",
             "pad zoom * 0"},
            {"81 01 06 01 02 02 02 01 FF", "81 01 06 01 03 03 02 01 FF", "81 01 04 07 25 FF", stop, zoom_stop});

        // Whose drive it is.
        row("another camera made active: the old one stops, the held input waits for rest",
            {"active A", "pad drive * 5 5", "pad zoom * 2", "later", "active B", "pad drive * 5 5", "pad drive * 6 5",
             "pad zoom * 2", "later", "pad drive * 0 0", "pad drive * 4 0", "pad zoom * 0"},
            {"81 01 06 01 05 05 02 01 FF", "81 01 04 07 22 FF", stop, zoom_stop}, {"81 01 06 01 04 01 02 03 FF"});
        row("held with no camera active, then one is made active: nothing until rest",
            {"pad drive * 5 0", "active A", "pad drive * 5 0", "pad drive * 6 0", "pad drive * 0 0",
             "pad drive * 2 0"},
            {"81 01 06 01 02 01 02 03 FF"});
        row("an input given to a camera keeps it whichever is active",
            {"active A", "pad drive B 5 0", "active -", "active A", "later", "pad drive B 0 0"}, {},
            {"81 01 06 01 05 01 02 03 FF", stop});
        row("an input given to another camera while driving: the first stops, the second waits for rest",
            {"pad drive A 5 0", "later", "pad drive B 5 0", "pad drive B 0 0", "pad drive B 1 0"},
            {"81 01 06 01 05 01 02 03 FF", stop}, {"81 01 06 01 01 01 02 03 FF"});
        row("two inputs on one camera: the last to move wins; stopped when neither drives",
            {"active A", "one drive * 5 0", "later", "two drive * -3 0", "later", "two drive * 0 0", "later",
             "one drive * 0 0"},
            {"81 01 06 01 05 01 02 03 FF", "81 01 06 01 03 01 01 03 FF", "81 01 06 01 05 01 02 03 FF", stop});
        row("two inputs on two cameras are apart",
            {"one drive A 5 0", "two drive B 3 0", "later", "one drive A 0 0", "later", "two drive B 0 0"},
            {"81 01 06 01 05 01 02 03 FF", stop}, {"81 01 06 01 03 01 02 03 FF", stop});

        // Every camera that was sent a drive is sent a stop after it.
        row("release stops what the input drives, and it waits for rest",
            {"active A", "pad drive * 5 0", "later", "pad zoom * 2", "later", "pad release", "pad drive * 5 0",
             "pad zoom * 2", "later", "pad drive * 0 0", "pad drive * 1 0"},
            {"81 01 06 01 05 01 02 03 FF", "81 01 04 07 22 FF", stop, zoom_stop, "81 01 06 01 01 01 02 03 FF"});
        row("stop all: every camera of every input",
            {"active A", "one drive * 5 0", "two zoom B -1", "three drive B 0 2", "later", "stop all", "one drive * 5 0",
             "two zoom B -1", "later", "three drive B 0 0", "three drive B 0 -2"},
            {"81 01 06 01 05 01 02 03 FF", stop},
            {"81 01 04 07 31 FF", "81 01 06 01 01 02 03 01 FF", stop, zoom_stop, "81 01 06 01 01 02 03 02 FF"});
        row("an edited camera is stopped, and what drove it waits for rest",
            {"active A", "pad drive * 5 0", "other zoom B 1", "later", "changed A", "pad drive * 5 0", "later",
             "pad drive * 0 0", "pad drive * 2 0"},
            {"81 01 06 01 05 01 02 03 FF", stop, "81 01 06 01 02 01 02 03 FF"}, {"81 01 04 07 21 FF"});
        row("an input held on a camera without a client: given one by an edit, it waits for rest",
            {"no client B", "pad drive B 5 0", "client B", "changed B", "pad drive B 5 0", "later", "pad drive B 0 0",
             "pad drive B 3 0"},
            {}, {"81 01 06 01 03 01 02 03 FF"});
        row("a deleted camera is stopped",
            {"active A", "pad drive * 5 0", "later", "removed A", "removed A", "pad drive * 5 0"},
            {"81 01 06 01 05 01 02 03 FF", stop});
    }

    void keys_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("to_a");
        QTest::addColumn<QStringList>("to_b");
        auto row = [](const char *name, const QStringList &steps, const QStringList &a, const QStringList &b = {}) {
            QTest::newRow(name) << steps << a << b;
        };
        // One key alone: its speed in both bytes, pan keys 10 and tilt keys 7 (as the
        // movement speed writes them); its stop at that speed.
        const QString right = "81 01 06 01 10 10 02 03 FF", stop_10 = "81 01 06 01 10 10 03 03 FF";

        row("held keys combine; letting go of one goes back to the other; the last one stops",
            {"active A", "keys down Right", "later", "keys down Up", "later", "keys up Up", "later", "keys up Right"},
            {right, "81 01 06 01 10 07 02 01 FF", right, stop_10});
        row("an arrow and its letter are one way: D held on after Right is let go",
            {"active A", "keys down Right", "later", "keys down D", "later", "keys up Right", "later", "keys up D"},
            {right, stop_10});
        row("opposite keys cancel out",
            {"active A", "keys down Left", "later", "keys down Right", "later", "keys up Left", "later", "keys up Right"},
            {"81 01 06 01 10 10 01 03 FF", stop_10, right, stop_10});
        row("a held key's repeats change nothing, and its stop goes once",
            {"active A", "keys down S", "keys repeat S", "later", "keys repeat S", "keys repeat S", "later", "keys up S",
             "later", "keys up S"},
            {"81 01 06 01 07 07 03 02 FF", "81 01 06 01 07 07 03 03 FF"});
        row("a key let go and another pressed at once: a stop, then the other",
            {"active A", "keys down W", "later", "keys up W", "keys down A", "later", "keys up A"},
            {"81 01 06 01 07 07 03 01 FF", "81 01 06 01 07 07 03 03 FF", "81 01 06 01 10 10 01 03 FF", stop_10});
        row("keys without a camera drive nothing",
            {"keys down Right", "later", "keys up Right"}, {});
        row("a key held across a change of camera: the old stops, the new one waits for a new press",
            {"active A", "keys down Right", "later", "active B", "keys repeat Right", "later", "keys repeat Right",
             "keys up Right", "later", "keys down Right", "later", "keys up Right"},
            {right, stop_10}, {right, stop_10});
        row("a key pressed after the change drives the new camera, the held one adds nothing",
            {"active A", "keys down Right", "later", "active B", "keys down Up", "later", "keys up Up", "later",
             "keys up Right"},
            {right, stop_10}, {"81 01 06 01 07 07 03 01 FF", "81 01 06 01 07 07 03 03 FF"});
        row("the keyboard lost: repeats seen in the dialog and after it drive nothing; its release ends the key",
            {"active A", "keys down Right", "later", "stop all", "keys repeat Right elsewhere", "later",
             "keys repeat Right elsewhere", "keys repeat Right", "later", "keys up Right", "later",
             "keys down Right"},
            {right, stop_10, right});
        row("a release another program took: the key is forgotten when the keyboard comes back",
            {"active A", "keys down Right", "later", "stop all", "keyboard back", "keys down Right"},
            {right, stop_10, right});
        row("a key press seen in a dialog starts nothing",
            {"active A", "keys down Left elsewhere", "later", "keys up Left", "later"}, {});
    }

    void keys() { promises(); }

    void promises()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, to_a);
        QFETCH(QStringList, to_b);
        for (const QString &step : steps) {
            run(step);
            if (QTest::currentTestFailed())
                return;
        }
        expect(cam_a, to_a);
        expect(cam_b, to_b);
    }

    // A stick swept for half a second, a new position every 5 ms: no camera gets more than
    // one datagram per interval, and the last position is the last drive sent.
    void a_stream_of_changes_is_paced()
    {
        _motion->set_active_camera(cam_a);
        QElapsedTimer sweep;
        sweep.start();
        int step = 0;
        while (sweep.elapsed() < 500) {
            _motion->drive("pad", std::nullopt, {1 + step % 20, 0});
            ++step;
            QTest::qWait(5);
        }
        const qint64 span = sweep.elapsed();
        _motion->drive("pad", std::nullopt, {7, 0});
        QTRY_VERIFY_WITH_TIMEOUT(!_motion->settling(), 5000);
        _motion->drive("pad", std::nullopt, {0, 0});
        _a->settle(DrivePacer::interval_ms * 3);

        const QList<QByteArray> got = _a->payloads();
        qInfo("%d changes in %lld ms: %d datagrams", step + 1, span, int(got.size()));
        QVERIFY2(got.size() >= 3, qPrintable(spaced(got).join(", ")));
        QCOMPARE(spaced(got.last()), QString("81 01 06 01 01 01 03 03 FF"));
        QCOMPARE(spaced(got[got.size() - 2]), QString("81 01 06 01 07 01 02 03 FF"));
        // One at the start, then one per interval at most over the sweep and the wait that
        // follows it, and the stop.
        const qint64 whole = span + DrivePacer::interval_ms;
        QVERIFY2(got.size() <= whole / DrivePacer::interval_ms + 3,
                 qPrintable(QString("%1 datagrams in %2 ms").arg(got.size()).arg(whole)));
        QVERIFY2(got.size() - 1 >= span / DrivePacer::interval_ms / 2,
                 qPrintable(QString("only %1 datagrams in %2 ms").arg(got.size()).arg(span)));
    }
};

QTEST_GUILESS_MAIN(TestMotionController)
#include "test_motion_controller.moc"
