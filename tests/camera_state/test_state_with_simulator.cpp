// The controller's state reading against the camera simulator's own VISCA side, in this
// process, over UDP on 127.0.0.1: each lens and picture command, then its inquiry, as the
// lens panel sends them; and the position read back after drives whose end is known.

#include "camera_state/position_scale.h"
#include "camera_state/state_monitor.h"
#include "camera_state/state_text.h"
#include "camera_unit.h"
#include "motion/motion_controller.h"
#include "visca/protocols.h"
#include "visca/visca.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Check = std::function<bool(const CameraState &)>;

// One row of the lens test: its commands are sent in order, then, if held_ms is not zero, the test
// waits that long and sends stop; last, the inquiry is asked through the monitor and check judges
// the state its answer left.
struct LensCase {
    const char *name;
    // What the operator does: commands, and for how long a held one is held before its stop.
    QStringList commands;
    // Zero means nothing is held, and stop is then never sent.
    int held_ms;
    QString stop;
    QString inquiry;
    // Run on the monitor's state for camera 1 once the inquiry has been answered.
    Check check;
};

// Fills a mode command template with one value, e.g. the exposure template with 0x03, which the
// rows expect to read back as manual exposure.
QString mode(const QString &templ, int value) { return protocols::mode_command(templ, value); }

// The rows are built once, on the first call, and both the data function and the test index the
// same list, so a row's index stays valid between them.
const std::vector<LensCase> &lens_cases()
{
    using answers::ExposureMode;
    using answers::FocusMode;
    using answers::WhiteBalance;
    // The expected numbers follow the simulator's starting state: focus at 0x3000, so near ends
    // above it, far below, and one push or near in auto focus leaves it at 0x3000; iris at 0x0B,
    // so one step up gives 0x0C and two down give 0x09; gain at 0x01, its bottom, so up gives 0x02
    // and down stays at 0x01.
    static const std::vector<LensCase> cases = {
        {"manual focus", {protocols::focus_manual}, 0, {}, protocols::focus_mode_inquiry,
         [](const CameraState &s) { return s.focus_mode == FocusMode::Manual; }},
        {"auto focus again", {protocols::focus_manual, protocols::focus_auto}, 0, {}, protocols::focus_mode_inquiry,
         [](const CameraState &s) { return s.focus_mode == FocusMode::Auto; }},
        {"near while held", {protocols::focus_manual, protocols::focus_near}, 300, protocols::focus_stop,
         protocols::focus_position_inquiry, [](const CameraState &s) { return s.focus_position > 0x3000; }},
        {"far while held", {protocols::focus_manual, protocols::focus_far}, 300, protocols::focus_stop,
         protocols::focus_position_inquiry, [](const CameraState &s) { return s.focus_position < 0x3000; }},
        {"one push brings the focus back",
         {protocols::focus_manual, protocols::focus_near, protocols::focus_stop, protocols::focus_one_push}, 0, {},
         protocols::focus_position_inquiry, [](const CameraState &s) { return s.focus_position == 0x3000; }},
        {"near in auto focus leaves the lens", {protocols::focus_near}, 300, protocols::focus_stop,
         protocols::focus_position_inquiry, [](const CameraState &s) { return s.focus_position == 0x3000; }},
        {"exposure manual", {mode(protocols::exposure_mode, 0x03)}, 0, {}, protocols::exposure_mode_inquiry,
         [](const CameraState &s) { return s.exposure == ExposureMode::Manual; }},
        {"exposure iris priority", {mode(protocols::exposure_mode, 0x0B)}, 0, {}, protocols::exposure_mode_inquiry,
         [](const CameraState &s) { return s.exposure == ExposureMode::IrisPriority; }},
        {"exposure bright", {mode(protocols::exposure_mode, 0x0D)}, 0, {}, protocols::exposure_mode_inquiry,
         [](const CameraState &s) { return s.exposure == ExposureMode::Bright; }},
        {"iris a step up", {protocols::iris_up}, 0, {}, protocols::iris_inquiry,
         [](const CameraState &s) { return s.iris == 0x0C; }},
        {"iris two steps down", {protocols::iris_down, protocols::iris_down}, 0, {}, protocols::iris_inquiry,
         [](const CameraState &s) { return s.iris == 0x09; }},
        {"gain a step up", {protocols::gain_up}, 0, {}, protocols::gain_inquiry,
         [](const CameraState &s) { return s.gain == 0x02; }},
        {"gain down at its bottom", {protocols::gain_down}, 0, {}, protocols::gain_inquiry,
         [](const CameraState &s) { return s.gain == 0x01; }},
        {"white balance one push, then its trigger",
         {mode(protocols::white_balance_mode, 0x03), protocols::white_balance_one_push}, 0, {},
         protocols::white_balance_inquiry, [](const CameraState &s) { return s.white_balance == WhiteBalance::OnePush; }},
        {"white balance auto again", {mode(protocols::white_balance_mode, 0x03), mode(protocols::white_balance_mode, 0x00)},
         0, {}, protocols::white_balance_inquiry,
         [](const CameraState &s) { return s.white_balance == WhiteBalance::Auto; }},
        {"standby", {protocols::camera_off}, 0, {}, protocols::power_inquiry,
         [](const CameraState &s) { return s.standby; }},
    };
    return cases;
}

