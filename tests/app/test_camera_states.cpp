// What the window shows of each camera's state, against fake cameras on 127.0.0.1 that
// answer as real ones do, stay silent, answer only inquiries, or go silent and come back:
// the marks and tooltips of the camera list, the control group's lines, a player's line,
// and the lens panel, whose held focus always ends.

#include "camera_state/state_monitor.h"
#include "forms/camera_items.h"
#include "forms/health_delegate.h"
#include "forms/lens_dlg.h"
#include "forms/player_dlg.h"
#include "forms/velmora_dlg.h"
#include "support/app_rig.h"
#include "support/visca_bytes.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStandardItemModel>
#include <QToolTip>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QByteArray focus_near = hex("8101040803ff");
const QByteArray focus_stop = hex("8101040800ff");
const QByteArray focus_manual = hex("8101043803ff");

// A camera that is there, with a known lens: manual focus at 0x2345, manual exposure with
// iris 0x0B and gain 0x03, white balance one push; its preset speed is 5.
void make_answering(FakeCamera &camera)
{
    QMap<QByteArray, QByteArray> answers = FakeCamera::plain_answers();
    answers[hex("81090438ff")] = hex("905003ff");
    answers[hex("81090448ff")] = hex("9050 02030405 ff");
    answers[hex("81090439ff")] = hex("905003ff");
    answers[hex("8109044bff")] = hex("9050 0000000b ff");
    answers[hex("8109044cff")] = hex("9050 00000003 ff");
    answers[hex("81090435ff")] = hex("905003ff");
    camera.set_answers(answers);
    camera.set_acknowledge_commands(true);
    camera.set_inquiry_reply(hex("905005ff"));
}

void make_silent(FakeCamera &camera)
{
    camera.set_answers({});
    camera.set_acknowledge_commands(false);
    camera.set_inquiry_reply(QList<QByteArray>{});
}

const QRegularExpression silent_line(R"(^no answer since \d\d:\d\d:\d\d$)");

}  // namespace

class TestCameraStates : public AppRig {
    Q_OBJECT

private:
    int add_camera(const QString &name, const QString &ip, const QVariant &visca_port)
    {
        Camera camera;
        camera.name = name;
        camera.ip_address = ip;
        camera.visca_port = visca_port;
        camera.rtsp_port = 1;
        return store->add_camera(camera);
    }

    static QListView *camera_list(VelmoraDlg &w) { return w.findChild<QListView *>("listView"); }
    static CameraHealthDelegate *delegate(VelmoraDlg &w)
    {
        return dynamic_cast<CameraHealthDelegate *>(camera_list(w)->itemDelegate());
    }
    static QModelIndex row(VelmoraDlg &w, int r) { return w.model()->index(r, 0); }

    // The colour drawn at the middle of a row's mark, as the list shows it now.
    static QColor drawn_mark(VelmoraDlg &w, int r)
    {
        QListView *list = camera_list(w);
        const QImage shown = list->viewport()->grab().toImage();
        const QPoint middle = delegate(w)->mark_rect(list, row(w, r)).center();
        return shown.pixelColor(middle * shown.devicePixelRatio());
    }

    static QString shown_tooltip(VelmoraDlg &w, int r)
    {
        QListView *list = camera_list(w);
        const QPoint at = list->visualRect(row(w, r)).center();
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->viewport(), &help);
        const QString text = QToolTip::text();
        QToolTip::hideText();
        return text;
    }

    // Whether row r carries the mark of `health`, drawn in its colour.
    static bool marked(VelmoraDlg &w, int r, Health health)
    {
        const std::optional<Health> mark = delegate(w)->mark(row(w, r));
        return mark == health && drawn_mark(w, r) == CameraHealthDelegate::mark_colour(health);
    }

    static void show_active(VelmoraDlg &w)
    {
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }

