// Settings, Gamepad...: the dialog offscreen with a virtual pad plugged in, a real store
// under a temporary HOME.

#include "forms/camera_items.h"
#include "forms/gamepad_dlg.h"
#include "gamepad/gamepads.h"
#include "models.h"
#include "support/modal_script.h"
#include "support/temp_home.h"
#include "support/virtual_pad.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardItemModel>
#include <QtTest>

#include <sqlite3.h>

#include <memory>

namespace {
// Drives the gamepad settings dialog against virtual pads and a real Store in a temporary home.
// init builds the home, the Store on its database, and Gamepads over that store, then waits for
// Gamepads to start. It also fills a two-row camera model whose rows carry ids 4 and 7 under
// CameraIdRole. Each test plugs VirtualPads, waits until pads->info knows them, and opens
// GamepadDlg on the shared Gamepads and model. The checks show that edits change the dialog's live
// readout at once but reach Gamepads and the store only on accept. full is the largest positive
// raw axis value.
constexpr int full = 32767;

// Finds a widget by object name and stops the whole run with qFatal instead of returning null, so
// a renamed widget fails at the lookup rather than as a crash later.
template <typename T>
T *child(QWidget &w, const char *name)
{
    T *found = w.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// Tests match prefixes of this text, such as "Pan 0   Tilt +23", with three spaces between the two
// parts.
QString speeds(GamepadDlg &dialog)
{
    return child<QLabel>(dialog, "lblSpeeds")->text();
}
}  // namespace

class TestGamepadDialog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void live_axes_follow_the_pad_under_the_settings_being_edited();
    void ok_stores_the_pads_settings_and_cancel_does_not();
    void pads_coming_and_going_while_it_is_open();
    void a_table_the_store_cannot_write_keeps_the_dialog_and_the_edits();

private:
    std::unique_ptr<TempHome> home;
    std::unique_ptr<Store> store;
    std::unique_ptr<Gamepads> pads;
    QStandardItemModel cameras;
};

void TestGamepadDialog::init()
{
    home = std::make_unique<TempHome>();
    store = std::make_unique<Store>(home->db_path());
    pads = std::make_unique<Gamepads>(*store);
    // The spy exists before start is called, so a started signal emitted during start is still
    // counted.
    QSignalSpy started(pads.get(), &Gamepads::started);
    pads->start();
    QVERIFY(started.wait(10000));
    cameras.clear();
    // The ids 4 and 7 differ from the row numbers 0 and 1, so choosing "Camera 7" checks that the
    // stored camera comes from CameraIdRole and not from the row index.
    for (int id : {4, 7}) {
        auto *item = new QStandardItem(QStringLiteral("Camera %1").arg(id));
        item->setData(id, CameraIdRole);
        cameras.appendRow(item);
    }
}

void TestGamepadDialog::cleanup()
{
    // pads is released first because it was built on *store, and the store goes before the home
    // that holds its database file.
    pads.reset();
    store.reset();
    home.reset();
}

