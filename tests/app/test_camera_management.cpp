// Settings, Cameras... from the main window: what adding, editing and deleting cameras does
// to the main window's list, its active camera and the cameras' clients.

#include "forms/camera_dlg.h"
#include "forms/camera_items.h"
#include "forms/cameras_dlg.h"
#include "forms/player_dlg.h"
#include "forms/velmora_dlg.h"
#include "models.h"
#include "support/app_rig.h"
#include "support/modal_script.h"
#include "support/rtsp_server.h"
#include "support/visca_bytes.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

namespace {

// Sets the current row of the dialog's list view, found by its object name; Edit and Delete act on
// this row, so row 1 of One, Two and Three leads to the question "Delete camera Two?".
void pick_row(QWidget *cameras_dialog, int row)
{
    auto *list = cameras_dialog->findChild<QListView *>("listView");
    list->setCurrentIndex(list->model()->index(row, 0));
}

// Finds the button by its object name and hands it to ModalScript::click_later instead of clicking
// it from inside the step.
void press(QWidget *dialog, const char *button)
{
    ModalScript::click_later(dialog->findChild<QPushButton *>(button));
}

// The widget must be a QMessageBox; the click goes to its standard button, such as Ok, through
// ModalScript::click_later.
void answer(QWidget *box, QMessageBox::StandardButton button)
{
    ModalScript::click_later(qobject_cast<QMessageBox *>(box)->button(button));
}
}  // namespace

// Each test gets a fresh rig through init and cleanup. cam_a and cam_b record the VISCA datagrams
// sent to their ports, so a test checks a command by which of them received it, and in what order.
class TestCameraManagement : public AppRig {
    Q_OBJECT

private:

    // The VISCA port is stored as given: an empty QString gives a camera with no port, which the
    // window does not make active and whose controls stay disabled. Returns the id the store gave
    // the new camera.
    int add_camera(const QString &name, const QVariant &visca_port)
    {
        Camera camera;
        camera.name = name;
        camera.ip_address = "127.0.0.1";
        camera.visca_port = visca_port;
        camera.rtsp_port = 1;
        return store->add_camera(camera);
    }

    // The main window's list has the same object name as the dialog's list.
    static QListView *main_list(VelmoraDlg &w) { return w.findChild<QListView *>("listView"); }

    // The last wait holds until the window has made a camera active. A test whose camera has no
    // port does these steps itself, without that wait.
    void activate(VelmoraDlg &w)
    {
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTRY_VERIFY(w.active_cam_id().has_value());
    }

    // Runs Settings, Cameras... with the script's steps; the last step closes the dialog.
    static void run_cameras(VelmoraDlg &w, ModalScript &script)
    {
        // The accept is queued, so it runs from the dialog's own event loop after this step has
        // returned. script.done() then checks that every step ran, this last one included.
        script.then("CamerasDlg", [](QWidget *dialog) { QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection); });
        w.findChild<QAction *>("actionCameras")->trigger();
        QVERIFY(script.done());
    }

