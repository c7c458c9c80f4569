// The presets panel in the main window: the add flow from a live frame of a real RTSP stream,
// recalling by key and removing, against a real store and fake cameras on 127.0.0.1.

#include "forms/camera_items.h"
#include "forms/player_dlg.h"
#include "forms/preset_dlg.h"
#include "forms/velmora_dlg.h"
#include "models.h"
#include "support/app_rig.h"
#include "support/mat_frame.h"
#include "support/modal_script.h"
#include "support/rtsp_server.h"
#include "video/frame_codec.h"
#include "video/frame_convert.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QtEndian>
#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <memory>
#include <utility>

namespace {
const QByteArray display_off = QByteArray::fromHex("81017e011803ff");

QByteArray memory(const char *op, int number)
{
    return QByteArray::fromHex("8101043f") + QByteArray::fromHex(op) + QByteArray(1, char(number)) +
           QByteArray::fromHex("ff");
}

Frame test_frame(int seed)
{
    cv::Mat frame(90, 160, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    return frame_of(frame);
}

// Several hundred kilobytes, far more than the head of a picture the list reads.
Frame enlarged(const Frame &frame)
{
    cv::Mat big;
    cv::resize(mat_of(frame), big, cv::Size(640, 360), 0, 0, cv::INTER_LINEAR);
    return frame_of(big);
}

// The picture as the program stored it before thumbnails: the same header with version 1,
// straight followed by the frame's compressed pixels (a version-2 BLOB without its thumbnail).
QByteArray stored_without_thumbnail(const Frame &frame)
{
    QByteArray blob = encode_frame(frame);
    const auto thumbnail_bytes = qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(blob.constData()) + 36);
    blob[4] = 1;
    return blob.left(28) + blob.mid(40 + int(thumbnail_bytes));
}

QImage icon_image(const QListWidgetItem *item)
{
    return item->icon().pixmap(136, 136).toImage().convertToFormat(QImage::Format_RGB888);
}

bool same_pixels(const Frame &a, const Frame &b)
{
    return a.rows() == b.rows() && a.cols() == b.cols() && a.type() == b.type()
        && cv::norm(mat_of(a), mat_of(b), cv::NORM_INF) == 0;
}
}  // namespace

class TestPresets : public AppRig {
    Q_OBJECT

private:
    int dialogs_seen = 0;

    int add_preset(int camera_id, int number, const QString &name = "P")
    {
        Preset preset;
        preset.camera_id = camera_id;
        preset.number = number;
        preset.name = name;
        preset.img = encode_frame(test_frame(number));
        return store->add_preset(preset);
    }

    // Answers the next modal dialog that opens: fills the preset title, or presses a button.
    // One script per test, gone with the test, so nothing answers the next test's dialogs.
    std::unique_ptr<ModalScript> dialogs;
    void answer_next_dialog(std::function<void(QWidget *)> answer)
    {
        dialogs->then("QDialog", [this, answer](QWidget *modal) {
            ++dialogs_seen;
            answer(modal);
        });
    }

    static void accept_preset(QWidget *dialog, const QString &title)
    {
        auto *preset = qobject_cast<PresetDlg *>(dialog);
        QVERIFY(preset);
        QCOMPARE(preset->windowTitle(), QString("Add New Preset"));
        preset->findChild<QLineEdit *>("lineEdit")->setText(title);
        preset->accept();
    }

    static QListWidget *list(VelmoraDlg &w) { return w.findChild<QListWidget *>("lvPresets"); }

    // Makes the first camera active by letting the window take the focus.
    void activate(VelmoraDlg &w, FakeCamera &visca)
    {
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTRY_VERIFY(w.active_cam_id().has_value());
        QVERIFY(visca.wait_for(2));
        visca.settle();
        visca.clear();
    }

private slots:
    void init()
    {
        set_up();
        dialogs_seen = 0;
        dialogs = std::make_unique<ModalScript>();
    }

    void cleanup()
    {
        dialogs.reset();
        tear_down();
    }