// One simulated camera on 127.0.0.1, a client for it, a monitor and a motion controller.
struct Rig {
    // Camera id 1, replying in wrapped form.
    camsim::CameraUnit camera{1, camsim::ReplyMode::Wrap};
    std::unique_ptr<ViscaClient> client;
    std::unique_ptr<MotionController> motion;
    std::unique_ptr<StateMonitor> monitor;

    // Returns false if the bind fails, and the other members then stay empty, so each test checks
    // it before anything else. The motion controller is made before the monitor's moving callback
    // that reads it.
    bool start()
    {
        // Port 0 lets the system pick a free port; the client reads it back after the bind.
        if (!camera.bind(QHostAddress(QHostAddress::LocalHost), 0, nullptr))
            return false;
        client = std::make_unique<ViscaClient>(QStringLiteral("127.0.0.1"), QVariant(int(camera.port())));
        client->connect();
        motion = std::make_unique<MotionController>([this](int id) { return id == 1 ? client.get() : nullptr; });
        // The monitor sees only camera 1, through this one client.
        monitor = std::make_unique<StateMonitor>([this] {
            return std::vector<std::pair<int, ViscaClient *>>{{1, client.get()}};
        });
        // While the controller reports a drive, the monitor asks nothing, which the angle test
        // checks by finding no position during the drive.
        monitor->set_moving([this](int id) { return motion->moving(id); });
        // A drive that stops makes the monitor ask the position at once.
        QObject::connect(motion.get(), &MotionController::drive_stopped, monitor.get(), &StateMonitor::ask_position);
        return true;
    }
    // Dereferences the monitor's state for camera 1, so it needs start to have succeeded.
    const CameraState &state() const { return *monitor->state(1); }
    // Reads the simulator's own position at the present moment, not through VISCA, so the
    // read-back can be compared with where the head really is.
    camsim::Position where() const { return camera.view(camsim::monotonic_seconds()).position; }
};

}  // namespace