private slots:
    void init() { set_up(); }
    void cleanup() { tear_down(); }

    // The table of cameras, all in one list: each row's mark and tooltip follow what its
    // camera does, and the active camera's control group says when it does not answer.
    void list_marks_and_tooltips_follow_each_camera()
    {
        FakeCamera inquiries_only, comes_back;
        make_answering(*cam_a);
        make_silent(*cam_b);
        make_answering(inquiries_only);
        inquiries_only.set_acknowledge_commands(false);
        make_answering(comes_back);
        add_camera("Answers", "127.0.0.1", cam_a->port());
        add_camera("Silent", "127.0.0.1", cam_b->port());
        add_camera("Inquiries only", "127.0.0.1", inquiries_only.port());
        add_camera("Comes back", "127.0.0.1", comes_back.port());
        add_camera("No address", "", 52381);
        add_camera("Unusable port", "127.0.0.1", "abc");
        auto w = std::make_unique<VelmoraDlg>(*store);
        show_active(*w);
        camera_list(*w)->setCurrentIndex(row(*w, 3));
        QTRY_COMPARE(w->active_cam_id().value_or(-1), 4);
        auto *silent = w->findChild<QLabel *>("lblSilent");
        auto *slider = w->findChild<QSlider *>("slrPresetSpeed");

        QTRY_VERIFY_WITH_TIMEOUT(marked(*w, 0, Health::Answering), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(marked(*w, 1, Health::NotAnswering), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(marked(*w, 2, Health::Answering), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(marked(*w, 3, Health::Answering), 5000);
        QVERIFY(!delegate(*w)->mark(row(*w, 4)));  // no client, no mark
        QTRY_COMPARE_WITH_TIMEOUT(delegate(*w)->tooltip(row(*w, 5)),
                                  QString("ip;127.0.0.1; visca:abc; rtsp: 1\naddress or port not usable"), 5000);
        QCOMPARE(int(*delegate(*w)->mark(row(*w, 5))), int(Health::Unknown));

        // The tooltip keeps the address and ports, and says the same in words.
        const QString port_a = QString::number(cam_a->port()), port_b = QString::number(cam_b->port());
        QCOMPARE(shown_tooltip(*w, 0), "ip;127.0.0.1; visca:" + port_a + "; rtsp: 1\nanswering");
        const QStringList silent_tip = shown_tooltip(*w, 1).split('\n');
        QCOMPARE(silent_tip.first(), "ip;127.0.0.1; visca:" + port_b + "; rtsp: 1");
        QVERIFY2(silent_line.match(silent_tip.last()).hasMatch(), qPrintable(silent_tip.last()));
        QCOMPARE(shown_tooltip(*w, 4), QString("ip;; visca:52381; rtsp: 1"));
        QVERIFY(!silent->isVisible());
        QTRY_VERIFY(slider->isVisible());

        // The active camera goes silent: its mark, its tooltip and the control group say so.
        make_silent(comes_back);
        QTRY_VERIFY_WITH_TIMEOUT(marked(*w, 3, Health::NotAnswering), 10000);
        QVERIFY(silent_line.match(shown_tooltip(*w, 3).section('\n', 1)).hasMatch());
        QVERIFY(silent->isVisible());
        QCOMPARE(silent->text(), QString("Camera not answering"));
        QVERIFY(!slider->isVisible());
        // It answers again: all back, and the preset speed is asked anew.
        make_answering(comes_back);
        QTRY_VERIFY_WITH_TIMEOUT(marked(*w, 3, Health::Answering), 10000);
        QVERIFY(!silent->isVisible());
        QTRY_VERIFY(slider->isVisible());
        QCOMPARE(slider->value(), 5);
        // The others kept theirs.
        QVERIFY(marked(*w, 0, Health::Answering));
        QVERIFY(marked(*w, 1, Health::NotAnswering));
        QVERIFY(marked(*w, 2, Health::Answering));
    }

    // Once when a camera becomes active and after each drive stops: degrees for a model
    // whose scale is known, else the camera's own units.
    void active_camera_position_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("after");
        QTest::newRow("a model of unknown scale") << hex("9050 0020 0601 0100 02ff")
                                                  << "Pan -256  Tilt 512\nZoom 4660" << "Pan 2560  Tilt 512\nZoom 4660";
        QTest::newRow("the simulator's model: degrees") << hex("9050 564d 0001 0100 02ff")
                                                        << "Pan -5.0°  Tilt 10.0°\nZoom 2.3×"
                                                        << "Pan 50.0°  Tilt 10.0°\nZoom 2.3×";
    }

    void active_camera_position()
    {
        QFETCH(QByteArray, version);
        QFETCH(QString, first);
        QFETCH(QString, after);
        make_answering(*cam_a);
        QMap<QByteArray, QByteArray> answers = FakeCamera::plain_answers();
        answers[version_inquiry] = version;
        answers[position_inquiry] = hex("9050 0f0f0000 00020000 ff");
        answers[zoom_inquiry] = hex("9050 01020304 ff");
        cam_a->set_answers(answers);
        add_camera("A", "127.0.0.1", cam_a->port());
        auto w = std::make_unique<VelmoraDlg>(*store);
        auto *position = w->findChild<QLabel *>("lblPosition");
        show_active(*w);
        QTRY_COMPARE_WITH_TIMEOUT(position->text(), first, 5000);
        QVERIFY(position->isVisible());
        QCOMPARE(position->toolTip().isEmpty(), false);

        // A key drives the camera and is let go: the position is read again.
        answers[position_inquiry] = hex("9050 000a0000 00020000 ff");
        cam_a->set_answers(answers);
        const int sent = cam_a->count();
        QTest::keyPress(w.get(), Qt::Key_Right);
        QVERIFY(cam_a->wait_for(sent + 1));
        QTest::keyRelease(w.get(), Qt::Key_Right);
        QTRY_COMPARE_WITH_TIMEOUT(position->text(), after, 5000);
    }

    // A player's line shows its own camera's position, or that it does not answer.
    void player_line_shows_its_cameras_state()
    {
        make_answering(*cam_a);
        make_silent(*cam_b);
        add_camera("A", "127.0.0.1", cam_a->port());
        add_camera("B", "127.0.0.1", cam_b->port());
        auto w = std::make_unique<VelmoraDlg>(*store);
        show_active(*w);
        for (int r : {0, 1})
            w->model()->item(r)->setCheckState(Qt::Checked);
        QTRY_VERIFY(w->player(1) && w->player(2));
        QTRY_COMPARE_WITH_TIMEOUT(w->player(1)->state_line->text(), QString("Pan 0  Tilt 0  Zoom 0"), 5000);
        QVERIFY(w->player(1)->state_line->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(w->player(2)->state_line->text().startsWith("Camera not answering: no answer since "),
                                 5000);
        QVERIFY(w->player(2)->state_line->isVisible());
    }

    // The lens panel reads what the camera says when it shows.
    void lens_panel_shows_what_the_camera_says()
    {
        make_answering(*cam_a);
        add_camera("A", "127.0.0.1", cam_a->port());
        auto w = std::make_unique<VelmoraDlg>(*store);
        show_active(*w);
        QTRY_COMPARE(w->active_cam_id().value_or(-1), 1);
        w->findChild<QPushButton *>("btnLens")->click();
        auto *lens = w->findChild<LensDlg *>();
        QVERIFY(lens && lens->isVisible());
        // The white balance is asked last.
        QTRY_COMPARE_WITH_TIMEOUT(lens->findChild<QComboBox *>("cmbWhiteBalance")->currentText(), QString("One push"),
                                  5000);
        QCOMPARE(lens->findChild<QLabel *>("lblGain")->text(), QString("3"));
        QCOMPARE(lens->findChild<QComboBox *>("cmbFocusMode")->currentText(), QString("Manual"));
        QCOMPARE(lens->findChild<QLabel *>("lblFocusPosition")->text(), QString::number(0x2345));
        QCOMPARE(lens->findChild<QComboBox *>("cmbExposure")->currentText(), QString("Manual"));
        QCOMPARE(lens->findChild<QLabel *>("lblIris")->text(), QString("11"));
        // A step sends its command, then reads the value back.
        const int asked = cam_a->inquiries().size();
        lens->findChild<QPushButton *>("btnGainUp")->click();
        QVERIFY(cam_a->wait_for_inquiries(asked + 1));
        QCOMPARE(cam_a->payloads().last(), hex("8101040c02ff"));
        QCOMPARE(cam_a->inquiries().last().payload(), hex("8109044cff"));
    }

    // A held near or far ends whichever way the hold ends: the button let go, the mouse
    // off it, the keyboard gone from it or from the window, the window hidden, another
    // camera made active. The stop goes to the camera that was focusing.
    void held_focus_always_stops_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("the button let go") << 0;
        QTest::newRow("the mouse dragged off the button") << 1;
        QTest::newRow("Space held, the keyboard moves to another button") << 2;
        QTest::newRow("another window takes the keyboard") << 3;
        QTest::newRow("the panel hidden") << 4;
        QTest::newRow("another camera made active") << 5;
    }

    void held_focus_always_stops()
    {
        QFETCH(int, how);
        make_answering(*cam_a);
        make_answering(*cam_b);
        add_camera("A", "127.0.0.1", cam_a->port());
        add_camera("B", "127.0.0.1", cam_b->port());
        auto w = std::make_unique<VelmoraDlg>(*store);
        show_active(*w);
        QTRY_COMPARE(w->active_cam_id().value_or(-1), 1);
        w->findChild<QPushButton *>("btnLens")->click();
        auto *lens = w->findChild<LensDlg *>();
        QVERIFY(QTest::qWaitForWindowActive(lens));
        auto *near = lens->findChild<QPushButton *>("btnFocusNear");
        // Manual focus already: the hold is the near and its stop alone.
        QTRY_COMPARE_WITH_TIMEOUT(lens->findChild<QComboBox *>("cmbFocusMode")->currentText(), QString("Manual"), 5000);
        cam_a->settle();
        cam_a->clear();
        if (how == 2) {
            near->setFocus();
            QTest::keyPress(near, Qt::Key_Space);
        } else {
            QTest::mousePress(near, Qt::LeftButton);
        }
        QVERIFY(cam_a->wait_for(1));
        QCOMPARE(cam_a->payloads(), QList<QByteArray>{focus_near});
        switch (how) {
        case 0:
            QTest::mouseRelease(near, Qt::LeftButton);
            break;
        case 1: {
            QMouseEvent away(QEvent::MouseMove, QPoint(-20, -20), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(near, &away);
            break;
        }
        case 2:
            lens->findChild<QPushButton *>("btnFocusFar")->setFocus();
            break;
        case 3:
            w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w.get()));
            break;
        case 4:
            lens->hide();
            break;
        case 5:
            camera_list(*w)->setCurrentIndex(row(*w, 1));
            break;
        }
        QVERIFY(cam_a->wait_for(2));
        QCOMPARE(cam_a->payloads(), (QList<QByteArray>{focus_near, focus_stop}));
        // Letting go afterwards sends nothing more, to either camera.
        QTest::mouseRelease(near, Qt::LeftButton);
        QTest::keyRelease(near, Qt::Key_Space);
        cam_a->settle();
        QCOMPARE(cam_a->payloads().count(focus_stop), 1);
        QVERIFY(!cam_b->payloads().contains(focus_stop) && !cam_b->payloads().contains(focus_near));
    }
};

QTEST_MAIN(TestCameraStates)
#include "test_camera_states.moc"
