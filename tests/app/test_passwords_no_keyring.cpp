// Camera passwords in the windows where no credential store answers (the session bus address
// points at nothing, as on a machine without a desktop session): a password that an older
// database keeps in its column is never lost by an edit, and the operator is told when the
// credential store could not be read.

#include "forms/camera_items.h"
#include "forms/cameras_dlg.h"
#include "forms/player_dlg.h"
#include "forms/velmora_dlg.h"
#include "models.h"
#include "store/sqlite_probe.h"
#include "support/app_rig.h"
#include "support/modal_script.h"
#include "support/passwords.h"
#include "support/rtsp_server.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QtTest>

namespace {
const QString notice = "Passwords cannot be saved on this system: they are kept only until the program closes.";
}  // namespace

class TestPasswordsNoKeyring : public AppRig {
    Q_OBJECT

private:
    int add_legacy_camera(const QString &name, int rtsp_port, const QString &legacy)
    {
        Camera camera;
        camera.name = name;
        camera.ip_address = "127.0.0.1";
        camera.visca_port = 1;
        camera.rtsp_port = rtsp_port;
        camera.user_name = "admin";
        const int id = store->add_camera(camera);
        SqliteProbe(home->db_path()).rows("UPDATE camera SET password = ? WHERE id = ?", {legacy, id});
        return id;
    }

    QVariant password_column(int id)
    {
        return SqliteProbe(home->db_path()).value("SELECT password FROM camera WHERE id = ?", {id});
    }

    void restart_store()
    {
        QVERIFY(wait_passwords_idle(*store));
        store.reset();
        store = std::make_unique<Store>(home->db_path(), test_credential_service());
    }

private slots:
    void init() { set_up(); }
    void cleanup() { tear_down(); }

    // Renaming a camera in the edit form, the password field left as it came: the column
    // keeps the password, and the next run still has it.
    void editing_another_field_keeps_the_legacy_password()
    {
        const int id = add_legacy_camera("Old", free_tcp_port(), "from before");
        VelmoraDlg w(*store);
        QString shown;
        ModalScript script;
        script.then("CamerasDlg", [](QWidget *dialog) {
                  auto *list = dialog->findChild<QListView *>("listView");
                  list->setCurrentIndex(list->model()->index(0, 0));
                  ModalScript::click_later(dialog->findChild<QPushButton *>("btnEdit"));
              })
            .then("CameraDlg", [&](QWidget *form) {
                auto *pw = form->findChild<QLineEdit *>("edtPasword");
                QVERIFY(QTest::qWaitFor([&] { return !pw->text().isEmpty(); }, 10000));
                shown = pw->text();
                form->findChild<QLineEdit *>("edtTitle")->setText("Renamed");
                ModalScript::click_later(
                    form->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok));
            })
            .then("CamerasDlg", [](QWidget *dialog) {
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            });
        w.findChild<QAction *>("actionCameras")->trigger();
        QVERIFY(script.done());

        QCOMPARE(shown, QString("from before"));
        QCOMPARE(store->camera_by_id(id)->name, QString("Renamed"));
        QCOMPARE(password_column(id).toString(), QString("from before"));
        restart_store();
        QCOMPARE(read_password(*store, id), std::optional<QString>("from before"));
    }

    // The player's read fails: the main window says so, and the stream still opens with the
    // password the column keeps.
    void failed_read_is_told_and_the_stream_uses_the_column()
    {
        RtspServer server("admin", "old/pw");
        QVERIFY(server.is_listening());
        const int id = add_legacy_camera("Stage", server.port(), "old/pw");
        VelmoraDlg w(*store);
        w.show();
        QCOMPARE(w.statusBar()->currentMessage(), QString());

        find_camera_item(w.model(), id)->setCheckState(Qt::Checked);
        QTRY_COMPARE_WITH_TIMEOUT(w.statusBar()->currentMessage(), notice, 10000);
        VideoPlayer *player = w.player(id);
        QVERIFY(player);
        QTRY_COMPARE_WITH_TIMEOUT(player->display->pixmap(Qt::ReturnByValue).size(), QSize(640, 360), 20000);
    }
};

int main(int argc, char **argv)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
    QApplication app(argc, argv);
    TestPasswordsNoKeyring test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_passwords_no_keyring.moc"