    // With memories 1 to 100 all used, a new preset would overwrite memory 1 in the camera
    // and the older preset 1 would then recall the new position: it is refused instead.
    void a_full_preset_memory_refuses_the_new_preset()
    {
        const int a = add_camera("A", *cam_a);
        for (int n = 1; n <= 100; ++n)
            add_preset(a, n);
        VelmoraDlg w(*store);
        activate(w, *cam_a);
        find_camera_item(w.model(), a)->setCheckState(Qt::Checked);

        QString told;
        ModalScript script;
        script.then("QMessageBox", [&](QWidget *box) {
            told = qobject_cast<QMessageBox *>(box)->text();
            ModalScript::click_later(qobject_cast<QMessageBox *>(box)->button(QMessageBox::Ok));
        });
        emit w.player(a)->generate_screenshot(a, test_frame(7));
        QVERIFY(script.done());
        QVERIFY2(told.contains("100") && told.contains("used"), qPrintable(told));
        QCOMPARE(store->presets_of_camera(a).size(), 100);
        cam_a->settle(100);
        QCOMPARE(cam_a->count(), 0);
        find_camera_item(w.model(), a)->setCheckState(Qt::Unchecked);
    }

    void list_shows_the_active_cameras_presets_oldest_first()
    {
        const int a = add_camera("A", *cam_a);
        add_preset(a, 2, "Pulpit");
        add_preset(a, 1, "Choir");
        // A picture that does not decode still gives an item with its title.
        Preset broken;
        broken.camera_id = a;
        broken.number = 3;
        broken.name = "Broken";
        broken.img = "not a picture";
        store->add_preset(broken);
        VelmoraDlg w(*store);
        activate(w, *cam_a);
        QListWidget *presets = list(w);
        QCOMPARE(presets->count(), 3);
        QCOMPARE(presets->item(0)->text(), QString("Pulpit"));
        QCOMPARE(presets->item(1)->text(), QString("Choir"));
        QCOMPARE(presets->item(0)->icon().availableSizes().value(0), QSize(136, 76));
        QVERIFY(presets->item(2)->icon().isNull());
    }

    // Presets stored before pictures carried thumbnails list with the same icons as ever,
    // between presets that have them; pictures larger than the head the list reads go
    // through both paths.
    void list_shows_icons_of_pictures_with_and_without_thumbnails()
    {
        const int a = add_camera("A", *cam_a);
        const Frame big_old = enlarged(test_frame(1));
        const Frame big_new = enlarged(test_frame(2));
        const QVector<QByteArray> pictures{stored_without_thumbnail(big_old), encode_frame(big_new),
                                           stored_without_thumbnail(test_frame(3)), encode_frame(test_frame(4))};
        QVERIFY(pictures[0].size() > thumbnail_head_size());
        QVERIFY(pictures[1].size() > thumbnail_head_size());
        for (int i = 0; i < pictures.size(); ++i) {
            Preset preset;
            preset.camera_id = a;
            preset.number = i + 1;
            preset.name = QString("P%1").arg(i + 1);
            preset.img = pictures[i];
            store->add_preset(preset);
        }
        VelmoraDlg w(*store);
        activate(w, *cam_a);
        QListWidget *presets = list(w);
        QCOMPARE(presets->count(), 4);
        const QVector<Frame> frames{big_old, big_new, test_frame(3), test_frame(4)};
        for (int i = 0; i < 4; ++i) {
            const QListWidgetItem *item = presets->item(i);
            QCOMPARE(item->text(), QString("P%1").arg(i + 1));
            QCOMPARE(item->icon().availableSizes().value(0), QSize(136, 76));
            Frame unused;
            QCOMPARE(icon_image(item), decode_thumbnail(pictures[i], unused));
        }
        // Without a thumbnail the icon is the full frame's, exactly as the list always made it.
        QCOMPARE(icon_image(presets->item(0)), convert_to_image(big_old, 136, 136));
        QCOMPARE(icon_image(presets->item(2)), convert_to_image(test_frame(3), 136, 136));
    }

