// The main window against a real store under a temporary HOME and fake cameras on
// 127.0.0.1 that record every datagram they receive.

#include "forms/camera_items.h"
#include "forms/velmora_dlg.h"
#include "models.h"
#include "support/app_rig.h"
#include "support/modal_script.h"
#include "support/visca_bytes.h"
#include "widgets/joistic.h"

#include <QAbstractItemView>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>
#include <sqlite3.h>

namespace {
QImage icon_image(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage();
}

// The window builds its camera icons from one pixmap of the picture.
QImage icon_image(const char *path)
{
    QIcon icon;
    icon.addPixmap(QPixmap(path));
    return icon_image(icon);
}


QByteArray drive(const char *speed, const char *pan_tilt)
{
    return hex("81010601") + hex(speed) + hex(speed) + hex(pan_tilt) + hex("ff");
}
QByteArray stop(const char *speed) { return drive(speed, "0303"); }
QByteArray up(const char *speed) { return drive(speed, "0301"); }
QByteArray left(const char *speed) { return drive(speed, "0103"); }
QByteArray up_right(const char *speed) { return drive(speed, "0201"); }
}  // namespace

class TestMainWindow : public AppRig {
    Q_OBJECT

private:

    int add_camera(const QString &name, const QString &ip, const QVariant &visca_port,
                   const QVariant &rtsp_port = QString("554"))
    {
        Camera camera;
        camera.name = name;
        camera.ip_address = ip;
        camera.visca_port = visca_port;
        camera.rtsp_port = rtsp_port;
        return store->add_camera(camera);
    }

    std::unique_ptr<VelmoraDlg> make_window()
    {
        auto window = std::make_unique<VelmoraDlg>(*store);
        return window;
    }

    // A window whose active camera is camera A, reset and asked its preset speed already.
    std::unique_ptr<VelmoraDlg> window_driving_camera_a()
    {
        add_camera("A", "127.0.0.1", cam_a->port());
        auto w = make_window();
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w.get()) || !cam_a->wait_for(2) || w->active_cam_id() != 1)
            return nullptr;
        cam_a->settle();
        cam_a->clear();
        return w;
    }

    static QListView *camera_list(VelmoraDlg &w) { return w.findChild<QListView *>("listView"); }
    static QGroupBox *control(VelmoraDlg &w) { return w.findChild<QGroupBox *>("gbControl"); }
    static Joystick *pad(VelmoraDlg &w) { return w.findChild<Joystick *>("frame"); }

    static void select_row(VelmoraDlg &w, int row)
    {
        QListView *list = camera_list(w);
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        // Click beside the check box, on the item's text.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(rect.right() - 10, rect.center().y()));
    }

    // Shows the window and lets it take the focus, which makes the first row current.
    static void show_active(VelmoraDlg &w)
    {
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }

