// The presets panel alone, without the main window: its own list, buttons and slider, a
// real store, fake cameras on 127.0.0.1, the motion controller and, for a preset's picture,
// a real player on a real RTSP stream.

#include "forms/player_dlg.h"
#include "forms/preset_dlg.h"
#include "forms/presets_panel.h"
#include "motion/motion_controller.h"
#include "support/app_rig.h"
#include "support/modal_script.h"
#include "support/rtsp_server.h"
#include "video/frame_codec.h"
#include "visca/visca.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <chrono>
#include <map>
#include <memory>

namespace {
// Tests the presets panel without the main window. PanelHost builds the panel's widgets in a plain
// window and supplies what the panel borrows: one ViscaClient per stored camera keyed by id, a
// MotionController resolving ids through that map, an active camera, and a map of open players.
// The active camera and the players are read through lambdas, so tests can change them after
// construction. Each test starts from AppRig's fake cameras, fills the store, builds a host and
// drives buttons, the slider or motion keys. It then compares what the fake cameras received with
// the byte strings below and memory(), along with the store and list contents.
const QByteArray display_off = QByteArray::fromHex("81017e011803ff");
const QByteArray drive_stop = QByteArray::fromHex("8101060110100303ff");
const QByteArray drive_left = QByteArray::fromHex("8101060110100103ff");

// Builds a memory command from a fixed prefix, the hex op given, the number as one raw byte and a
// fixed terminator. So memory("02", 7) and memory("02", 2) differ only in the byte before the
// terminator.
QByteArray memory(const char *op, int number)
{
    return QByteArray::fromHex("8101043f") + QByteArray::fromHex(op) + QByteArray(1, char(number)) +
           QByteArray::fromHex("ff");
}

// The panel's widgets as the main form has them, in a plain window, and what the panel
// borrows from the main window: the clients, the motion controller, the active camera and
// the open players.
struct PanelHost {
    // The lookup runs at call time, so ids without a client yield nullptr instead of failing.
    explicit PanelHost(Store &store)
        : motion([this](int id) -> ViscaClient * {
              auto client = clients.find(id);
              return client == clients.end() ? nullptr : client->second.get();
          }),
          panel(widgets, store, clients, motion, [this] { return active; },
                [this](int id) {
                    auto open = players.find(id);
                    return open == players.end() ? nullptr : open->second;
                },
                &window)
    {
        widgets.speed->setRange(1, 10);
        // Clients exist only for cameras already in the store, so every test adds its cameras
        // before building the host.
        for (const Camera &camera : store.all_cameras())
            clients[camera.id] = std::make_unique<ViscaClient>(camera.ip_address, camera.visca_port);
        window.show();
    }

    void make_active(int camera)
    {
        active = camera;
        motion.set_active_camera(camera);
    }

    QListWidget *list() const { return widgets.list; }
    QPushButton *run() const { return widgets.run; }
    QPushButton *add() const { return widgets.add; }
    QPushButton *remove() const { return widgets.remove; }
    QSlider *speed() const { return widgets.speed; }
    QLabel *caption() const { return widgets.speed_caption; }

    // Members are built in declaration order: the window before the widgets parented on it, the
    // panel last so everything it takes by reference already exists; destruction runs the other
    // way, removing the panel before them.
    QWidget window;
    const PresetsPanel::Widgets widgets{new QListWidget(&window), new QPushButton(&window), new QPushButton(&window),
                                        new QPushButton(&window), new QSlider(Qt::Horizontal, &window),
                                        new QLabel("Speed", &window)};
    ClientMap clients;
    MotionController motion;
    std::optional<int> active;
    std::map<int, VideoPlayer *> players;
    PresetsPanel panel;
};
}  // namespace

class TestPresetsPanel : public AppRig {
    Q_OBJECT

private:
    // Stores a preset directly, bypassing the panel, with a small encoded blank frame as its
    // picture.
    void add_preset(int camera_id, int number, const QString &name)
    {
        Preset preset;
        preset.camera_id = camera_id;
        preset.number = number;
        preset.name = name;
        preset.img = encode_frame(Frame(36, 64, pixel::bgr));
        store->add_preset(preset);
    }

    // Returns the row texts top to bottom, as the operator sees them.
    static QStringList texts(const QListWidget *list)
    {
        QStringList shown;
        for (int row = 0; row < list->count(); ++row)
            shown << list->item(row)->text();
        return shown;
    }

private slots:
    void init() { set_up(); }
    void cleanup() { tear_down(); }