    void keys_recall_presets_by_position()
    {
        const int a = add_camera("A", *cam_a);
        add_preset(a, 7, "Oldest");
        add_preset(a, 2);
        add_preset(a, 12);
        VelmoraDlg w(*store);
        activate(w, *cam_a);

        QTest::keyClick(&w, Qt::Key_4);  // three presets: no recall, and the release stops nothing
        cam_a->settle(200);
        QCOMPARE(cam_a->payloads(), QList<QByteArray>{});

        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(&w, Qt::Key_1);
        // Generous: the recall's pauses (1.25 s) run on timers, not in the key's handler.
        QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
        // The key's release drove nothing, so it sends no stop that would cut the recall short.
        QVERIFY(cam_a->wait_for(3));
        cam_a->settle(200);
        QCOMPARE(cam_a->payloads(), (QList<QByteArray>{display_off, memory("02", 7), display_off}));
        const QList<FakeCamera::Datagram> got = cam_a->received();
        QVERIFY(got[1].arrived - got[0].arrived >= std::chrono::milliseconds(200));
        QVERIFY(got[2].arrived - got[1].arrived >= std::chrono::milliseconds(900));

        cam_a->clear();
        list(w)->setCurrentRow(2);
        w.findChild<QPushButton *>("btnPresetRun")->click();
        QVERIFY(cam_a->wait_for(3));
        QCOMPARE(cam_a->payloads()[1], memory("02", 12));
    }

    // The window stays live while the camera travels to a preset: the operator's arrow key
    // drives and stops at once, between the recall and its closing display off.
    void steering_during_the_travel_goes_out_at_once()
    {
        const int a = add_camera("A", *cam_a);
        add_preset(a, 4);
        VelmoraDlg w(*store);
        activate(w, *cam_a);
        list(w)->setCurrentRow(0);
        w.findChild<QPushButton *>("btnPresetRun")->click();
        QVERIFY(cam_a->wait_for(2));
        QCOMPARE(cam_a->payloads().last(), memory("02", 4));
        QTest::keyPress(&w, Qt::Key_Left);
        QTest::keyRelease(&w, Qt::Key_Left);
        QVERIFY(cam_a->wait_for(5));
        const QList<QByteArray> got = cam_a->payloads();
        QCOMPARE(got, (QList<QByteArray>{display_off, memory("02", 4), QByteArray::fromHex("8101060110100103ff"),
                                        QByteArray::fromHex("8101060110100303ff"), display_off}));
    }

    // A key still held when a preset is recalled: its drive ends before the recall goes out,
    // and letting go of the key afterwards sends no stop that would cut the travel short.
    void a_recall_ends_the_drive_before_it()
    {
        const int a = add_camera("A", *cam_a);
        add_preset(a, 4);
        VelmoraDlg w(*store);
        activate(w, *cam_a);
        QTest::keyPress(&w, Qt::Key_Left);
        QVERIFY(cam_a->wait_for(1));
        QTest::keyClick(&w, Qt::Key_1);
        QVERIFY(cam_a->wait_for(4));
        QTest::keyRelease(&w, Qt::Key_Left);
        QVERIFY(cam_a->wait_for(5));
        cam_a->settle(200);
        QCOMPARE(cam_a->payloads(), (QList<QByteArray>{QByteArray::fromHex("8101060110100103ff"),
                                                       QByteArray::fromHex("8101060110100303ff"), display_off,
                                                       memory("02", 4), display_off}));
    }

    void removing_asks_first()
    {
        const int a = add_camera("A", *cam_a);
        add_preset(a, 1, "Keep");
        VelmoraDlg w(*store);
        activate(w, *cam_a);
        list(w)->setCurrentRow(0);

        answer_next_dialog([](QWidget *box) {
            auto *question = qobject_cast<QMessageBox *>(box);
            QVERIFY(question);
            QCOMPARE(question->windowTitle(), QString("Confirm remove"));
            QCOMPARE(question->text(), QString("Remove preset: Keep"));
            question->button(QMessageBox::Cancel)->click();
        });
        w.findChild<QPushButton *>("btnPresetRemove")->click();
        QCOMPARE(list(w)->count(), 1);
        QCOMPARE(store->presets_of_camera(a).size(), 1);

        answer_next_dialog([](QWidget *box) { qobject_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click(); });
        w.findChild<QPushButton *>("btnPresetRemove")->click();
        QCOMPARE(list(w)->count(), 0);
        QVERIFY(store->presets_of_camera(a).isEmpty());
        cam_a->settle(50);
        QCOMPARE(cam_a->count(), 0);  // the camera's memory is not touched
    }

