// The main window with SDL's virtual pads plugged in: what the cameras (fake ones on
// 127.0.0.1, recording every datagram) receive while an operator aims with a pad, with
// the camera simulator's own VISCA code reading the same datagrams.

#include "forms/camera_items.h"
#include "forms/gamepad_dlg.h"
#include "forms/pad_wiring.h"
#include "forms/velmora_dlg.h"
#include "models.h"
#include "sim_camera.h"
#include "support/app_rig.h"
#include "support/modal_script.h"
#include "support/virtual_pad.h"
#include "support/visca_bytes.h"

#include <QAction>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include <chrono>
#include <memory>
#include <optional>

namespace {
constexpr int full = 32767;
constexpr int half = 18841;  // half way between the 15 % dead zone and the rim: 0.5 after it

const QByteArray zoom_stop = QByteArray::fromHex("81010407 00ff");

int button(const char *name)
{
    return pad_buttons::from_name(QString::fromLatin1(name));
}

// A pan-tilt drive 81 01 06 01 VV WW PP TT FF read back into signed speeds: a still axis
// reads 0 whatever its speed byte.
std::optional<pad_mapping::PanTilt> pan_tilt_of(const QByteArray &p)
{
    if (p.size() != 9 || !p.startsWith(QByteArray::fromHex("81010601")))
        return std::nullopt;
    const int pan = quint8(p[4]), tilt = quint8(p[5]);
    const int pan_dir = p[6], tilt_dir = p[7];
    return pad_mapping::PanTilt{pan_dir == 1 ? -pan : pan_dir == 2 ? pan : 0,
                                tilt_dir == 1 ? tilt : tilt_dir == 2 ? -tilt : 0};
}

// The variable zoom 81 01 04 07 2p/3p FF as +p tele, -p wide; the stop 00 as 0.
std::optional<int> zoom_of(const QByteArray &p)
{
    if (p.size() != 6 || !p.startsWith(QByteArray::fromHex("81010407")))
        return std::nullopt;
    const int b = quint8(p[4]);
    return (b >> 4) == 2 ? (b & 0xF) : (b >> 4) == 3 ? -(b & 0xF) : 0;
}

std::optional<pad_mapping::PanTilt> last_pan_tilt(const FakeCamera &camera)
{
    const QList<QByteArray> payloads = camera.payloads();
    for (auto it = payloads.rbegin(); it != payloads.rend(); ++it) {
        if (auto speed = pan_tilt_of(*it))
            return speed;
    }
    return std::nullopt;
}
}  // namespace

class TestPadWindow : public AppRig {
    Q_OBJECT

private:
    int add_camera(const QString &name, quint16 port)
    {
        Camera camera;
        camera.name = name;
        camera.ip_address = QStringLiteral("127.0.0.1");
        camera.visca_port = int(port);
        return store->add_camera(camera);
    }

    static QListView *camera_list(VelmoraDlg &w) { return w.findChild<QListView *>("listView"); }
    static Gamepads &pads_of(VelmoraDlg &w) { return w.findChild<PadWiring *>()->gamepads(); }

    // The window with cameras A and B, A active (reset and asked already, the record
    // cleared), its pads being read.
    std::unique_ptr<VelmoraDlg> window_on_camera_a()
    {
        add_camera("A", cam_a->port());
        add_camera("B", cam_b->port());
        auto w = std::make_unique<VelmoraDlg>(*store);
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w.get()) || !cam_a->wait_for(2) || w->active_cam_id() != 1)
            return nullptr;
        Gamepads &pads = pads_of(*w);
        // The test's own SDL calls must not race SDL's start on the reader's thread.
        if (!QTest::qWaitFor([&] { return pads.ready() || !pads.unavailable_reason().isEmpty(); }, 10000) ||
            !pads.ready())
            return nullptr;
        cam_a->settle();
        cam_a->clear();
        return w;
    }

    static bool seen(VelmoraDlg &w, const VirtualPad &pad)
    {
        return QTest::qWaitFor([&] { return pads_of(w).info(pad.instance_id()).has_value(); }, 10000);
    }

    // Presses and lets go of a button, and waits until the window has read both.
    static void tap(VelmoraDlg &w, VirtualPad &pad, const char *name)
    {
        pad.set_button(button(name), true);
        QVERIFY(QTest::qWaitFor([&] { return pads_of(w).state(pad.instance_id()).pressed(button(name)); }, 5000));
        pad.set_button(button(name), false);
        QVERIFY(QTest::qWaitFor([&] { return !pads_of(w).state(pad.instance_id()).pressed(button(name)); }, 5000));
    }

    // Sends the camera home with the window's button: a datagram that marks a point in the
    // camera's record (UDP on loopback keeps the order).
    static void mark(VelmoraDlg &w, FakeCamera &camera)
    {
        const int before = camera.count();
        w.findChild<QPushButton *>("btnPanHome")->click();
        QVERIFY(camera.wait_for(before + 1));
        QVERIFY(QTest::qWaitFor([&] { return camera.payloads().endsWith(pan_home); }, 3000));
    }