private slots:
    void init()
    {
        set_up();
    }

    void cleanup()
    {
        tear_down();
    }

    void empty_store_gives_empty_list_and_disabled_controls()
    {
        auto w = make_window();
        QCOMPARE(w->windowTitle(), QString("Quorvane IP Camera Controller v1.1 beta"));
        QCOMPARE(w->model()->rowCount(), 0);
        QVERIFY(!control(*w)->isEnabled());
        w->show();
        QCOMPARE(w->size(), QSize(212, 750));
        QCOMPARE(w->minimumSize(), QSize(205, 646));
        QCOMPARE(w->maximumWidth(), 212);
    }

    void list_shows_names_tooltips_and_client_rule()
    {
        add_camera("Stage", "127.0.0.1", QString::number(cam_a->port()), "8554");
        add_camera("No address", "", "1259", "554");
        add_camera("Port zero", "10.0.0.9", "0", "");
        add_camera("Typed port", "10.0.0.9", "abc", "x");
        // Another writer may leave NULLs behind; they show as nothing.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(home->db_path().toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "INSERT INTO camera (name) VALUES ('Bare')", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);

        auto w = make_window();
        QStandardItemModel *model = w->model();
        QCOMPARE(model->rowCount(), 5);
        const QStringList tips = {
            "ip;127.0.0.1; visca:" + QString::number(cam_a->port()) + "; rtsp: 8554",
            "ip;; visca:1259; rtsp: 554",
            "ip;10.0.0.9; visca:0; rtsp: ",
            "ip;10.0.0.9; visca:abc; rtsp: x",
            "ip;; visca:; rtsp: ",
        };
        for (int row = 0; row < 5; ++row) {
            QStandardItem *item = model->item(row);
            QCOMPARE(item->toolTip(), tips[row]);
            QVERIFY(item->isCheckable());
            QCOMPARE(item->checkState(), Qt::Unchecked);
            QCOMPARE(item->data(Qt::UserRole + 1).toInt(), row + 1);
        }
        QCOMPARE(model->item(0)->text(), QString("Stage"));
        // Clients only for an address with a port that is neither empty nor 0; a typed
        // port still counts.
        QCOMPARE(int(w->clients().size()), 2);
        QVERIFY(w->clients().count(1) && w->clients().count(4));
        QVERIFY(control(*w)->isEnabled());
        QVERIFY(!w->active_cam_id());
    }

    void first_camera_becomes_active_when_the_window_takes_focus()
    {
        add_camera("A", "127.0.0.1", cam_a->port());
        add_camera("B", "127.0.0.1", cam_b->port());
        auto w = make_window();
        QCOMPARE(cam_a->count(), 0);  // building the window sends nothing
        show_active(*w);
        QTRY_COMPARE(w->active_cam_id().value_or(-1), 1);
        QVERIFY(cam_a->wait_for(2));
        // Asked its preset speed (no answer: the slider goes to 1 and is sent), then RESET.
        QList<QByteArray> got = cam_a->payloads();
        QCOMPARE(got.first(), preset_speed_inquiry);
        QCOMPARE(got.last(), reset_datagram);
        QCOMPARE(icon_image(w->model()->item(0)->icon()), icon_image(":/img/i15_red.svg"));
    }

    void switching_cameras_moves_the_active_icon_and_resets_once()
    {
        add_camera("A", "127.0.0.1", cam_a->port());
        add_camera("B", "127.0.0.1", cam_b->port());
        auto w = make_window();
        show_active(*w);
        QTRY_COMPARE(w->active_cam_id().value_or(-1), 1);

        select_row(*w, 1);
        QCOMPARE(w->active_cam_id().value_or(-1), 2);
        QVERIFY(cam_b->wait_for(2));
        QCOMPARE(cam_b->payloads().count(reset_datagram), 1);
        const QImage red = icon_image(":/img/i15_red.svg");
        const QImage grey = icon_image(":/img/i15.svg");
        QCOMPARE(icon_image(w->model()->item(0)->icon()), grey);
        QCOMPARE(icon_image(w->model()->item(1)->icon()), red);

        // Clicking the current row again changes nothing and sends nothing.
        cam_b->settle();
        cam_b->clear();
        select_row(*w, 1);
        cam_b->settle(100);
        QCOMPARE(cam_b->count(), 0);
        QCOMPARE(icon_image(w->model()->item(1)->icon()), red);
    }

    void camera_without_client_clears_the_active_camera()
    {
        add_camera("A", "127.0.0.1", cam_a->port());
        add_camera("No port", "127.0.0.1", "");
        auto w = make_window();
        show_active(*w);
        QTRY_COMPARE(w->active_cam_id().value_or(-1), 1);
        select_row(*w, 1);
        QVERIFY(!w->active_cam_id());
        QVERIFY(!control(*w)->isEnabled());
        const QImage red = icon_image(":/img/i15_red.svg");
        for (int row = 0; row < 2; ++row)
            QVERIFY(icon_image(w->model()->item(row)->icon()) != red);

        // With no active camera the buttons send nothing.
        cam_a->clear();
        w->findChild<QPushButton *>("btnPanHome")->click();
        cam_a->settle(100);
        QCOMPARE(cam_a->count(), 0);
    }

    void renaming_in_place_is_stored_and_empty_names_are_not()
    {
        const int id = add_camera("Old", "127.0.0.1", cam_a->port());
        auto w = make_window();
        w->model()->item(0)->setText("Pulpit");
        QCOMPARE(store->camera_by_id(id)->name, QString("Pulpit"));
        w->model()->item(0)->setText("");
        QCOMPARE(store->camera_by_id(id)->name, QString("Pulpit"));
        QCOMPARE(w->model()->item(0)->text(), QString("Pulpit"));
    }

    // A store that fails under an operator's action is reported, and the window goes on.
    void store_error_during_an_action_is_shown()
    {
        const int id = add_camera("Old", "127.0.0.1", cam_a->port());
        auto w = make_window();
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(home->db_path().toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "ALTER TABLE camera RENAME TO camera_gone", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        QString shown;
        ModalScript script;
        script.then("QMessageBox", [&](QWidget *box) {
            shown = qobject_cast<QMessageBox *>(box)->text();
            ModalScript::click_later(qobject_cast<QMessageBox *>(box)->button(QMessageBox::Ok));
        });
        w->model()->item(0)->setText("New");
        QVERIFY(script.done());
        QVERIFY2(shown.contains("camera"), qPrintable(shown));
        QVERIFY(w->isEnabled());
        Q_UNUSED(id);
    }

    void home_and_zoom_buttons_drive_the_active_camera()
    {
        auto w = window_driving_camera_a();
        QVERIFY(w);

        // Each button held until its zoom has gone out, as a hand holds it: a press and
        // release quicker than the camera's pace would send nothing at all.
        int sent = 0;
        for (const char *button : {"btnZoomIn", "btnZoomOut"}) {
            QTest::mousePress(w->findChild<QPushButton *>(button), Qt::LeftButton);
            QVERIFY(cam_a->wait_for(++sent));
            QTest::mouseRelease(w->findChild<QPushButton *>(button), Qt::LeftButton);
            QVERIFY(cam_a->wait_for(++sent));
        }
        w->findChild<QPushButton *>("btnPanHome")->click();
        QVERIFY(cam_a->wait_for(5));
        QCOMPARE(cam_a->payloads(), (QList<QByteArray>{hex("8101040702ff"), hex("8101040700ff"),
                                                       hex("8101040703ff"), hex("8101040700ff"),
                                                       hex("81010604ff")}));
        // Sequence numbers run on from the RESET, the state inquiries sent meanwhile
        // counted too.
        QVERIFY(cam_a->numbered_consecutively());
    }

    // Activation asks and resets at once; the slider follows the answer when it comes, and
    // never writes the camera's own value back to it.
    void activation_asks_then_resets_and_sends_nothing_back_data()
    {
        QTest::addColumn<QByteArrayList>("replies");
        QTest::addColumn<bool>("wrapped");
        QTest::addColumn<bool>("acknowledges");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("value");
        QTest::newRow("bare 5") << QByteArrayList{hex("905005ff")} << false << false << true << 5;
        QTest::newRow("wrapped 5, acknowledging")
            << QByteArrayList{hex("905005ff")} << true << true << true << 5;
        QTest::newRow("wrapped 10") << QByteArrayList{hex("905010ff")} << true << false << true << 10;
        QTest::newRow("12, above the slider's range")
            << QByteArrayList{hex("905012ff")} << false << false << true << 10;
        QTest::newRow("silent") << QByteArrayList{} << false << false << false << 1;
        QTest::newRow("wrapped error") << QByteArrayList{hex("906002ff")} << true << false << false << 1;
    }

    void activation_asks_then_resets_and_sends_nothing_back()
    {
        QFETCH(QByteArrayList, replies);
        QFETCH(bool, wrapped);
        QFETCH(bool, acknowledges);
        QFETCH(bool, shown);
        QFETCH(int, value);
        add_camera("A", "127.0.0.1", cam_a->port());
        cam_a->set_inquiry_reply(replies);
        cam_a->set_wrap_replies(wrapped);
        cam_a->set_acknowledge_commands(acknowledges);
        auto w = make_window();
        auto *slider = w->findChild<QSlider *>("slrPresetSpeed");
        auto *caption = w->findChild<QLabel *>("label");
        // Shown at first, so that a hidden slider proves the answer (or its absence) came.
        QVERIFY(!slider->isHidden());
        QCOMPARE(slider->value(), 1);
        QSignalSpy answered(w->clients().at(1).get(), &ViscaClient::preset_speed_read);
        show_active(*w);
        QTRY_COMPARE(w->active_cam_id().value_or(-1), 1);
        QTRY_COMPARE(answered.count(), 1);
        QCOMPARE(slider->isVisible(), shown);
        QCOMPARE(slider->isEnabled(), shown);
        QCOMPARE(caption->isVisible(), shown);
        QCOMPARE(slider->value(), value);
        cam_a->settle();
        QCOMPARE(cam_a->payloads(), (QList<QByteArray>{preset_speed_inquiry, reset_datagram}));
    }

    void operator_moving_the_slider_sends_the_preset_speed()
    {
        add_camera("A", "127.0.0.1", cam_a->port());
        cam_a->set_inquiry_reply(FakeCamera::wrap(hex("905005ff"), 0));
        auto w = make_window();
        auto *slider = w->findChild<QSlider *>("slrPresetSpeed");
        show_active(*w);
        QTRY_COMPARE(slider->value(), 5);
        cam_a->settle();
        const int before = cam_a->count();
        // A click on the groove beside the handle moves it one step towards the click.
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() - 2, slider->height() / 2));
        QVERIFY(cam_a->wait_for(before + 1));
        QCOMPARE(slider->value(), 6);
        QCOMPARE(cam_a->payloads().mid(before), QList<QByteArray>{hex("81010106ff")});
        // Numbered on from the RESET (and the state inquiries that went since).
        QVERIFY(cam_a->numbered_from_reset());
    }

    // Camera A answers late, after the operator chose camera B: the slider keeps B's value.
    void answer_after_another_camera_was_chosen_is_dropped()
    {
        add_camera("A", "127.0.0.1", cam_a->port());
        add_camera("B", "127.0.0.1", cam_b->port());
        cam_a->set_inquiry_reply(hex("905005ff"));
        cam_a->set_reply_delay(std::chrono::milliseconds(300));  // within the client's 0.4 s
        cam_b->set_inquiry_reply(FakeCamera::wrap(hex("905003ff"), 0));
        auto w = make_window();
        auto *slider = w->findChild<QSlider *>("slrPresetSpeed");
        QSignalSpy a_answered(w->clients().at(1).get(), &ViscaClient::preset_speed_read);
        show_active(*w);
        QVERIFY(cam_a->wait_for(2));
        select_row(*w, 1);
        QCOMPARE(w->active_cam_id().value_or(-1), 2);
        if (!a_answered.isEmpty())
            QSKIP("the machine was too slow to switch within camera A's reply delay");
        QTRY_COMPARE(slider->value(), 3);
        QTRY_COMPARE(a_answered.count(), 1);
        QCOMPARE(a_answered.first().first().toInt(), 5);  // A's client did hear its answer
        QCoreApplication::processEvents();
        QCOMPARE(slider->value(), 3);
        QVERIFY(slider->isVisible());
        cam_b->settle();
        QCOMPARE(cam_b->payloads(), (QList<QByteArray>{preset_speed_inquiry, reset_datagram}));
        QCOMPARE(cam_a->payloads(), (QList<QByteArray>{preset_speed_inquiry, reset_datagram}));
    }

    // The drag of the joystick's worked example, from mouse events on the pad to the
    // datagrams the camera receives. A direction signal that arrives at speed 0 first sets
    // the speed from its distance, so the rim drives at 20, not 0.
    void joystick_drag_reaches_the_camera()
    {
        auto w = window_driving_camera_a();
        QVERIFY(w);

        Joystick *joystick = pad(*w);
        const QPointF c(joystick->width() / 2.0, joystick->height() / 2.0);
        auto at = [&](double dx, double dy) { return QPointF(c.x() + dx, c.y() + dy).toPoint(); };
        auto move = [&](QPoint p) {
            QMouseEvent e(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(joystick, &e);
        };
        QTest::mousePress(joystick, Qt::LeftButton, Qt::NoModifier, at(0, 0));
        move(at(0, -10));
        move(at(0, -30));
        move(at(0, -75));
        move(at(62, -55));
        QTest::mouseRelease(joystick, Qt::LeftButton, Qt::NoModifier, at(62, -55));
        QTest::mousePress(joystick, Qt::LeftButton, Qt::NoModifier, at(0, -70));
        move(at(1, -71));
        QTest::mouseRelease(joystick, Qt::LeftButton, Qt::NoModifier, at(1, -71));

        const QList<QByteArray> expected = {
            stop("20"), stop("04"), up("04"),                 // Move(Up, 0.2)
            up("04"), stop("04"), stop("10"), up("10"),       // Up(Up, 0.47), Move(Up, 0.5)
            stop("10"), stop("20"), up("20"),                 // Move(Up, 1.0)
            stop("20"), up_right("20"),                       // Stop, UpRight(1.0)
            stop("20"),                                       // release
            up("20"), stop("20"),                             // press at the rim, release
        };
        QVERIFY(cam_a->wait_for(expected.size()));
        cam_a->settle(50);
        QCOMPARE(cam_a->payloads(), expected);
        QCOMPARE(ViscaClient::get_speed(), QString("00"));
    }

    void arrow_key_drives_and_release_stops()
    {
        auto w = window_driving_camera_a();
        QVERIFY(w);

        QTest::keyPress(w.get(), Qt::Key_Left);
        QVERIFY(cam_a->wait_for(1));
        QCOMPARE(cam_a->payloads(), QList<QByteArray>{left("10")});
        QCOMPARE(pad(*w)->position(), Direction::Left);
        QCOMPARE(ViscaClient::get_speed(), QString("10"));
        QTest::keyRelease(w.get(), Qt::Key_Left);
        QVERIFY(cam_a->wait_for(2));
        QCOMPARE(cam_a->payloads(), (QList<QByteArray>{left("10"), stop("10")}));
        QCOMPARE(pad(*w)->position(), Direction::Center);
        QCOMPARE(ViscaClient::get_speed(), QString("00"));

        // W and D take the same ways as up and right, at their own speeds. D pressed right
        // after W's release settles W's stop first.
        cam_a->clear();
        QTest::keyPress(w.get(), Qt::Key_W);
        QVERIFY(cam_a->wait_for(1));
        QTest::keyRelease(w.get(), Qt::Key_W);
        QTest::keyPress(w.get(), Qt::Key_D);
        QVERIFY(cam_a->wait_for(3));
        QTest::keyRelease(w.get(), Qt::Key_D);
        QVERIFY(cam_a->wait_for(4));
        QCOMPARE(cam_a->payloads(), (QList<QByteArray>{up("07"), stop("07"), drive("10", "0203"), stop("10")}));
    }

    // X11 repeats a held key as release/press pairs, and Qt flags the release as a repeat
    // only when the press is already queued: the camera gets one drive and no stop until
    // the key is really let go, flagged or not.
    void held_key_does_not_stutter_data()
    {
        QTest::addColumn<bool>("flagged");
        QTest::newRow("repeat flagged") << true;
        QTest::newRow("repeat unflagged") << false;
    }

    void held_key_does_not_stutter()
    {
        QFETCH(bool, flagged);
        auto w = window_driving_camera_a();
        QVERIFY(w);

        auto send = [&](QEvent::Type type, bool repeat) {
            QKeyEvent e(type, Qt::Key_Left, Qt::NoModifier, QString(), repeat);
            QApplication::sendEvent(w.get(), &e);
        };
        send(QEvent::KeyPress, false);
        for (int i = 0; i < 3; ++i) {
            send(QEvent::KeyRelease, flagged);
            send(QEvent::KeyPress, flagged);
        }
        QCOMPARE(pad(*w)->position(), Direction::Left);
        send(QEvent::KeyRelease, false);
        QVERIFY(cam_a->wait_for(2));
        cam_a->settle(100);
        QCOMPARE(cam_a->payloads(), (QList<QByteArray>{left("10"), stop("10")}));
    }

    void keys_without_active_camera_light_the_pad_and_send_nothing()
    {
        add_camera("No port", "127.0.0.1", "");
        auto w = make_window();
        show_active(*w);
        ViscaClient::set_speed(20);
        QTest::keyPress(w.get(), Qt::Key_Up);
        QCOMPARE(pad(*w)->position(), Direction::Up);
        QTest::keyRelease(w.get(), Qt::Key_Up);
        QTRY_COMPARE(pad(*w)->position(), Direction::Center);
        QCOMPARE(ViscaClient::get_speed(), QString("20"));
        cam_a->settle(100);
        cam_b->settle(100);
        QCOMPARE(cam_a->count() + cam_b->count(), 0);
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