    // The whole flow: a live frame from the real stream, the dialog, the store, the list and
    // the camera's memory.
    void adding_takes_the_next_frame_of_the_live_stream()
    {
        RtspServer server("admin", "secret", 640, 360);
        QVERIFY(server.is_listening());
        const int a = add_camera("A", *cam_a, server.port());
        VelmoraDlg w(*store);
        activate(w, *cam_a);
        find_camera_item(w.model(), a)->setCheckState(Qt::Checked);
        VideoPlayer *player = w.player(a);
        QVERIFY(player);
        w.activateWindow();
        QSignalSpy frames(player, &VideoPlayer::generate_screenshot);
        QTRY_VERIFY_WITH_TIMEOUT(player->has_picture(), 20000);

        // Two clicks before the frame comes: one frame, one dialog.
        answer_next_dialog([](QWidget *dialog) { accept_preset(dialog, "Wide shot"); });
        w.findChild<QPushButton *>("btnPresetAdd")->click();
        w.findChild<QPushButton *>("btnPresetAdd")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs_seen, 1, 20000);
        QTRY_COMPARE(list(w)->count(), 1);
        // No second frame is on its way: a worker delivers within a few frame times.
        QTest::qWait(500);
        QCOMPARE(frames.count(), 1);
        QCOMPARE(dialogs_seen, 1);