void TestGamepadDialog::live_axes_follow_the_pad_under_the_settings_being_edited()
{
    VirtualPad pad;
    QVERIFY(QTest::qWaitFor([&] { return pads->info(pad.instance_id()).has_value(); }, 10000));
    GamepadDlg dialog(*pads, &cameras);
    QCOMPARE(dialog.shown_pad(), pad.instance_id());

    // A drift of 10 % shows on the bar and sends nothing under the 15 % dead zone...
    pad.set_stick(3277, 0);
    // A stick x of 3277 is 3277 / 32767, about 10 %, so the bar should read 10.
    auto *left_x = child<QProgressBar>(dialog, "pbLeftX");
    QVERIFY(QTest::qWaitFor([&] { return left_x->value() == 10; }, 5000));
    QVERIFY2(speeds(dialog).startsWith("Pan 0   Tilt 0"), qPrintable(speeds(dialog)));
    // ...and moves the camera once the dead zone is set below it, before anything is stored.
    child<QSlider>(dialog, "slrDeadZone")->setValue(5);
    // A dead zone slider at 5 is below the 10 % push, so pan now comes out positive.
    QVERIFY2(speeds(dialog).startsWith("Pan +"), qPrintable(speeds(dialog)));
    // The edit changed only the dialog's readout, and the pad's settings are still the defaults.
    QVERIFY(pads->settings(pad.instance_id()) == PadSettings());

    // Up on the stick is up on the bar, and inverting tilt turns the speed, not the bar.
    pad.set_stick(0, -full);
    auto *left_y = child<QProgressBar>(dialog, "pbLeftY");
    // A y of -full means up, so the bar reads 100 rather than -100.
    QVERIFY(QTest::qWaitFor([&] { return left_y->value() == 100; }, 5000));
    // +23 is the top tilt speed, 0x17.
    QVERIFY2(speeds(dialog).startsWith("Pan 0   Tilt +23"), qPrintable(speeds(dialog)));
    child<QCheckBox>(dialog, "cbInvertTilt")->setChecked(true);
    QVERIFY2(speeds(dialog).startsWith("Pan 0   Tilt -23"), qPrintable(speeds(dialog)));
    // Inverting tilt flips the speed sign but leaves the raw bar at 100.
    QCOMPARE(left_y->value(), 100);

    // The fine-speed button, held, shows in the speeds too.
    pad.set_button(pad_buttons::from_name("leftshoulder"), true);
    QVERIFY(QTest::qWaitFor([&] { return speeds(dialog).contains("fine"); }, 5000));
    // Fine speed cuts the 23 down to about a quarter, which shows here as -6.
    QVERIFY2(speeds(dialog).startsWith("Pan 0   Tilt -6"), qPrintable(speeds(dialog)));
}

void TestGamepadDialog::ok_stores_the_pads_settings_and_cancel_does_not()
{
    VirtualPad pad;
    const int id = pad.instance_id();
    QVERIFY(QTest::qWaitFor([&] { return pads->info(id).has_value(); }, 10000));

    // The same edits go to both the rejected dialog and the accepted one, so any difference in the
    // outcome comes only from cancel versus OK. findData(QString()) picks the entry whose data is
    // empty, which leaves start with no action.
    auto edit = [&](GamepadDlg &dialog) {
        child<QSlider>(dialog, "slrDeadZone")->setValue(30);
        child<QSlider>(dialog, "slrCurve")->setValue(100);
        auto *zoom = child<QComboBox>(dialog, "cmbZoom");
        zoom->setCurrentIndex(zoom->findText("Triggers"));
        auto *camera = child<QComboBox>(dialog, "cmbCamera");
        camera->setCurrentIndex(camera->findText("Camera 7"));
        auto *a = child<QComboBox>(dialog, "cmbButton_a");
        a->setCurrentIndex(a->findData("next camera"));
        auto *start = child<QComboBox>(dialog, "cmbButton_start");
        start->setCurrentIndex(start->findData(QString()));
    };
    {
        GamepadDlg dialog(*pads, &cameras);
        edit(dialog);
        dialog.reject();
    }
    // After reject, the in-memory settings are still the defaults and the store holds no row for
    // the pad's key.
    QVERIFY(pads->settings(id) == PadSettings());
    QVERIFY(!store->gamepad_settings(pads->key(id)));

    GamepadDlg dialog(*pads, &cameras);
    edit(dialog);
    child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    PadSettings expected;
    // Slider values are hundredths, so a dead zone of 30 becomes 0.3 and a curve of 100 becomes
    // 1.0.
    expected.stick.dead_zone = 0.3;
    expected.stick.curve = 1.0;
    expected.zoom = PadSettings::Zoom::Triggers;
    expected.camera = 7;
    expected.buttons[pad_buttons::from_name("a")] = {PadAction::Kind::NextCamera, 0};
    expected.buttons.erase(pad_buttons::from_name("start"));
    QVERIFY(pads->settings(id) == expected);
    const std::optional<GamepadRow> row = store->gamepad_settings(pads->key(id));
    QVERIFY(row);
    QCOMPARE(row->camera_id, 7);
    // The camera is kept in its own column and not in the JSON, so it is copied in before the
    // comparison.
    PadSettings stored = PadSettings::from_json(row->settings);
    stored.camera = row->camera_id;
    QVERIFY(stored == expected);

    // Opened again it shows what was stored.
    GamepadDlg again(*pads, &cameras);
    // The new dialog loads its widgets from the stored settings, not from the earlier dialog.
    QCOMPARE(child<QComboBox>(again, "cmbCamera")->currentText(), QStringLiteral("Camera 7"));
    QCOMPARE(child<QSlider>(again, "slrDeadZone")->value(), 30);
    QCOMPARE(child<QComboBox>(again, "cmbButton_start")->currentData().toString(), QString());
}