private slots:
    // QtTest runs init before each test function and cleanup after it, so no store or datagram
    // count carries over from one test to the next.
    void init()
    {
        set_up();
    }

    void cleanup()
    {
        tear_down();
    }

    void deleting_the_current_middle_camera_makes_the_third_current_in_both_lists()
    {
        // One and Two share cam_a's port and only Three uses cam_b, so any datagram cam_b receives
        // comes from Three becoming active.
        add_camera("One", cam_a->port());
        const int two = add_camera("Two", cam_a->port());
        const int three = add_camera("Three", cam_b->port());
        VelmoraDlg w(*store);
        activate(w);
        main_list(w)->setCurrentIndex(w.model()->index(1, 0));
        QCOMPARE(w.active_cam_id().value_or(-1), two);
        // Clears whatever cam_b has received so far, so the counts below cover only what the
        // deletion causes.
        cam_b->clear();

        int dialog_row = -1;
        ModalScript script;
        // The dialog is met twice: first to delete row 1, then, after the confirmation box has
        // closed, to read which row it left current.
        script.then("CamerasDlg", [](QWidget *dialog) {
                  pick_row(dialog, 1);
                  press(dialog, "btnDelete");
              })
            .then("QMessageBox",
                  [](QWidget *box) {
                      QCOMPARE(box->windowTitle(), QString("Delete Confirm"));
                      QCOMPARE(qobject_cast<QMessageBox *>(box)->text(), QString("Delete camera Two?"));
                      answer(box, QMessageBox::Ok);
                  })
            .then("CamerasDlg", [&](QWidget *dialog) {
                dialog_row = dialog->findChild<QListView *>("listView")->currentIndex().row();
            });
        run_cameras(w, script);

        QCOMPARE(w.model()->rowCount(), 2);
        QCOMPARE(dialog_row, 1);
        // The row after the deleted one, Three, becomes current in the main list and the active
        // camera as well.
        QCOMPARE(main_list(w)->currentIndex().data(CameraIdRole).toInt(), three);
        QCOMPARE(w.active_cam_id().value_or(-1), three);
        // Three becoming active sends two datagrams, and exactly one of them is a reset.
        QVERIFY(cam_b->wait_for(2));
        QCOMPARE(cam_b->payloads().count(reset_datagram), 1);
        QVERIFY(!store->camera_by_id(two));
        // No client remains for the deleted camera's id.
        QCOMPARE(int(w.clients().count(two)), 0);
    }

    void deleting_the_only_camera_disables_the_controls()
    {
        add_camera("Only", cam_a->port());
        VelmoraDlg w(*store);
        activate(w);
        QVERIFY(w.findChild<QGroupBox *>("gbControl")->isEnabled());

        ModalScript script;
        script.then("CamerasDlg", [](QWidget *dialog) {
                  pick_row(dialog, 0);
                  press(dialog, "btnDelete");
              })
            .then("QMessageBox", [](QWidget *box) { answer(box, QMessageBox::Ok); });
        run_cameras(w, script);

        QCOMPARE(w.model()->rowCount(), 0);
        QVERIFY(!w.findChild<QGroupBox *>("gbControl")->isEnabled());
        // Commands for the deleted camera go nowhere.
        cam_a->clear();
        w.findChild<QPushButton *>("btnPanHome")->click();
        cam_a->settle(100);
        QCOMPARE(cam_a->count(), 0);
    }

    void editing_the_port_redirects_the_next_command()
    {
        const int id = add_camera("Stage", cam_a->port());
        VelmoraDlg w(*store);
        activate(w);
        // Waits for the two activation datagrams on the old port, then clears them, so the check
        // at the end covers only what follows the edit.
        QVERIFY(cam_a->wait_for(2));
        cam_a->settle();
        cam_a->clear();

        ModalScript script;
        script.then("CamerasDlg", [](QWidget *dialog) {
                  pick_row(dialog, 0);
                  press(dialog, "btnEdit");
              })
            .then("CameraDlg", [&](QWidget *form) {
                form->findChild<QLineEdit *>("edtPort")->setText(QString::number(cam_b->port()));
                QMetaObject::invokeMethod(form, "accept", Qt::QueuedConnection);
            });
        run_cameras(w, script);

        // The camera keeps its id and stays active; only its address changed.
        QCOMPARE(w.active_cam_id().value_or(-1), id);
        w.findChild<QPushButton *>("btnPanHome")->click();
        QVERIFY(cam_b->wait_for(3));
        // The camera at the new port is made active as a selection would: asked for its
        // preset speed and reset, so it accepts the sequence numbers.
        QCOMPARE(cam_b->payloads(), (QList<QByteArray>{preset_speed_inquiry, reset_datagram, pan_home}));
        QVERIFY(cam_b->numbered_from_reset());
        cam_a->settle(50);
        QCOMPARE(cam_a->count(), 0);
    }

    // The current camera had no port, so it was not active; an edit that gives it one makes
    // it active at once, without the operator clicking away and back.
    void editing_in_a_port_makes_the_current_camera_active()
    {
        // The empty port keeps this camera from becoming active, which is why the window is shown
        // here without activate(), whose last wait would never succeed.
        const int id = add_camera("Stage", QString());
        VelmoraDlg w(*store);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // The camera is current in the list, yet not active.
        QTRY_VERIFY(main_list(w)->currentIndex().isValid());
        QVERIFY(!w.active_cam_id());
        QVERIFY(!w.findChild<QGroupBox *>("gbControl")->isEnabled());

        ModalScript script;
        script.then("CamerasDlg", [](QWidget *dialog) {
                  pick_row(dialog, 0);
                  press(dialog, "btnEdit");
              })
            .then("CameraDlg", [&](QWidget *form) {
                form->findChild<QLineEdit *>("edtPort")->setText(QString::number(cam_a->port()));
                QMetaObject::invokeMethod(form, "accept", Qt::QueuedConnection);
            });
        run_cameras(w, script);

        QCOMPARE(w.active_cam_id().value_or(-1), id);
        QVERIFY(w.findChild<QGroupBox *>("gbControl")->isEnabled());
        QVERIFY(cam_a->wait_for(2));
        // Only the first two datagrams are compared: an activation starts with the inquiry and
        // then the reset.
        QCOMPARE(cam_a->payloads().mid(0, 2), (QList<QByteArray>{preset_speed_inquiry, reset_datagram}));
    }

    void editing_away_the_active_cameras_port_ends_the_control()
    {
        add_camera("Stage", cam_a->port());
        VelmoraDlg w(*store);
        activate(w);

        ModalScript script;
        script.then("CamerasDlg", [](QWidget *dialog) {
                  pick_row(dialog, 0);
                  press(dialog, "btnEdit");
              })
            .then("CameraDlg", [](QWidget *form) {
                // An empty port field takes the camera out of control: no active camera, no
                // client, and the controls are disabled.
                form->findChild<QLineEdit *>("edtPort")->clear();
                QMetaObject::invokeMethod(form, "accept", Qt::QueuedConnection);
            });
        run_cameras(w, script);

        QVERIFY(!w.active_cam_id());
        QVERIFY(w.clients().empty());
        QVERIFY(!w.findChild<QGroupBox *>("gbControl")->isEnabled());
    }

    // An edit of what the stream is read with reopens the open video window on the new
    // stream, under the new name, where it stands: a camera moved to another port, and a
    // wrong password put right (which is never tried again by itself).
    void editing_the_stream_reopens_the_open_player_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("RTSP port") << "edtRtspPort";
        QTest::newRow("password") << "edtPasword";
        QTest::newRow("user name") << "edtUserName";
    }
    void editing_the_stream_reopens_the_open_player()
    {
        QFETCH(QString, field);
        // A 16:9 stream, and a 4:3 one elsewhere: the window shows which one plays.
        RtspServer wide("admin", "right", 640, 360);
        // The display's pixmap is the stream scaled with its aspect kept: 640×360 stays 640×360,
        // while 320×240 grows to 640×480, so the pixmap's size tells which server is playing.
        RtspServer narrow("admin", "right", 320, 240);
        QVERIFY(wide.is_listening() && narrow.is_listening());
        Camera camera;
        camera.name = "Stage";
        camera.ip_address = "127.0.0.1";
        camera.visca_port = cam_a->port();
        camera.rtsp_port = wide.port();
        // In the password and user name rows, the first attempt fails with the status "Wrong user
        // name or password".
        camera.user_name = field == "edtUserName" ? "nobody" : "admin";
        const int id = store->add_camera(camera);
        store->set_camera_password(id, field == "edtPasword" ? "wrong" : "right");
        VelmoraDlg w(*store);
        activate(w);
        // Checking the camera's item opens its player window.
        find_camera_item(w.model(), id)->setCheckState(Qt::Checked);
        // The QPointer becomes null if the player is destroyed, so the comparison after the edit
        // tells a reopened window apart from a replaced one.
        QPointer<VideoPlayer> player = w.player(id);
        QVERIFY(player);
        if (field == "edtRtspPort")
            QTRY_COMPARE_WITH_TIMEOUT(player->display->pixmap(Qt::ReturnByValue).size(), QSize(640, 360), 20000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(player->status_line->text(), QString("Wrong user name or password"), 20000);
        // The geometry is taken once the first attempt has settled, so the check after the edit
        // shows the window stayed where it was.
        const QRect at = player->geometry();

        const QString typed = field == "edtRtspPort" ? QString::number(narrow.port())
                              : field == "edtPasword" ? QString("right")
                                                      : QString("admin");
        ModalScript script;
        script.then("CamerasDlg", [](QWidget *dialog) {
                  pick_row(dialog, 0);
                  press(dialog, "btnEdit");
              })
            .then("CameraDlg", [&](QWidget *form) {
                // The stored password fills its field when the credential store answers;
                // typed before that, it would be overwritten as the operator's own typing
                // is not (setText is not typing).
                QTRY_VERIFY_WITH_TIMEOUT(!form->findChild<QLineEdit *>("edtPasword")->text().isEmpty(), 10000);
                // The title changes in every row, so the new window title shows that the player
                // took the edited camera's name.
                form->findChild<QLineEdit *>("edtTitle")->setText("Stage left");
                form->findChild<QLineEdit *>(field)->setText(typed);
                QMetaObject::invokeMethod(form, "accept", Qt::QueuedConnection);
            });
        run_cameras(w, script);

        // The window is the same object: the edit reopened the stream inside it instead of opening
        // a new window.
        QCOMPARE(w.player(id), player.data());
        QCOMPARE(player->windowTitle(), QString("Stage left"));
        QCOMPARE(player->geometry(), at);
        const QSize picture = field == "edtRtspPort" ? QSize(640, 480) : QSize(640, 360);
        QTRY_COMPARE_WITH_TIMEOUT(player->display->pixmap(Qt::ReturnByValue).size(), picture, 20000);
        // Once the new stream plays, the status line is hidden.
        QVERIFY(player->status_line->isHidden());
    }

    void deleting_a_camera_without_client_closes_its_video_window()
    {
        add_camera("Has port", cam_a->port());
        // Added second, so it is row 1 in the dialog. Having no port, it has no client, and only
        // its video window links it to the main window.
        const int bare = add_camera("No port", QString());
        VelmoraDlg w(*store);
        activate(w);
        find_camera_item(w.model(), bare)->setCheckState(Qt::Checked);
        QPointer<VideoPlayer> player = w.player(bare);
        QVERIFY(player);

        ModalScript script;
        script.then("CamerasDlg", [](QWidget *dialog) {
                  pick_row(dialog, 1);
                  press(dialog, "btnDelete");
              })
            .then("QMessageBox", [](QWidget *box) { answer(box, QMessageBox::Ok); });
        run_cameras(w, script);

        QVERIFY(w.players().empty());
        // The deleted camera's player is either destroyed or no longer visible.
        QVERIFY(!player || !player->isVisible());
        QCOMPARE(w.model()->rowCount(), 1);
    }
};

// QTEST_MAIN makes the QApplication that the widgets need and runs each private slot as a test
// function.
QTEST_MAIN(TestCameraManagement)
#include "test_camera_management.moc"