class TestStateWithSimulator : public QObject {
    Q_OBJECT

private slots:
    void lens_commands_and_their_inquiries_data()
    {
        // Each row carries only an index; the case, with its check, is looked up again in the
        // test.
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(lens_cases().size()); ++i)
            QTest::newRow(lens_cases()[size_t(i)].name) << i;
    }

    void lens_commands_and_their_inquiries()
    {
        QFETCH(int, row);
        const LensCase &c = lens_cases()[size_t(row)];
        Rig rig;
        QVERIFY(rig.start());
        for (const QString &command : c.commands)
            QVERIFY(rig.client->send_command(command));
        if (c.held_ms) {
            QTest::qWait(c.held_ms);  // the button held down
            QVERIFY(rig.client->send_command(c.stop));
        }
        // The spy is made before the inquiry is asked, so its signal cannot be missed.
        QSignalSpy answered(rig.client.get(), &ViscaClient::inquiry_done);
        rig.monitor->ask(1, {c.inquiry});
        // Other inquiries may also finish; the wait is for the last one to be this row's. Argument
        // 0 is the inquiry, 1 the reply bytes, 2 whether it was answered.
        QTRY_VERIFY_WITH_TIMEOUT(!answered.isEmpty() && answered.last().at(0).toString() == c.inquiry, 5000);
        QVERIFY2(answered.last().at(2).toBool(), "no answer");
        // On failure the reply is shown in hex.
        QVERIFY2(c.check(rig.state()), qPrintable(QString::fromLatin1(answered.last().at(1).toByteArray().toHex(' '))));
    }

    // The head driven against its end stops reads back those angles; the model's scale is
    // known (the simulator names itself), so they show in degrees and the zoom as ×.
    void known_drives_read_back_the_expected_angles_data()
    {
        QTest::addColumn<int>("pan");
        QTest::addColumn<int>("tilt");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QString>("shown");
        // The numbers are drive speeds; any positive drive ends at 170° pan and 90° tilt, any
        // negative one at -170° and -30°, and a zoom of 7 goes to 20×.
        QTest::newRow("right and up to the stops") << 0x18 << 0x17 << 0 << "Pan 170.0°  Tilt 90.0°  Zoom 1.0×";
        QTest::newRow("left and down to the stops, zoomed in all the way")
            << -0x18 << -0x17 << 7 << "Pan -170.0°  Tilt -30.0°  Zoom 20.0×";
    }

    void known_drives_read_back_the_expected_angles()
    {
        QFETCH(int, pan);
        QFETCH(int, tilt);
        QFETCH(int, zoom);
        QFETCH(QString, shown);
        Rig rig;
        QVERIFY(rig.start());
        rig.motion->drive("pad", 1, {pan, tilt});
        if (zoom)
            rig.motion->zoom("pad", 1, zoom);
        // The end stops the drive reaches, taken from the sign of each speed.
        const double pan_end = pan > 0 ? 170 : -170, tilt_end = tilt > 0 ? 90 : -30, zoom_end = zoom ? 20 : 1;
        // The simulator's real position is polled until every axis is at its stop.
        QTRY_VERIFY_WITH_TIMEOUT(rig.where().pan == pan_end && rig.where().tilt == tilt_end
                                     && qFuzzyCompare(rig.where().zoom, zoom_end), 15000);
        // Nothing is asked while the camera is driven.
        QVERIFY(!rig.state().pan_tilt);
        // Stopping both drives fires drive_stopped, which makes the monitor read the position.
        rig.motion->drive("pad", 1, {0, 0});
        rig.motion->zoom("pad", 1, 0);
        QTRY_COMPARE_WITH_TIMEOUT(position_text(rig.state()), shown, 5000);
        // The version the simulator reports names a model whose scale is known, which is why the
        // text shows degrees.
        QVERIFY(known_scale(rig.state().version));
        // At 51.2 units a degree, 170° gives 8704 and -170° gives -8704.
        QCOMPARE(rig.state().pan_tilt->pan, int(std::lround(pan_end * 51.2)));

        // Home: when the head arrives, its completion brings the position back to 0, 0.
        rig.client->pan_home();
        // Only home's completion brings a new reading, so the wait lasts until the head has
        // arrived.
        QTRY_COMPARE_WITH_TIMEOUT(rig.state().pan_tilt->pan, 0, 15000);
        QCOMPARE(rig.state().pan_tilt->tilt, 0);
        QCOMPARE(rig.where().pan, 0.0);
    }
};

// No GUI is needed; the sockets run on the test's event loop.
QTEST_GUILESS_MAIN(TestStateWithSimulator)
#include "test_state_with_simulator.moc"