private slots:
    void init() { set_up(); }
    void cleanup() { tear_down(); }

    void the_pad_aims_the_active_camera_and_the_simulator_follows()
    {
        auto w = window_on_camera_a();
        QVERIFY(w);
        VirtualPad pad;
        QVERIFY(seen(*w, pad));
        QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("Gamepad connected: Velmora Test Pad"));

        // A worn stick drifting inside the dead zone: the camera hears nothing before the mark.
        pad.set_stick(4000, -3500);
        pad.set_axis(PadState::RightY, 4500);
        QVERIFY(QTest::qWaitFor([&] { return pads_of(*w).state(pad.instance_id()).axes[PadState::RightY] == 4500; }, 5000));
        mark(*w, *cam_a);
        QCOMPARE(cam_a->payloads(), QList<QByteArray>{pan_home});

        // Stick positions against the speed bytes the camera receives, under a new pad's
        // settings (dead zone 15 %, the curve half way to cubic): any angle, each axis on its
        // own scale.
        struct Row {
            int16_t x, y;
            pad_mapping::PanTilt speed;
        };
        const Row rows[] = {
            {full, -full, {0x18, 0x17}},   // up-right, full
            {half, 0, {8, 0}},             // half right: pan alone, tilt still
            {-full, half, {-0x18, -8}},    // left, a little down
            {0, -32768, {0, 0x17}},        // straight up
        };
        for (const Row &row : rows) {
            pad.set_stick(row.x, row.y);
            QVERIFY2(QTest::qWaitFor([&] { return last_pan_tilt(*cam_a) == row.speed; }, 5000),
                     qPrintable(QStringLiteral("stick %1, %2").arg(row.x).arg(row.y)));
        }
        // Back to the centre: exactly one stop, then nothing until the mark.
        pad.set_stick(1500, -800);
        QVERIFY(QTest::qWaitFor([&] { return last_pan_tilt(*cam_a) == pad_mapping::PanTilt{}; }, 5000));
        mark(*w, *cam_a);
        QList<QByteArray> payloads = cam_a->payloads();
        QCOMPARE(payloads.takeLast(), pan_home);
        QCOMPARE(pan_tilt_of(payloads.takeLast()), pad_mapping::PanTilt{});
        QVERIFY(pan_tilt_of(payloads.last()) != pad_mapping::PanTilt{});

        // Zoom on the right stick at the camera's variable speed, and its stop.
        pad.set_axis(PadState::RightY, -full);
        QVERIFY(QTest::qWaitFor([&] { return zoom_of(cam_a->payloads().last()) == 7; }, 5000));
        pad.set_axis(PadState::RightY, half);
        QVERIFY(QTest::qWaitFor([&] { return zoom_of(cam_a->payloads().last()) == -3; }, 5000));
        pad.set_axis(PadState::RightY, 0);
        QVERIFY(QTest::qWaitFor([&] { return cam_a->payloads().last() == zoom_stop; }, 5000));

        // The simulator's own reading of all that, at the times it arrived: every command
        // understood, and the head panned, tilted and zoomed on the way.
        camsim::SimCamera sim(1);
        const QList<FakeCamera::Datagram> received = cam_a->received();
        const auto start = received.first().arrived;
        bool panned = false, tilted = false, zoomed = false;
        for (const FakeCamera::Datagram &d : received) {
            const double now = std::chrono::duration<double>(d.arrived - start).count();
            const camsim::Position at = sim.view(now).position;
            panned = panned || at.pan != 0;
            tilted = tilted || at.tilt != 0;
            zoomed = zoomed || at.zoom != 1;
            const QString log = sim.handle(d.bytes, now, 1).log;
            QVERIFY2(!log.contains("unknown") && !log.contains("not understood") && !log.contains("out of"),
                     qPrintable(log));
        }
        QVERIFY(panned && tilted && zoomed);
    }

    void buttons_recall_presets_go_home_and_walk_the_camera_list()
    {
        auto w = window_on_camera_a();
        QVERIFY(w);
        for (int number : {3, 5}) {
            Preset preset;
            preset.camera_id = 1;
            preset.name = QStringLiteral("P%1").arg(number);
            preset.number = number;
            store->add_preset(preset);
        }
        VirtualPad pad;
        QVERIFY(seen(*w, pad));

        // B: the second preset in A's list, memory 5.
        tap(*w, pad, "b");
        QVERIFY(QTest::qWaitFor([&] { return cam_a->payloads().contains(QByteArray::fromHex("8101043f0205ff")); }, 5000));
        tap(*w, pad, "start");
        QVERIFY(QTest::qWaitFor([&] { return cam_a->payloads().contains(pan_home); }, 5000));

        // D-pad right and left walk the list as a click would: the camera made active gets its
        // RESET; from the last the next one is the first.
        struct Step {
            const char *button;
            int active;
            FakeCamera *camera;
        };
        const Step steps[] = {{"dpright", 2, cam_b.get()}, {"dpright", 1, cam_a.get()}, {"dpleft", 2, cam_b.get()}};
        for (const Step &step : steps) {
            step.camera->settle();
            step.camera->clear();
            tap(*w, pad, step.button);
            QCOMPARE(w->active_cam_id(), step.active);
            QCOMPARE(camera_list(*w)->currentIndex().data(CameraIdRole).toInt(), step.active);
            QVERIFY(step.camera->wait_for(1));
            QVERIFY(QTest::qWaitFor([&] {
                        for (const auto &d : step.camera->received())
                            if (d.bytes == reset_datagram)
                                return true;
                        return false;
                    }, 3000));
        }

        // With a dialog open the buttons do nothing: the operator may be trying them there.
        ModalScript script;
        script.then("GamepadDlg", [&](QWidget *dialog) {
            pad.set_button(button("dpright"), true);
            QVERIFY(QTest::qWaitFor([&] { return pads_of(*w).state(pad.instance_id()).pressed(button("dpright")); }, 5000));
            static_cast<QDialog *>(dialog)->reject();
        });
        script.reject_the_rest();
        w->findChild<QAction *>("actionGamepad")->trigger();
        QVERIFY(script.done());
        QCOMPARE(w->active_cam_id(), 2);
        pad.set_button(button("dpright"), false);
    }

    void a_pad_given_to_one_camera_while_another_is_active()
    {
        auto w = window_on_camera_a();
        QVERIFY(w);
        Gamepads &pads = pads_of(*w);
        VirtualPad follower("Velmora Test Pad");
        VirtualPad stage("Velmora Test Pad");
        QVERIFY(seen(*w, follower) && seen(*w, stage));
        PadSettings on_b = pads.settings(stage.instance_id());
        on_b.camera = 2;
        pads.save_settings(stage.instance_id(), on_b);

        stage.set_stick(full, 0);
        follower.set_stick(0, -full);
        QVERIFY(QTest::qWaitFor([&] { return last_pan_tilt(*cam_b) == pad_mapping::PanTilt{0x18, 0}; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return last_pan_tilt(*cam_a) == pad_mapping::PanTilt{0, 0x17}; }, 5000));
        const pad_mapping::PanTilt stage_drive{0x18, 0};
        for (const QByteArray &p : cam_a->payloads())
            QVERIFY(pan_tilt_of(p) != stage_drive);

        // B made active with the follower still pushed: A is stopped, B keeps the stage pad's
        // drive and gets nothing from the follower until it has been back at rest.
        cam_b->settle();
        cam_b->clear();
        camera_list(*w)->setCurrentIndex(camera_list(*w)->model()->index(1, 0));
        QCOMPARE(w->active_cam_id(), 2);
        QVERIFY(QTest::qWaitFor([&] { return last_pan_tilt(*cam_a) == pad_mapping::PanTilt{}; }, 5000));
        follower.set_stick(-full, -full);
        QVERIFY(QTest::qWaitFor([&] { return pads.state(follower.instance_id()).axes[PadState::LeftX] == -full; }, 5000));
        cam_b->settle();
        for (const QByteArray &p : cam_b->payloads())
            QVERIFY(!pan_tilt_of(p) || pan_tilt_of(p) == stage_drive);
        follower.set_stick(0, 0);
        QVERIFY(QTest::qWaitFor([&] { return pads.state(follower.instance_id()).axes[PadState::LeftX] == 0; }, 5000));
        follower.set_stick(-full, 0);
        QVERIFY(QTest::qWaitFor([&] { return last_pan_tilt(*cam_b) == pad_mapping::PanTilt{-0x18, 0}; }, 5000));
    }

    void a_pad_whose_camera_is_deleted_follows_the_active_one()
    {
        // Camera ids are handed out again: a pad left on a deleted camera's id would drive
        // the next camera that gets it.
        auto w = window_on_camera_a();
        QVERIFY(w);
        Gamepads &pads = pads_of(*w);
        VirtualPad pad;
        QVERIFY(seen(*w, pad));
        PadSettings on_b = pads.settings(pad.instance_id());
        on_b.camera = 2;
        pads.save_settings(pad.instance_id(), on_b);

        ModalScript script;
        script.then("CamerasDlg", [](QWidget *dialog) {
                  auto *list = dialog->findChild<QListView *>("listView");
                  list->setCurrentIndex(list->model()->index(1, 0));
                  ModalScript::click_later(dialog->findChild<QPushButton *>("btnDelete"));
              })
            .then("QMessageBox", [](QWidget *box) {
                ModalScript::click_later(qobject_cast<QMessageBox *>(box)->button(QMessageBox::Ok));
            })
            .then("CamerasDlg", [](QWidget *dialog) { QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection); });
        w->findChild<QAction *>("actionCameras")->trigger();
        QVERIFY(script.done());
        QVERIFY(!store->camera_by_id(2));

        QCOMPARE(pads.settings(pad.instance_id()).camera, std::nullopt);
        QCOMPARE(store->gamepad_settings(pads.key(pad.instance_id()))->camera_id, std::nullopt);
        pad.set_stick(0, -full);
        QVERIFY(QTest::qWaitFor([&] { return last_pan_tilt(*cam_a) == pad_mapping::PanTilt{0, 0x17}; }, 5000));
    }

    void unplugged_while_driving_stops_the_camera()
    {
        auto w = window_on_camera_a();
        QVERIFY(w);
        auto pad = std::make_unique<VirtualPad>();
        QVERIFY(seen(*w, *pad));
        pad->set_stick(-full, 0);
        pad->set_axis(PadState::RightY, full);
        QVERIFY(QTest::qWaitFor([&] { return last_pan_tilt(*cam_a) == pad_mapping::PanTilt{-0x18, 0}; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return cam_a->payloads().contains(QByteArray::fromHex("81010407 37ff")); }, 5000));

        pad->unplug();
        QVERIFY(QTest::qWaitFor([&] { return last_pan_tilt(*cam_a) == pad_mapping::PanTilt{} &&
                                             cam_a->payloads().contains(zoom_stop); }, 5000));
        QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("Gamepad disconnected: Velmora Test Pad"));
        mark(*w, *cam_a);
        QList<QByteArray> payloads = cam_a->payloads();
        QCOMPARE(payloads.takeLast(), pan_home);
        QCOMPARE(payloads.count(zoom_stop), 1);
        QCOMPARE(std::count_if(payloads.begin(), payloads.end(),
                               [](const QByteArray &p) { return pan_tilt_of(p) == pad_mapping::PanTilt{}; }),
                 1);
    }
};

QTEST_MAIN(TestPadWindow)
#include "test_pad_window.moc"
