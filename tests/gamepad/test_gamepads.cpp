// The pads as the program reads them: SDL's virtual joysticks, loaded through the gamepad
// module on the reader's thread, with their settings in a real store under a temporary
// HOME. What goes out is watched on the signals motion control listens to.

#include "gamepad/gamepads.h"
#include "gamepad/pad_settings.h"
#include "models.h"
#include "support/temp_home.h"
#include "support/virtual_pad.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(pad_mapping::PanTilt)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {
constexpr int full = 32767;

int button(const char *name)
{
    return pad_buttons::from_name(QString::fromLatin1(name));
}

struct Drive {
    QString input;
    std::optional<int> camera;
    pad_mapping::PanTilt speed;
};

Drive drive_at(const QSignalSpy &spy, int i)
{
    return {spy.at(i).at(0).toString(), spy.at(i).at(1).value<std::optional<int>>(),
            spy.at(i).at(2).value<pad_mapping::PanTilt>()};
}
}  // namespace

class TestGamepads : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void plugged_and_unplugged_while_running();
    void unplugged_while_driving_is_released();
    void a_stick_at_rest_reports_nothing_and_one_stop_on_return();
    void sdl_axes_reach_the_mapping_the_right_way_round();
    void buttons_act_once_per_press_and_fine_speed_while_held();
    void settings_per_pad_survive_a_restart();
    void a_pad_given_to_a_camera_and_that_camera_deleted();

private:
    void start_pads();
    // Waits for the pad to be announced; its id, or -1.
    int plug(VirtualPad &pad);
    void wait_state(const VirtualPad &pad, const std::function<bool(const PadState &)> &done);

    std::unique_ptr<TempHome> home;
    std::unique_ptr<Store> store;
    std::unique_ptr<Gamepads> pads;
};

void TestGamepads::init()
{
    qRegisterMetaType<pad_mapping::PanTilt>();
    qRegisterMetaType<std::optional<int>>();
    home = std::make_unique<TempHome>();
    store = std::make_unique<Store>(home->db_path());
    start_pads();
}

void TestGamepads::cleanup()
{
    pads.reset();
    store.reset();
    home.reset();
}

void TestGamepads::start_pads()
{
    pads = std::make_unique<Gamepads>(*store);
    QSignalSpy started(pads.get(), &Gamepads::started);
    QSignalSpy unavailable(pads.get(), &Gamepads::unavailable);
    pads->start();
    // SDL's start is not safe against the test's own SDL calls: they wait for it.
    QVERIFY(QTest::qWaitFor([&] { return !started.isEmpty() || !unavailable.isEmpty(); }, 10000));
    QVERIFY2(unavailable.isEmpty(), qPrintable(pads->unavailable_reason()));
}

int TestGamepads::plug(VirtualPad &pad)
{
    if (!QTest::qWaitFor([&] { return pads->info(pad.instance_id()).has_value(); }, 10000))
        return -1;
    return pad.instance_id();
}

void TestGamepads::wait_state(const VirtualPad &pad, const std::function<bool(const PadState &)> &done)
{
    QVERIFY(QTest::qWaitFor([&] { return done(pads->state(pad.instance_id())); }, 5000));
}

void TestGamepads::plugged_and_unplugged_while_running()
{
    QSignalSpy plugged(pads.get(), &Gamepads::plugged);
    QSignalSpy unplugged(pads.get(), &Gamepads::unplugged);
    VirtualPad first("Velmora Test Pad");
    QCOMPARE(plug(first), first.instance_id());
    QCOMPARE(plugged.last().at(1).toString(), QStringLiteral("Velmora Test Pad"));

    // A second pad of the same model gets a key of its own; a third of another model too.
    VirtualPad second("Velmora Test Pad");
    VirtualPad other("Other Test Pad");
    QCOMPARE(plug(second), second.instance_id());
    QCOMPARE(plug(other), other.instance_id());
    QVERIFY(pads->key(first.instance_id()).endsWith("#1"));
    QVERIFY(pads->key(second.instance_id()).endsWith("#2"));
    QVERIFY(pads->key(other.instance_id()).endsWith("#1"));
    QVERIFY(pads->key(other.instance_id()) != pads->key(first.instance_id()));
    QCOMPARE(pads->pads(), (std::vector<int>{first.instance_id(), second.instance_id(), other.instance_id()}));

    first.unplug();
    QVERIFY(unplugged.wait(5000));
    QCOMPARE(unplugged.last().at(0).toInt(), first.instance_id());
    QCOMPARE(unplugged.last().at(1).toString(), QStringLiteral("Velmora Test Pad"));
    QCOMPARE(pads->pads(), (std::vector<int>{second.instance_id(), other.instance_id()}));

    // Plugged in again it is a new instance, and takes the free place of its model.
    VirtualPad again("Velmora Test Pad");
    QCOMPARE(plug(again), again.instance_id());
    QVERIFY(again.instance_id() != first.instance_id());
    QVERIFY(pads->key(again.instance_id()).endsWith("#1"));
}