void TestGamepadDialog::pads_coming_and_going_while_it_is_open()
{
    GamepadDlg dialog(*pads, &cameras);
    auto *list = child<QComboBox>(dialog, "cmbPad");
    QCOMPARE(list->count(), 0);
    // With no pad plugged in, the list is empty and shown_pad reports -1.
    QCOMPARE(dialog.shown_pad(), -1);
    QVERIFY(child<QLabel>(dialog, "lblStatus")->text().startsWith("No gamepad"));

    auto first = std::make_unique<VirtualPad>("Velmora Test Pad");
    VirtualPad second("Other Test Pad");
    QVERIFY(QTest::qWaitFor([&] { return list->count() == 2; }, 10000));
    QCOMPARE(dialog.shown_pad(), first->instance_id());
    // Entries are numbered from 1, so the second pad is listed as "2: ...".
    QCOMPARE(list->itemText(1), QStringLiteral("2: Other Test Pad"));

    // The second pad's edits are kept while the first is looked at, and a pad pulled out
    // takes its edits with it without disturbing the other's.
    list->setCurrentIndex(1);
    QCOMPARE(dialog.shown_pad(), second.instance_id());
    child<QSlider>(dialog, "slrDeadZone")->setValue(40);
    list->setCurrentIndex(0);
    // 15 is the first pad's untouched value, which shows that the 40 belongs to the second pad
    // only.
    QCOMPARE(child<QSlider>(dialog, "slrDeadZone")->value(), 15);
    first->unplug();
    QVERIFY(QTest::qWaitFor([&] { return list->count() == 1; }, 10000));
    QCOMPARE(dialog.shown_pad(), second.instance_id());
    QCOMPARE(child<QSlider>(dialog, "slrDeadZone")->value(), 40);
    dialog.accept();
    QCOMPARE(pads->settings(second.instance_id()).stick.dead_zone, 0.4);
}

void TestGamepadDialog::a_table_the_store_cannot_write_keeps_the_dialog_and_the_edits()
{
    // A later version (or a hand) made `gamepad` a table of another shape.
    {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(home->db_path()).constData(), &db), SQLITE_OK);
        // Creating a gamepad table with other columns before any pad is plugged in leaves the
        // Store unable to read or write gamepad rows.
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE gamepad (id INTEGER PRIMARY KEY, layout BLOB)", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
    }
    VirtualPad pad;
    QVERIFY(QTest::qWaitFor([&] { return pads->info(pad.instance_id()).has_value(); }, 10000));
    // It cannot be read either: the pad runs on its defaults.
    QVERIFY(pads->settings(pad.instance_id()) == PadSettings());

    GamepadDlg dialog(*pads, &cameras);
    // The dialog is shown so that isVisible after the failed accept actually tests something.
    dialog.show();
    child<QSlider>(dialog, "slrDeadZone")->setValue(25);
    ModalScript script;
    // The message box raised by the failed save is answered with OK, and any other modal dialog is
    // rejected.
    script.then("QMessageBox", [](QWidget *box) {
        ModalScript::click_later(static_cast<QMessageBox *>(box)->button(QMessageBox::Ok));
    });
    script.reject_the_rest();
    dialog.accept();
    // done confirms that the expected message box really appeared.
    QVERIFY(script.done());
    QVERIFY(dialog.isVisible());
    QCOMPARE(child<QSlider>(dialog, "slrDeadZone")->value(), 25);
    // Nothing reached the pad's live settings, even though the dialog still holds 25.
    QVERIFY(pads->settings(pad.instance_id()) == PadSettings());
}

// QTEST_MAIN is used, not the GUI-less form, because the dialog needs a widget application.
QTEST_MAIN(TestGamepadDialog)
#include "test_gamepad_dialog.moc"