        const QVector<Preset> stored = store->presets_of_camera(a);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].name, QString("Wide shot"));
        QCOMPARE(stored[0].number, 1);
        Frame decoded;
        QVERIFY(decode_frame(stored[0].img, decoded));
        QVERIFY(same_pixels(decoded, frames.first().at(1).value<Frame>()));
        QCOMPARE(decoded.cols(), 640);  // full resolution, not the window's size
        QCOMPARE(list(w)->item(0)->text(), QString("Wide shot"));
        QVERIFY(cam_a->wait_for(1));
        QCOMPARE(cam_a->payloads().last(), memory("01", 1));

        // Cancelling stores and sends nothing.
        cam_a->clear();
        answer_next_dialog([](QWidget *dialog) { qobject_cast<QDialog *>(dialog)->reject(); });
        w.findChild<QPushButton *>("btnPresetAdd")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs_seen, 2, 20000);
        cam_a->settle(100);
        QCOMPARE(store->presets_of_camera(a).size(), 1);
        QCOMPARE(cam_a->count(), 0);
        find_camera_item(w.model(), a)->setCheckState(Qt::Unchecked);
    }

    // A preset's picture is the live picture of its camera. With none to take, the button
    // says why at once, and a picture that comes later opens no dialog by itself: the
    // operator may be in the middle of something else by then.
    void adding_without_a_picture_says_why_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("said");
        QTest::newRow("no video window") << "closed" << "Open this camera's video window";
        QTest::newRow("camera not up yet") << "starting" << "No picture from this camera now";
        // The click came while the picture still showed; the frame that answers it comes
        // only once the stream goes on, well after the operator gave up on it.
        QTest::newRow("stream stalled after the click") << "stalled" << "";
    }
    void adding_without_a_picture_says_why()
    {
        QFETCH(QString, situation);
        QFETCH(QString, said);
        const int port = free_tcp_port();
        RtspServer::Stream stamped;
        stamped.stamp = true;  // every frame differs from the one before
        std::unique_ptr<RtspServer> server;
        if (situation == "stalled")
            server = std::make_unique<RtspServer>("admin", "secret", stamped, RtspServer::Auth::Both, port);
        const int a = add_camera("A", *cam_a, port);
        VelmoraDlg w(*store);
        activate(w, *cam_a);
        dialogs->reject_the_rest();
        VideoPlayer *player = nullptr;
        if (situation != "closed") {
            find_camera_item(w.model(), a)->setCheckState(Qt::Checked);
            player = w.player(a);
            QVERIFY(player);
        }
        std::unique_ptr<QSignalSpy> frames;
        if (player)
            frames = std::make_unique<QSignalSpy>(player, &VideoPlayer::generate_screenshot);
        if (situation == "starting")
            QTRY_VERIFY_WITH_TIMEOUT(player->status_line->text().startsWith("Camera not reachable"), 20000);
        if (situation == "stalled") {
            QTRY_VERIFY_WITH_TIMEOUT(player->has_picture(), 20000);
            server->freeze();
            // Stalled once the frames already on their way are in: nothing new for 0.5 s.
            QImage shown = player->display->pixmap(Qt::ReturnByValue).toImage();
            QVERIFY(QTest::qWaitFor(
                [&] {
                    QTest::qWait(500);
                    const QImage now = player->display->pixmap(Qt::ReturnByValue).toImage();
                    return std::exchange(shown, now) == now;
                },
                20000));
        }

        w.findChild<QPushButton *>("btnPresetAdd")->click();
        const QString message = w.statusBar()->currentMessage();
        QVERIFY2(said.isEmpty() ? message.isEmpty() : message.startsWith(said), qPrintable(message));

        if (situation == "starting") {
            server = std::make_unique<RtspServer>("admin", "secret", stamped, RtspServer::Auth::Both, port);
            QVERIFY(server->is_listening());
            QTRY_VERIFY_WITH_TIMEOUT(player->has_picture(), 30000);
        }
        if (situation == "stalled") {
            QTest::qWait(VideoPlayer::screenshot_wait_ms + 200);  // the wait the request is given
            const QImage stalled = player->display->pixmap(Qt::ReturnByValue).toImage();
            server->thaw();
            QTRY_VERIFY_WITH_TIMEOUT(player->display->pixmap(Qt::ReturnByValue).toImage() != stalled, 10000);
        }
        // A frame asked for goes out before the picture of the same frame: by now it would
        // have come.
        if (frames)
            QCOMPARE(frames->count(), 0);
        QCOMPARE(dialogs->shown(), 0);
        QVERIFY(store->presets_of_camera(a).isEmpty());
    }

    // Camera ids are reused: a frame that arrives after its player closed, or a dialog
    // confirmed after the camera was deleted, must store nothing that the next camera with
    // that id would inherit.
    void no_preset_for_a_player_or_camera_that_is_gone()
    {
        const int a = add_camera("A", *cam_a);
        const int b = add_camera("B", *cam_b);
        VelmoraDlg w(*store);
        activate(w, *cam_a);
        find_camera_item(w.model(), b)->setCheckState(Qt::Checked);
        QPointer<VideoPlayer> player = w.player(b);
        QVERIFY(player);
        cam_b->settle();
        cam_b->clear();

        // The player closes while its frame is still queued.
        player->close();
        emit player->generate_screenshot(b, test_frame(1));
        QCOMPARE(dialogs_seen, 0);

        // The camera is deleted while the dialog is open.
        find_camera_item(w.model(), a)->setCheckState(Qt::Checked);
        ModalScript script;
        script.then("PresetDlg", [&](QWidget *dialog) {
            ++dialogs_seen;
            store->delete_camera(a);
            accept_preset(dialog, "Too late");
        });
        emit w.player(a)->generate_screenshot(a, test_frame(2));
        QCOMPARE(dialogs_seen, 1);
        QVERIFY(store->presets_of_camera(a).isEmpty());
        QVERIFY(store->presets_of_camera(b).isEmpty());
        cam_a->settle(100);
        QVERIFY(!cam_a->payloads().contains(memory("01", 1)));
        QCOMPARE(cam_b->count(), 0);
        find_camera_item(w.model(), a)->setCheckState(Qt::Unchecked);
    }

    void a_late_frame_belongs_to_the_camera_that_sent_it()
    {
        const int a = add_camera("A", *cam_a);
        const int b = add_camera("B", *cam_b);
        VelmoraDlg w(*store);
        activate(w, *cam_a);
        find_camera_item(w.model(), b)->setCheckState(Qt::Checked);
        // Camera A stays the active one, whatever window the platform gave the focus.
        w.findChild<QListView *>("listView")->setCurrentIndex(find_camera_item(w.model(), a)->index());
        QCOMPARE(w.active_cam_id().value_or(-1), a);
        cam_b->settle();
        cam_b->clear();

        answer_next_dialog([](QWidget *dialog) { accept_preset(dialog, "From B"); });
        const Frame frame = test_frame(42);
        emit w.player(b)->generate_screenshot(b, frame);

        QCOMPARE(store->presets_of_camera(b).size(), 1);
        QVERIFY(store->presets_of_camera(a).isEmpty());
        QCOMPARE(list(w)->count(), 0);
        QVERIFY(cam_b->wait_for(1));
        QCOMPARE(cam_b->payloads().last(), memory("01", 1));
        find_camera_item(w.model(), b)->setCheckState(Qt::Unchecked);
    }
};

QTEST_MAIN(TestPresets)
#include "test_presets.moc"