void TestGamepads::unplugged_while_driving_is_released()
{
    QSignalSpy drive(pads.get(), &Gamepads::drive);
    QSignalSpy zoom(pads.get(), &Gamepads::zoom);
    QSignalSpy release(pads.get(), &Gamepads::release);
    VirtualPad pad;
    QVERIFY(plug(pad) >= 0);
    pad.set_stick(full, 0);
    pad.set_axis(PadState::RightY, -full);
    QVERIFY(QTest::qWaitFor([&] { return !drive.isEmpty() && !zoom.isEmpty(); }, 5000));
    QCOMPARE(drive_at(drive, 0).input, Gamepads::input_name(pad.instance_id()));
    QCOMPARE(drive_at(drive, 0).speed.pan, 0x18);

    pad.unplug();
    QVERIFY(release.wait(5000));
    QCOMPARE(release.last().at(0).toString(), Gamepads::input_name(pad.instance_id()));
}

void TestGamepads::a_stick_at_rest_reports_nothing_and_one_stop_on_return()
{
    QSignalSpy drive(pads.get(), &Gamepads::drive);
    QSignalSpy zoom(pads.get(), &Gamepads::zoom);
    VirtualPad pad;
    QVERIFY(plug(pad) >= 0);

    // A worn stick drifting inside the dead zone, on both sticks and the triggers.
    const int16_t drift[][2] = {{3000, -2000}, {-4500, 4000}, {1200, 4800}};
    for (const auto &d : drift) {
        pad.set_stick(d[0], d[1]);
        pad.set_axis(PadState::RightY, d[1]);
        pad.set_axis(PadState::RightX, d[0]);
        wait_state(pad, [&](const PadState &s) { return s.axes[PadState::LeftX] == d[0] && s.axes[PadState::RightX] == d[0]; });
    }
    QCOMPARE(drive.count(), 0);
    QCOMPARE(zoom.count(), 0);

    // Out and back: the speeds while out, then exactly one stop.
    pad.set_stick(full, -full);
    QVERIFY(drive.wait(5000));
    pad.set_stick(2000, 0);
    wait_state(pad, [](const PadState &s) { return s.axes[PadState::LeftX] == 2000; });
    pad.set_stick(-1000, 1000);
    wait_state(pad, [](const PadState &s) { return s.axes[PadState::LeftX] == -1000; });
    QVERIFY(drive.count() >= 2);
    const Drive last = drive_at(drive, drive.count() - 1);
    QCOMPARE(last.speed, pad_mapping::PanTilt{});
    for (int i = 0; i < drive.count() - 1; ++i)
        QVERIFY(drive_at(drive, i).speed != pad_mapping::PanTilt{});
    QCOMPARE(zoom.count(), 0);
}

void TestGamepads::sdl_axes_reach_the_mapping_the_right_way_round()
{
    // SDL's y grows downwards and its triggers rest at 0: the pad's own conventions, which
    // the pure mapping's table takes as given, checked once through the real path.
    QSignalSpy drive(pads.get(), &Gamepads::drive);
    QSignalSpy zoom(pads.get(), &Gamepads::zoom);
    VirtualPad pad;
    const int id = plug(pad);
    QVERIFY(id >= 0);

    pad.set_stick(-full, -full);  // up and to the left
    QVERIFY(QTest::qWaitFor([&] { return !drive.isEmpty(); }, 5000));
    QCOMPARE(drive_at(drive, drive.count() - 1).speed, (pad_mapping::PanTilt{-0x18, 0x17}));
    QCOMPARE(drive_at(drive, drive.count() - 1).camera, std::nullopt);

    pad.set_axis(PadState::RightY, -full);  // right stick up: tele
    QVERIFY(zoom.wait(5000));
    QCOMPARE(zoom.last().at(2).toInt(), 7);
    pad.set_axis(PadState::RightY, 0);
    QVERIFY(zoom.wait(5000));
    QCOMPARE(zoom.last().at(2).toInt(), 0);

    PadSettings s = pads->settings(id);
    s.zoom = PadSettings::Zoom::Triggers;
    pads->save_settings(id, s);
    zoom.clear();
    pad.set_axis(PadState::LeftTrigger, full);
    QVERIFY(zoom.wait(5000));
    QCOMPARE(zoom.last().at(2).toInt(), -7);
    // With the triggers in charge the right stick zooms nothing.
    pad.set_axis(PadState::LeftTrigger, 0);
    QVERIFY(zoom.wait(5000));
    QCOMPARE(zoom.last().at(2).toInt(), 0);
    pad.set_axis(PadState::RightY, full);
    wait_state(pad, [](const PadState &st) { return st.axes[PadState::RightY] == full; });
    QCOMPARE(zoom.last().at(2).toInt(), 0);
}