    void memory_numbers_are_the_lowest_free_per_camera()
    {
        const int a = add_camera("A", *cam_a);
        const int b = add_camera("B", *cam_b);
        PanelHost host(*store);
        PresetsPanel &panel = host.panel;
        QCOMPARE(panel.find_free_cell(a), 1);
        add_preset(a, 1, "P");
        QCOMPARE(panel.find_free_cell(a), 2);
        QCOMPARE(panel.find_free_cell(b), 1);
        add_preset(a, 2, "P");
        add_preset(a, 3, "P");
        store->delete_preset(store->presets_of_camera(a)[1].id);  // number 2
        QCOMPARE(panel.find_free_cell(a), 2);
        // Filling 4 to 100 on b still leaves 1 free; once 1 to 3 are filled too, nothing is free,
        // so no number above 100 is offered.
        for (int n = 4; n <= 100; ++n)
            add_preset(b, n, "P");
        QCOMPARE(panel.find_free_cell(b), 1);
        for (int n = 1; n <= 3; ++n)
            add_preset(b, n, "P");
        QCOMPARE(panel.find_free_cell(b), std::nullopt);
    }

    // The list is the active camera's, oldest first; run and the keys' index recall by
    // memory number, and removing asks first and touches no camera memory.
    void list_recall_and_remove()
    {
        const int a = add_camera("A", *cam_a);
        const int b = add_camera("B", *cam_b);
        add_preset(a, 7, "Pulpit");
        add_preset(b, 1, "Other camera");
        add_preset(a, 2, "Choir");
        PanelHost host(*store);
        host.make_active(a);
        // The list keeps insertion order (7 before 2) and leaves out b's preset.
        host.panel.load_active_cam_presets();
        QCOMPARE(texts(host.list()), (QStringList{"Pulpit", "Choir"}));
        QCOMPARE(host.list()->iconSize(), QSize(136, 136));

        // Index 2 is past the last row; the exact datagram count after it shows this sent nothing.
        host.panel.run_preset_by_index(2);  // two presets: nothing
        host.list()->setCurrentRow(1);
        host.run()->click();
        // Each recall sends three datagrams: display_off, the memory command and display_off
        // again. Row 1 is Choir, number 2, and index 0 recalls Pulpit, number 7.
        QVERIFY(cam_a->wait_for(3));
        host.panel.run_preset_by_index(0);
        QVERIFY(cam_a->wait_for(6));
        // Settling lets any stray extra datagram arrive before the exact comparison.
        cam_a->settle(100);
        QCOMPARE(cam_a->payloads(), (QList<QByteArray>{display_off, memory("02", 2), display_off, display_off,
                                                       memory("02", 7), display_off}));
        cam_a->clear();

        ModalScript answers;
        QStringList asked;
        // Each call queues a handler for one more QMessageBox, which records "title: text" and
        // clicks the given button.
        const auto answer = [&](QMessageBox::StandardButton button) {
            answers.then("QMessageBox", [&asked, button](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                asked << box->windowTitle() + ": " + box->text();
                ModalScript::click_later(box->button(button));
            });
        };
        host.list()->setCurrentRow(0);
        answer(QMessageBox::Cancel);
        host.remove()->click();
        QCOMPARE(texts(host.list()), (QStringList{"Pulpit", "Choir"}));
        answer(QMessageBox::Ok);
        host.remove()->click();
        // Cancel left the selection on row 0, so both questions name Pulpit.
        QCOMPARE(asked, (QStringList{"Confirm remove: Remove preset: Pulpit", "Confirm remove: Remove preset: Pulpit"}));
        QCOMPARE(texts(host.list()), QStringList{"Choir"});
        QCOMPARE(store->presets_of_camera(a).size(), 1);
        QCOMPARE(store->presets_of_camera(b).size(), 1);
        cam_a->settle(100);
        // Removal changes only the store; neither camera receives anything.
        QCOMPARE(cam_a->count(), 0);
        QCOMPARE(cam_b->count(), 0);
    }