void TestGamepads::buttons_act_once_per_press_and_fine_speed_while_held()
{
    QSignalSpy preset(pads.get(), &Gamepads::preset);
    QSignalSpy home(pads.get(), &Gamepads::home);
    QSignalSpy next(pads.get(), &Gamepads::next_camera);
    QSignalSpy previous(pads.get(), &Gamepads::previous_camera);
    QSignalSpy drive(pads.get(), &Gamepads::drive);
    VirtualPad pad;
    QVERIFY(plug(pad) >= 0);

    struct Press {
        const char *button;
        QSignalSpy *spy;
        int index;  // the preset index expected, or -1
    };
    const Press presses[] = {{"a", &preset, 0}, {"y", &preset, 3}, {"dpdown", &preset, 5},
                             {"start", &home, -1}, {"dpright", &next, -1}, {"dpleft", &previous, -1}};
    for (const Press &p : presses) {
        const int before = p.spy->count();
        pad.set_button(button(p.button), true);
        QVERIFY2(p.spy->wait(5000), p.button);
        // Held: nothing more, however long.
        pad.set_axis(PadState::RightX, 1000);
        wait_state(pad, [](const PadState &s) { return s.axes[PadState::RightX] == 1000; });
        pad.set_button(button(p.button), false);
        pad.set_axis(PadState::RightX, 0);
        wait_state(pad, [&](const PadState &s) { return !s.pressed(button(p.button)) && s.axes[PadState::RightX] == 0; });
        QCOMPARE(p.spy->count(), before + 1);
        if (p.index >= 0)
            QCOMPARE(p.spy->last().at(1).toInt(), p.index);
    }
    QCOMPARE(preset.last().at(0).value<std::optional<int>>(), std::nullopt);

    // Fine speed while the shoulder is held, full speed again once it is let go, the stick
    // held still all the while.
    pad.set_stick(full, 0);
    QVERIFY(QTest::qWaitFor([&] { return !drive.isEmpty() && drive_at(drive, drive.count() - 1).speed.pan == 0x18; }, 5000));
    pad.set_button(button("leftshoulder"), true);
    QVERIFY(QTest::qWaitFor([&] { return drive_at(drive, drive.count() - 1).speed.pan == 6; }, 5000));
    pad.set_button(button("leftshoulder"), false);
    QVERIFY(QTest::qWaitFor([&] { return drive_at(drive, drive.count() - 1).speed.pan == 0x18; }, 5000));
}

void TestGamepads::settings_per_pad_survive_a_restart()
{
    // A database made before pads existed: no gamepad table until the first save.
    VirtualPad first("Velmora Test Pad");
    VirtualPad second("Velmora Test Pad");
    const int a = plug(first);
    const int b = plug(second);
    QVERIFY(a >= 0 && b >= 0);
    QVERIFY(pads->settings(a) == PadSettings());

    PadSettings s;
    s.stick = {0.25, 1.0, true};
    s.camera = 3;
    s.buttons = {{button("rightshoulder"), {PadAction::Kind::NextCamera, 0}}};
    pads->save_settings(b, s);
    QVERIFY(pads->settings(b) == s);
    QVERIFY(pads->settings(a) == PadSettings());

    // The next run: the same pads in the same order find their own settings.
    pads.reset();
    start_pads();
    QVERIFY(plug(first) >= 0);
    QVERIFY(plug(second) >= 0);
    QVERIFY(pads->settings(first.instance_id()) == PadSettings());
    QVERIFY(pads->settings(second.instance_id()) == s);
    const std::optional<GamepadRow> row = store->gamepad_settings(pads->key(second.instance_id()));
    QVERIFY(row);
    QCOMPARE(row->name, QStringLiteral("Velmora Test Pad"));
    QCOMPARE(row->camera_id, 3);
}

void TestGamepads::a_pad_given_to_a_camera_and_that_camera_deleted()
{
    QSignalSpy drive(pads.get(), &Gamepads::drive);
    VirtualPad pad;
    const int id = plug(pad);
    QVERIFY(id >= 0);
    PadSettings s;
    s.camera = 2;
    pads->save_settings(id, s);

    pad.set_stick(0, full);
    QVERIFY(QTest::qWaitFor([&] { return !drive.isEmpty(); }, 5000));
    QCOMPARE(drive_at(drive, drive.count() - 1).camera, 2);
    QCOMPARE(drive_at(drive, drive.count() - 1).speed, (pad_mapping::PanTilt{0, -0x17}));

    // Deleted: the pad follows the active camera from now on, also in the store, so that
    // the camera that gets id 2 next is not driven by it.
    pads->forget_camera(2);
    QCOMPARE(pads->settings(id).camera, std::nullopt);
    QCOMPARE(store->gamepad_settings(pads->key(id))->camera_id, std::nullopt);
    pad.set_stick(0, -full);
    QVERIFY(QTest::qWaitFor([&] { return drive_at(drive, drive.count() - 1).speed.tilt == 0x17; }, 5000));
    QCOMPARE(drive_at(drive, drive.count() - 1).camera, std::nullopt);
}

QTEST_GUILESS_MAIN(TestGamepads)
#include "test_gamepads.moc"