    // The add button on a camera that is driving: it is stopped and held still, the live
    // picture is taken once it has had time to come to rest, a key pressed while the dialog
    // is open moves nothing, and the preset is stored, listed and set in the camera's memory.
    void adding_takes_the_picture_of_a_camera_at_rest()
    {
        RtspServer server("admin", "secret", 640, 360);
        QVERIFY(server.is_listening());
        const int a = add_camera("A", *cam_a, server.port());
        PanelHost host(*store);
        QSignalSpy said(&host.panel, &PresetsPanel::status_message);
        host.make_active(a);
        // With no player open for the camera, add only emits one status message.
        host.add()->click();
        QCOMPARE(said.count(), 1);
        QVERIFY(said.first().first().toString().startsWith("Open this camera's video window"));

        VideoPlayer player(*store->camera_by_id(a), *store);
        // Registering the player lets the panel's lookup lambda find it.
        host.players[a] = &player;
        player.show();
        QTRY_VERIFY_WITH_TIMEOUT(player.has_picture(), 20000);
        // The first connection makes the panel create the preset from the screenshot; the second
        // records when the picture was taken.
        QObject::connect(&player, &VideoPlayer::generate_screenshot, &host.panel, &PresetsPanel::create_new_preset);
        QSignalSpy frames(&player, &VideoPlayer::generate_screenshot);
        std::chrono::steady_clock::time_point picture_taken;
        QObject::connect(&player, &VideoPlayer::generate_screenshot, &host.panel,
                         [&] { picture_taken = std::chrono::steady_clock::now(); });

        // Left starts a drive, so the add that follows must stop a moving camera.
        host.motion.key_press(Qt::Key_Left, false);
        QVERIFY(cam_a->wait_for(1));
        ModalScript dialog;
        dialog.then("PresetDlg", [&](QWidget *modal) {
            // Up is pressed while the dialog is open; the expected payloads later contain nothing
            // for it.
            host.motion.key_press(Qt::Key_Up, false);
            modal->findChild<QLineEdit *>("lineEdit")->setText("Altar");
            qobject_cast<QDialog *>(modal)->accept();
        });
        host.add()->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.done(), 20000);
        QTRY_COMPARE(host.list()->count(), 1);
        host.motion.key_release(Qt::Key_Up, false);
        host.motion.key_release(Qt::Key_Left, false);
        cam_a->settle(300);

        QCOMPARE(said.count(), 1);
        QCOMPARE(frames.count(), 1);
        const QList<FakeCamera::Datagram> got = cam_a->received();
        // The camera gets only the drive, the stop and the store command; the Up key and both
        // releases send nothing.
        QCOMPARE(cam_a->payloads(), (QList<QByteArray>{drive_left, drive_stop, memory("01", 1)}));
        // got[1] is the stop, and the picture must come at least 400 ms after it arrived.
        QVERIFY(picture_taken - got[1].arrived >= std::chrono::milliseconds(400));
        const QVector<Preset> stored = store->presets_of_camera(a);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].name, QString("Altar"));
        QCOMPARE(stored[0].number, 1);
        Frame decoded;
        QVERIFY(decode_frame(stored[0].img, decoded));
        // A width of 640 shows the picture came from the live stream, not from a stored frame.
        QCOMPARE(decoded.cols(), 640);
        QCOMPARE(host.list()->item(0)->text(), QString("Altar"));
    }

    // The slider shows the active camera's preset speed and sends only the operator's moves;
    // a camera that does not answer hides it with its caption.
    void speed_slider_follows_the_active_camera()
    {
        const int a = add_camera("A", *cam_a);
        const int b = add_camera("B", *cam_b);
        // Only cam_a is given an inquiry reply; cam_b stays silent.
        cam_a->set_inquiry_reply(FakeCamera::wrap(QByteArray::fromHex("905005ff"), 0));
        PanelHost host(*store);
        QSignalSpy a_answered(host.clients.at(a).get(), &ViscaClient::preset_speed_read);
        host.make_active(a);
        host.panel.set_preset_speed_control();
        QTRY_COMPARE(a_answered.count(), 1);
        // The slider shows the speed read from cam_a's reply.
        QCOMPARE(host.speed()->value(), 5);
        QVERIFY(host.speed()->isVisible() && host.caption()->isVisible());

        host.speed()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QVERIFY(cam_a->wait_for(2));
        cam_a->settle(100);
        // The inquiry comes first, then a single command from the step; the panel setting the
        // slider from the reply sent nothing itself.
        QCOMPARE(cam_a->payloads(), (QList<QByteArray>{QByteArray::fromHex("81090100ff"),
                                                       QByteArray::fromHex("81010106ff")}));

        QSignalSpy b_answered(host.clients.at(b).get(), &ViscaClient::preset_speed_read);
        host.make_active(b);
        host.panel.set_preset_speed_control();
        // preset_speed_read is emitted for the silent camera too, so the spy waits for the outcome
        // rather than for a reply.
        QTRY_COMPARE(b_answered.count(), 1);
        QVERIFY(!host.speed()->isVisible() && !host.speed()->isEnabled());
        QVERIFY(!host.caption()->isVisible());
    }
};

QTEST_MAIN(TestPresetsPanel)
#include "test_presets_panel.moc"
