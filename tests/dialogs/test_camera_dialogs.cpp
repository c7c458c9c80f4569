// The camera list dialog and the camera form, driven as the operator drives them: buttons
// clicked, the modal form filled and confirmed from a timer callback, against a real store
// file under a throw-away HOME and real VISCA clients.

#include "forms/camera_dlg.h"
#include "forms/camera_items.h"
#include "forms/cameras_dlg.h"
#include "models.h"
#include "store/credentials.h"
#include "res/resources.h"
#include "store/sqlite_probe.h"
#include "support/modal_script.h"
#include "support/passwords.h"
#include "support/temp_home.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtTest>

#include <sqlite3.h>

#include <functional>
#include <memory>

namespace {

// A Qt resource path, so it resolves only after initTestCase has registered the program's
// resources; seed gives this icon to every item it builds.
const QString camera_icon = QStringLiteral(":/img/i15.svg");

// What the operator sees in, or types into, the camera form.
struct FormValues {
    // Ports are kept as text, exactly as typed, so tests can put in values such as "52x" or "
    // 1259\t". The order of the fields is the order read_form and read_form_values rely on.
    QString title, ip, visca, rtsp, user, password;
};

// Callers use the result at once, so each name passed must match an object name in CameraDlg's
// form.
QLineEdit *field(QWidget *form, const char *name)
{
    return form->findChild<QLineEdit *>(QString::fromLatin1(name));
}

// Brace initialisation fills FormValues in declaration order, so the six lookups must keep the
// order title, ip, visca, rtsp, user, password.
FormValues read_form(QWidget *form)
{
    return {field(form, "edtTitle")->text(),    field(form, "edtIpAddr")->text(),
            field(form, "edtPort")->text(),     field(form, "edtRtspPort")->text(),
            field(form, "edtUserName")->text(), field(form, "edtPasword")->text()};
}

// setText emits textChanged but not textEdited, so the form sees these values as set, not as typed
// by the operator. password_typed_before_it_arrived_wins uses key clicks where typing matters.
void fill_form(QWidget *form, const FormValues &v)
{
    field(form, "edtTitle")->setText(v.title);
    field(form, "edtIpAddr")->setText(v.ip);
    field(form, "edtPort")->setText(v.visca);
    field(form, "edtRtspPort")->setText(v.rtsp);
    field(form, "edtUserName")->setText(v.user);
    field(form, "edtPasword")->setText(v.password);
}

// The form's fields in one line, for comparing what was typed with what a form still shows.
QString read_form_values(const FormValues &v)
{
    return QStringList{v.title, v.ip, v.visca, v.rtsp, v.user, v.password}.join(QLatin1Char('|'));
}

// The text typed into the field with that label.
QString typed_value(const FormValues &v, const QString &label)
{
    // Any label other than the first two falls through to the RTSP port. The data rows use only
    // "IP Address", "VISCA Port" and "RTSP Port".
    return label == "IP Address" ? v.ip : label == "VISCA Port" ? v.visca : v.rtsp;
}

// The line edit behind a label.
QString field_object(const QString &label)
{
    // Uses the same label-to-field mapping as typed_value, here giving object names that are
    // compared with the name of the form's focus widget.
    return label == "IP Address" ? "edtIpAddr" : label == "VISCA Port" ? "edtPort" : "edtRtspPort";
}

void press(QWidget *form, QDialogButtonBox::StandardButton which)
{
    // The click runs synchronously: an OK that the form accepts closes it before press returns.
    // Steps that expect a refusal box use ok_later instead.
    form->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(which)->click();
}

// Clicks the form's OK from the event loop: a refusal opens a box over the form, which the
// script's next step must be free to handle.
void ok_later(QWidget *form)
{
    // The button is looked up now, while the form is known to be open; only the click itself waits
    // for the event loop.
    ModalScript::click_later(form->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok));
}

// A script step for a message box: keeps its text, then closes it from the event loop.
ModalScript::Action note_and_close(QString *text, const std::function<void()> &meanwhile = {})
{
    // Captures the text pointer, which must outlive the box; each test points it at one of its own
    // locals. meanwhile runs while the box is still open, before it is closed.
    return [text, meanwhile](QWidget *box) {
        *text = static_cast<QMessageBox *>(box)->text();
        // A default-constructed std::function is empty, so without a second argument nothing extra
        // runs.
        if (meanwhile)
            meanwhile();
        // Closes the box from the event loop, as ok_later does for the form, so the script can go
        // on to the step that handles the form again.
        ModalScript::click_later(static_cast<QMessageBox *>(box)->button(QMessageBox::Ok));
    };
}

// Prefixes every text of the "Dialog" context, to tell which context a form translates in.
class DialogContextTranslator : public QTranslator {
public:
    // This translator loads no file, and a plain QTranslator with nothing loaded reports itself
    // empty.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        // Gives the "Dialog" context a marked text, so "Title" becomes "T:Title" and "Add..."
        // becomes "T:Add...". Any other context gets a null QString, which Qt treats as
        // untranslated, so those texts keep their source wording.
        return qstrcmp(context, "Dialog") == 0 ? QStringLiteral("T:") + QString::fromUtf8(source)
                                               : QString();
    }
};

QString port_repr(const QVariant &v)
{
    // Returns "NULL" for an invalid or null variant, and otherwise the type name before the value,
    // so an int 1259 and a text "1259" give different strings. Stored ports can then be compared
    // by type as well as by value.
    if (!v.isValid() || v.isNull())
        return QStringLiteral("NULL");
    return QString::fromLatin1(v.typeName()) + QLatin1Char(':') + v.toString();
}

}  // namespace

// init builds a fresh TempHome, Store, model, client map and list dialog for every test function,
// and cleanup tears them down, so no camera or client carries over from one test to the next.
class TestCameraDialogs : public QObject {
    Q_OBJECT

private:
    // A camera as the main window loads it: record, item, and a client when the rule holds.
    int seed(const QString &name, const QString &ip, const QVariant &port,
             const QString &password = QString())
    {
        // Builds the record the way the main window loads one. The RTSP port and user name are
        // fixed here, and the port is a QVariant, so a test can seed an int, a text such as "52x"
        // or an empty string.
        Camera c;
        c.name = name;
        c.ip_address = ip;
        c.visca_port = port;
        c.rtsp_port = QStringLiteral("554");
        c.user_name = QStringLiteral("admin");
        // add_camera returns the new id, which the password write and the lookups below are keyed
        // by.
        const int id = _store->add_camera(c);
        _store->set_camera_password(id, password);
        // The item and the client are built from the record read back from the store, not from the
        // values passed in.
        const Camera stored = *_store->camera_by_id(id);
        _model->appendRow(make_camera_item(stored, QIcon(camera_icon)));
        // Cameras with an empty address or VISCA port get no client, while a stored "localhost"
        // with port "52x" still gets one (see
        // stored_unusable_values_load_and_are_mended_before_saving).
        if (has_client_rule(stored))
            _clients[id] = std::make_unique<ViscaClient>(stored.ip_address, stored.visca_port);
        return id;
    }

    QListView *list() const { return _dlg->findChild<QListView *>(QStringLiteral("listView")); }
    QPushButton *button(const char *name) const
    {
        return _dlg->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    // Sets the current index that Edit and Delete act on; without it both buttons do nothing (see
    // no_current_row_does_nothing).
    void make_current(int row)
    {
        list()->selectionModel()->setCurrentIndex(_model->index(row, 0),
                                                  QItemSelectionModel::ClearAndSelect);
    }
    // Gives -1 when there is no current index, since an invalid QModelIndex has row -1.
    int current_row() const { return list()->selectionModel()->currentIndex().row(); }

    // Adds a camera through Add... and the form; returns the new row's camera id.
    int add_through_dialog(const FormValues &values)
    {
        ModalScript driver;
        // The single step fills the form and confirms it with a synchronous OK, so the form is
        // closed by the time the Add click returns.
        driver.reject_the_rest().then("QWidget", [&](QWidget *form) {
            fill_form(form, values);
            press(form, QDialogButtonBox::Ok);
        });
        // The click returns only after the modal form has closed, so the row is already in the
        // model on the next line.
        button("btnAdd")->click();
        // Reads the last row, where an accepted Add appends its camera, and returns the id stored
        // under CameraIdRole.
        return _model->item(_model->rowCount() - 1)->data(CameraIdRole).toInt();
    }

    // Reads the database file directly, read-only and without Store, to see what the password
    // column holds. Tests check that the clear password does not appear there. A missing row gives
    // "<no row>".
    QString password_column(int id) const
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(_home->db_path().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT password FROM camera WHERE id = ?", -1, &st, nullptr);
        sqlite3_bind_int(st, 1, id);
        QString value = QStringLiteral("<no row>");
        if (sqlite3_step(st) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return value;
    }

    // Everything a dialog action may change, as text for readable comparisons.
    QStringList snapshot()
    {
        QStringList s;
        for (const Camera &c : _store->all_cameras())
            s << QStringLiteral("record %1|%2|%3|%4|%5|%6|pw=%7")
                     .arg(c.id)
                     .arg(c.name, c.ip_address, port_repr(c.visca_port), port_repr(c.rtsp_port),
                          c.user_name, read_password(*_store, c.id).value_or("<no answer>"));
        for (int row = 0; row < _model->rowCount(); ++row) {
            const QStandardItem *item = _model->item(row);
            s << QStringLiteral("row %1|%2|%3|%4")
                     .arg(item->text(), item->data(CameraIdRole).toString(), item->toolTip())
                     .arg(int(item->checkState()));
        }
        for (const auto &[id, client] : _clients)
            s << QStringLiteral("client %1|%2|%3|seq %4|%5")
                     .arg(id)
                     .arg(client->camera_ip(), port_repr(client->camera_port()))
                     .arg(client->sequence_number())
                     .arg(quintptr(client.get()));
        return s;
    }

    std::unique_ptr<TempHome> _home;
    std::unique_ptr<Store> _store;
    std::unique_ptr<QStandardItemModel> _model;
    ClientMap _clients;
    std::unique_ptr<CamerasDlg> _dlg;

private slots:
    // Registers the program's resources once, for the icons and camera_icon used by every test.
    void initTestCase() { velmora_init_resources(); }

    // The store's database lives under the temporary home, so the home must come first. The dialog
    // is given the model, the client map by reference and the store, so it is made last.
    void init()
    {
        _home = std::make_unique<TempHome>();
        _store = std::make_unique<Store>(_home->db_path(), test_credential_service());
        _model = std::make_unique<QStandardItemModel>();
        _dlg = std::make_unique<CamerasDlg>(_model.get(), _clients, *_store);
    }

    // Teardown runs in reverse order: the dialog refers to the model, the clients and the store,
    // so it goes first. Pending password work must finish before the store is destroyed, and the
    // home goes last, after everything that uses its files.
    void cleanup()
    {
        _dlg.reset();
        _clients.clear();
        _model.reset();
        // _store can be null if init stopped part way.
        if (_store)
            QVERIFY(wait_passwords_idle(*_store));
        _store.reset();
        _home.reset();
    }

    void camera_form_layout()
    {
        CameraDlg form;
        // Size, minimum and maximum are all the same, so the form has a fixed size.
        QCOMPARE(form.size(), QSize(357, 197));
        QCOMPARE(form.minimumSize(), QSize(357, 197));
        QCOMPARE(form.maximumSize(), QSize(357, 197));
        QCOMPARE(form.windowTitle(), QStringLiteral("Dialog"));
        QVERIFY(!form.windowIcon().pixmap(16, 16).isNull());

        auto *layout = qobject_cast<QFormLayout *>(form.layout());
        QVERIFY(layout);
        // The form's rows in layout order, each with the label's object name, its text and the
        // line edit's object name as the form gives them.
        const struct {
            const char *label, *text, *field;
        } rows[] = {{"label", "Title", "edtTitle"},           {"label_2", "IP Address", "edtIpAddr"},
                    {"label_3", "VISCA Port", "edtPort"},     {"label_5", "RTSP Port", "edtRtspPort"},
                    {"label_4", "User Name", "edtUserName"}, {"lblPasword", "Password", "edtPasword"}};
        // Six label and field rows, plus the button box in row 6, which spans both columns.
        QCOMPARE(layout->rowCount(), 7);
        for (int row = 0; row < 6; ++row) {
            auto *label = qobject_cast<QLabel *>(layout->itemAt(row, QFormLayout::LabelRole)->widget());
            auto *edit = qobject_cast<QLineEdit *>(layout->itemAt(row, QFormLayout::FieldRole)->widget());
            QVERIFY(label && edit);
            QCOMPARE(label->objectName(), QString::fromLatin1(rows[row].label));
            QCOMPARE(label->text(), QString::fromLatin1(rows[row].text));
            QCOMPARE(edit->objectName(), QString::fromLatin1(rows[row].field));
        }
        QCOMPARE(field(&form, "edtPasword")->echoMode(), QLineEdit::Password);
        QCOMPARE(field(&form, "edtTitle")->echoMode(), QLineEdit::Normal);

        auto *box = qobject_cast<QDialogButtonBox *>(layout->itemAt(6, QFormLayout::SpanningRole)->widget());
        QVERIFY(box);
        QCOMPARE(box->objectName(), QStringLiteral("buttonBox"));
        QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box->orientation(), Qt::Horizontal);
        QVERIFY(box->centerButtons());

        // Each setter shows what the matching getter returns; ports come as the store keeps them.
        form.setCamName(QStringLiteral("Studio"));
        form.setIpaddr(QStringLiteral("10.0.0.5"));
        // The setters take QVariant ports, as the store keeps them: a null variant shows empty
        // text, and text that is not a number is shown unchanged.
        form.setViscaPort(QVariant(1259));
        form.setRtspPort(QVariant());
        form.setUsername(QStringLiteral("admin"));
        form.setPwr(QStringLiteral("s3cret"));
        QCOMPARE(form.cam_name(), QStringLiteral("Studio"));
        QCOMPARE(form.ipaddr(), QStringLiteral("10.0.0.5"));
        QCOMPARE(form.visca_port(), QStringLiteral("1259"));
        QCOMPARE(form.rtsp_port(), QString());
        QCOMPARE(form.username(), QStringLiteral("admin"));
        QCOMPARE(form.pwr(), QStringLiteral("s3cret"));
        form.setRtspPort(QVariant(QStringLiteral("55x")));
        QCOMPARE(form.rtsp_port(), QStringLiteral("55x"));
    }

    void camera_list_layout()
    {
        QCOMPARE(_dlg->size(), QSize(405, 579));
        // Unlike the camera form, the list dialog can be resized.
        QVERIFY(_dlg->minimumSize() != _dlg->maximumSize());
        QCOMPARE(_dlg->windowTitle(), QStringLiteral("Dialog"));
        QVERIFY(!_dlg->windowIcon().pixmap(16, 16).isNull());
        QCOMPARE(list()->model(), _model.get());

        auto *outer = qobject_cast<QVBoxLayout *>(_dlg->layout());
        QVERIFY(outer);
        QCOMPARE(outer->itemAt(0)->widget(), list());
        QLayout *row = outer->itemAt(1)->layout();
        QVERIFY(row);
        // The expanding spacer at index 0 pushes the three buttons to the right end of the row.
        QSpacerItem *spacer = row->itemAt(0)->spacerItem();
        QVERIFY(spacer);
        QVERIFY(spacer->expandingDirections() & Qt::Horizontal);
        const char *names[] = {"btnAdd", "btnEdit", "btnDelete"};
        const char *texts[] = {"Add...", "Edit...", "Delete"};
        for (int i = 0; i < 3; ++i) {
            auto *b = qobject_cast<QPushButton *>(row->itemAt(i + 1)->widget());
            QVERIFY(b);
            QCOMPARE(b->objectName(), QString::fromLatin1(names[i]));
            QCOMPARE(b->text(), QString::fromLatin1(texts[i]));
        }
    }

    // Both forms are called Dialog; each dialog must still build its own form, and translate
    // its texts under the form's own context.
    void both_forms_in_one_program()
    {
        DialogContextTranslator translator;
        // The translator is installed only while both dialogs are being built, so only the texts
        // set at construction pass through it.
        QCoreApplication::installTranslator(&translator);
        CameraDlg form;
        CamerasDlg cameras(_model.get(), _clients, *_store);
        QCoreApplication::removeTranslator(&translator);

        QVERIFY(form.findChild<QLineEdit *>(QStringLiteral("edtTitle")));
        QVERIFY(!form.findChild<QListView *>());
        QVERIFY(cameras.findChild<QListView *>(QStringLiteral("listView")));
        QVERIFY(!cameras.findChild<QLineEdit *>());
        // The "T:" prefix shows the label was translated under the "Dialog" context.
        QCOMPARE(form.findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("T:Title"));
        QCOMPARE(cameras.findChild<QPushButton *>(QStringLiteral("btnAdd"))->text(),
                 QStringLiteral("T:Add..."));
    }

    void unique_name_on_add_data()
    {
        // Each row gives the names already taken, the typed title and the name Add should store.
        // "gap filled first" takes the lowest free number (Studio - 1 before Studio - 2).
        // "numbered name" adds a second suffix instead of raising the number. An empty name
        // becomes " - 1".
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList{} << "Studio" << "Studio";
        QTest::newRow("taken") << QStringList{"Studio"} << "Studio" << "Studio - 1";
        QTest::newRow("two taken") << QStringList{"Studio", "Studio - 1"} << "Studio" << "Studio - 2";
        QTest::newRow("gap filled first") << QStringList{"Studio", "Studio - 2"} << "Studio" << "Studio - 1";
        QTest::newRow("numbered name") << QStringList{"Studio - 1"} << "Studio - 1" << "Studio - 1 - 1";
        QTest::newRow("case sensitive") << QStringList{"studio"} << "Studio" << "Studio";
        QTest::newRow("empty") << QStringList{""} << "" << " - 1";
    }

    void unique_name_on_add()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        // Seeded with an empty address and port, so no client is made and only the names matter.
        for (const QString &name : existing)
            seed(name, QString(), QString());

        const int id = add_through_dialog({typed, "", "", "", "", ""});
        QCOMPARE(_model->rowCount(), existing.size() + 1);
        // The added camera is the row after the seeded ones, at index existing.size().
        QCOMPARE(_model->item(existing.size())->text(), expected);
        QCOMPARE(_store->camera_by_id(id)->name, expected);
    }

    void adding_studio_three_times()
    {
        QStringList names;
        // Each pass opens and confirms the form again, so the suffix rises from one Add to the
        // next.
        for (int i = 0; i < 3; ++i)
            names << _store->camera_by_id(add_through_dialog({"Studio", "", "", "", "", ""}))->name;
        QCOMPARE(names, (QStringList{"Studio", "Studio - 1", "Studio - 2"}));
    }

    void add_stores_typed_values_data()
    {
        // A typed VISCA port of "1259" is stored as the int 1259, and an empty one as an empty
        // string. A client is made only when both the address and the VISCA port are given; the
        // RTSP port plays no part.
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("visca");
        QTest::addColumn<QString>("rtsp");
        QTest::addColumn<QVariant>("stored_visca");
        QTest::addColumn<bool>("client");
        QTest::newRow("address and port") << "127.0.0.1" << "1259" << "554" << QVariant(1259) << true;
        QTest::newRow("empty address") << "" << "1259" << "554" << QVariant(1259) << false;
        QTest::newRow("empty port") << "127.0.0.1" << "" << "554" << QVariant("") << false;
        QTest::newRow("empty RTSP port") << "127.0.0.1" << "1259" << "" << QVariant(1259) << true;
    }

    void add_stores_typed_values()
    {
        QFETCH(QString, ip);
        QFETCH(QString, visca);
        QFETCH(QString, rtsp);
        QFETCH(QVariant, stored_visca);
        QFETCH(bool, client);

        ModalScript driver;

        driver.reject_the_rest().then("QWidget", [&](QWidget *form) {
            // The password holds ':' and '@', so it is read back exactly as it was typed.
            fill_form(form, {"Cam", ip, visca, rtsp, "operator", "pa:ss@word"});
            press(form, QDialogButtonBox::Ok);
        });
        button("btnAdd")->click();
        QCOMPARE(driver.first_title(), QStringLiteral("Add New Camera"));
        QCOMPARE(_model->rowCount(), 1);

        const QStandardItem *item = _model->item(0);
        const int id = item->data(CameraIdRole).toInt();
        const std::optional<Camera> stored = _store->camera_by_id(id);
        QVERIFY(stored);
        QCOMPARE(stored->ip_address, ip);
        QCOMPARE(port_repr(stored->visca_port), port_repr(stored_visca));
        QCOMPARE(stored->rtsp_port.toString(), rtsp);
        QCOMPARE(stored->user_name, QStringLiteral("operator"));
        QCOMPARE(read_password(*_store, id), std::optional<QString>("pa:ss@word"));
        // The password column must not hold the clear text; read_password above still returns it.
        QVERIFY(!password_column(id).contains(QStringLiteral("pa:ss")));

        QCOMPARE(item->text(), QStringLiteral("Cam"));
        QVERIFY(item->isCheckable());
        QCOMPARE(item->checkState(), Qt::Unchecked);
        QCOMPARE(item->toolTip(), "ip;" + ip + "; visca:" + stored_visca.toString() + "; rtsp: " + rtsp);
        QVERIFY(!item->icon().pixmap(16, 16).isNull());

        QCOMPARE(_clients.count(id), size_t(client));
        if (client) {
            QCOMPARE(_clients.at(id)->camera_ip(), ip);
            QCOMPARE(port_repr(_clients.at(id)->camera_port()), port_repr(stored_visca));
            QCOMPARE(_clients.at(id)->sequence_number(), 0u);  // made, not connected
        }
    }

    void cancel_changes_nothing_data()
    {
        // Cancel on either form must leave records, rows and clients as they were.
        QTest::addColumn<QString>("button");
        QTest::newRow("add") << "btnAdd";
        QTest::newRow("edit") << "btnEdit";
    }

    void cancel_changes_nothing()
    {
        QFETCH(QString, button);
        // One camera with a client and a password, one without a client, so the snapshot covers
        // both kinds.
        seed("A", "127.0.0.1", 52381, "old");
        seed("B", "", 52381);
        make_current(0);
        const QStringList before = snapshot();

        ModalScript driver;

        driver.reject_the_rest().then("QWidget", [](QWidget *form) {
            fill_form(form, {"Changed", "127.0.0.9", "1", "2", "x", "new"});
            press(form, QDialogButtonBox::Cancel);
        });
        // this-> is needed because the fetched QString named button hides the member function of
        // the same name.
        this->button(button.toLatin1().constData())->click();
        // Exactly one modal dialog, the form, was shown.
        QCOMPARE(driver.shown(), 1);
        QCOMPARE(snapshot(), before);
    }

    void edit_fills_form_and_writes_all_fields()
    {
        seed("A", "127.0.0.1", 52381);
        const int id = seed("B", "127.0.0.2", 52382, "old secret");
        make_current(1);

        FormValues shown;
        QLineEdit::EchoMode echo = QLineEdit::Normal;
        ModalScript driver;
        driver.reject_the_rest().then("QWidget", [&](QWidget *form) {
            // The form opens at once; the password follows from the credential store.
            QVERIFY(QTest::qWaitFor([&] { return !field(form, "edtPasword")->text().isEmpty(); }, 10000));
            shown = read_form(form);
            echo = field(form, "edtPasword")->echoMode();
            // Renames B to "A", a name already taken, and changes every other field.
            fill_form(form, {"A", "127.0.0.2", "52382", "8554", "viewer", "new secret"});
            press(form, QDialogButtonBox::Ok);
        });
        button("btnEdit")->click();

        QCOMPARE(driver.first_title(), QStringLiteral("Edit Camera"));
        QCOMPARE(shown.title, QStringLiteral("B"));
        QCOMPARE(shown.ip, QStringLiteral("127.0.0.2"));
        QCOMPARE(shown.visca, QStringLiteral("52382"));
        // 554 is the RTSP port that seed stores for every camera.
        QCOMPARE(shown.rtsp, QStringLiteral("554"));
        QCOMPARE(shown.user, QStringLiteral("admin"));
        QCOMPARE(shown.password, QStringLiteral("old secret"));
        QCOMPARE(echo, QLineEdit::Password);

        // A second camera may take a name that is already used: the rule is for adding only.
        const Camera after = *_store->camera_by_id(id);
        QCOMPARE(after.name, QStringLiteral("A"));
        // The typed "52382" is stored as an int, like a port entered through Add.
        QCOMPARE(port_repr(after.visca_port), port_repr(52382));
        QCOMPARE(port_repr(after.rtsp_port), port_repr(8554));
        QCOMPARE(after.user_name, QStringLiteral("viewer"));
        QCOMPARE(read_password(*_store, id), std::optional<QString>("new secret"));
        QVERIFY(!password_column(id).contains(QStringLiteral("secret")));
        QCOMPARE(_model->item(1)->text(), QStringLiteral("A"));
        QCOMPARE(_model->item(1)->toolTip(), QStringLiteral("ip;127.0.0.2; visca:52382; rtsp: 8554"));
    }

    void edit_keeping_name_refreshes_tooltip()
    {
        // Seeded with an empty address and VISCA port, so the tooltip shows both as empty.
        const int id = seed("A", "", QString());
        make_current(0);
        ModalScript driver;
        driver.reject_the_rest().then("QWidget", [](QWidget *form) {
            fill_form(form, {"A", "", "", "8554", "admin", ""});
            press(form, QDialogButtonBox::Ok);
        });
        button("btnEdit")->click();
        QCOMPARE(_model->item(0)->text(), QStringLiteral("A"));
        // The tooltip is rebuilt even though the name did not change: "ip;; visca:; rtsp: 8554".
        QCOMPARE(_model->item(0)->toolTip(), QStringLiteral("ip;; visca:; rtsp: 8554"));
        QCOMPARE(port_repr(_store->camera_by_id(id)->rtsp_port), port_repr(8554));
    }

    void edit_connection_updates_client_data()
    {
        // Each row gives the old and new address and port, whether the camera has a client
        // afterwards, and whether the edit counts as a change of connection.
        QTest::addColumn<QString>("old_ip");
        QTest::addColumn<QString>("old_port");
        QTest::addColumn<QString>("new_ip");
        QTest::addColumn<QString>("new_port");
        QTest::addColumn<bool>("client_after");
        QTest::addColumn<bool>("changed");
        QTest::newRow("address changed") << "127.0.0.1" << "52381" << "127.0.0.2" << "52381" << true << true;
        QTest::newRow("port changed") << "127.0.0.1" << "52381" << "127.0.0.1" << "52390" << true << true;
        QTest::newRow("address given") << "" << "52381" << "127.0.0.3" << "52381" << true << true;
        QTest::newRow("port given") << "127.0.0.1" << "" << "127.0.0.1" << "52381" << true << true;
        QTest::newRow("address emptied") << "127.0.0.1" << "52381" << "" << "52381" << false << true;
        QTest::newRow("port emptied") << "127.0.0.1" << "52381" << "127.0.0.1" << "" << false << true;
        QTest::newRow("unchanged") << "127.0.0.1" << "52381" << "127.0.0.1" << "52381" << true << false;
        QTest::newRow("unchanged, no client") << "" << "" << "" << "" << false << false;
    }

    void edit_connection_updates_client()
    {
        QFETCH(QString, old_ip);
        QFETCH(QString, old_port);
        QFETCH(QString, new_ip);
        QFETCH(QString, new_port);
        QFETCH(bool, client_after);
        QFETCH(bool, changed);
        // A second camera whose client must survive the edit as the same object.
        const int other = seed("Other", "127.0.0.1", 52399);
        const int id = seed("Cam", old_ip, old_port);
        // Commands already sent: a client left alone keeps counting from here.
        if (_clients.count(id)) {
            // Two sent commands raise the sequence number to 2, so a client left alone reads 2 and
            // a rebuilt one reads 0.
            _clients.at(id)->pan_stop();
            _clients.at(id)->pan_stop();
        }
        ViscaClient *other_client = _clients.at(other).get();
        make_current(1);

        // Counts client_changed signals; a changed connection emits exactly one, carrying the
        // camera id.
        QSignalSpy changed_spy(_dlg.get(), &CamerasDlg::client_changed);
        ModalScript driver;
        driver.reject_the_rest().then("QWidget", [&](QWidget *form) {
            fill_form(form, {"Renamed", new_ip, new_port, "554", "admin", ""});
            press(form, QDialogButtonBox::Ok);
        });
        button("btnEdit")->click();

        QCOMPARE(_clients.count(id), size_t(client_after));
        if (client_after) {
            const ViscaClient &client = *_clients.at(id);
            QCOMPARE(client.camera_ip(), new_ip);
            QCOMPARE(client.camera_port().toString(), new_port);
            // 0 means the client was made anew; 2 means the same client kept its count.
            QCOMPARE(client.sequence_number(), changed ? 0u : 2u);
        }
        QCOMPARE(changed_spy.count(), changed ? 1 : 0);
        if (changed)
            QCOMPARE(changed_spy.at(0).at(0).toInt(), id);
        // Editing one camera does not replace another camera's client.
        QCOMPARE(_clients.at(other).get(), other_client);
        QCOMPARE(_model->item(1)->text(), QStringLiteral("Renamed"));
    }

    // The password is written only when the operator changed it, and only after the record
    // has been committed: when its write is confirmed, the record already holds the edit.
    void edit_writes_the_password_only_when_changed_data()
    {
        // Clearing the password counts as a change, so it is written as an empty password.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("written");
        QTest::newRow("kept") << "old secret" << false;
        QTest::newRow("changed") << "new secret" << true;
        QTest::newRow("emptied") << "" << true;
    }

    void edit_writes_the_password_only_when_changed()
    {
        QFETCH(QString, typed);
        QFETCH(bool, written);
        const int id = seed("Cam", "127.0.0.1", 52381, "old secret");
        // The seeded password's write must finish before the handler below is connected, or its
        // confirmation would be recorded too.
        QVERIFY(wait_passwords_idle(*_store));
        make_current(0);
        QStringList names_when_stored;
        // Records the camera's name at the moment each password write is confirmed. "Renamed"
        // shows that the record edit was committed first.
        connect(_store.get(), &Store::password_stored, this, [&](int camera_id, bool saved) {
            QVERIFY(saved);
            names_when_stored << _store->camera_by_id(camera_id)->name;
        });

        ModalScript driver;

        driver.reject_the_rest().then("QWidget", [&](QWidget *form) {
            // Waits for the stored password to arrive, so the value filled in replaces it instead
            // of racing it.
            QVERIFY(QTest::qWaitFor([&] { return !field(form, "edtPasword")->text().isEmpty(); }, 10000));
            fill_form(form, {"Renamed", "127.0.0.1", "52381", "554", "admin", typed});
            press(form, QDialogButtonBox::Ok);
        });
        button("btnEdit")->click();
        QVERIFY(wait_passwords_idle(*_store));

        QCOMPARE(names_when_stored, written ? QStringList{"Renamed"} : QStringList{});
        QCOMPARE(read_password(*_store, id), std::optional<QString>(typed));
    }

    // Typing a password before the stored one has arrived: the arrival does not overwrite
    // what the operator typed, and the typed text is stored.
    void password_typed_before_it_arrived_wins()
    {
        const int id = seed("Cam", "127.0.0.1", 52381, "old secret");
        QVERIFY(wait_passwords_idle(*_store));
        // Requests run one at a time: these writes keep the form's read waiting a while.
        Camera other_camera;
        other_camera.name = QStringLiteral("Other");
        // Six extra cameras, each with a password write queued ahead of the form's read.
        for (int other = 0; other < 6; ++other)
            _store->set_camera_password(_store->add_camera(other_camera), QStringLiteral("x"));
        make_current(0);

        bool typed_first = false;
        ModalScript driver;
        driver.reject_the_rest().then("QWidget", [&](QWidget *form) {
            QLineEdit *pw = field(form, "edtPasword");
            // True only if the stored password had not arrived when the form opened; the test
            // asserts this, so it cannot pass without the race it is about.
            typed_first = pw->text().isEmpty();
            // Selecting all first makes the typed text replace anything already in the field.
            pw->selectAll();
            QTest::keyClicks(pw, QStringLiteral("typed"));
            // By now the stored password's read has arrived, and the typed text must still be
            // there.
            QVERIFY(wait_passwords_idle(*_store));
            QCOMPARE(pw->text(), QStringLiteral("typed"));
            press(form, QDialogButtonBox::Ok);
        });
        button("btnEdit")->click();
        QVERIFY(typed_first);
        QCOMPARE(read_password(*_store, id), std::optional<QString>("typed"));
    }

    // What the program cannot use is refused at OK, with a message that names the field and
    // says what it takes; the form stays open with what was typed, and nothing is stored.
    void unusable_input_is_refused_data()
    {
        // Each row has one unusable field and valid values in the others. The field column is the
        // label the message must start with.
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("visca");
        QTest::addColumn<QString>("rtsp");
        QTest::addColumn<QString>("field");
        QTest::newRow("a host name") << "localhost" << "52381" << "554" << "IP Address";
        QTest::newRow("IPv6") << "::1" << "52381" << "554" << "IP Address";
        QTest::newRow("three parts") << "10.0.5" << "52381" << "554" << "IP Address";
        QTest::newRow("part above 255") << "10.0.0.256" << "52381" << "554" << "IP Address";
        QTest::newRow("broadcast") << "255.255.255.255" << "52381" << "554" << "IP Address";
        QTest::newRow("blank inside") << "10.0. 0.5" << "52381" << "554" << "IP Address";
        QTest::newRow("VISCA port 65536") << "10.0.0.5" << "65536" << "554" << "VISCA Port";
        QTest::newRow("VISCA port 0") << "10.0.0.5" << "0" << "554" << "VISCA Port";
        QTest::newRow("VISCA port text") << "10.0.0.5" << "52x" << "554" << "VISCA Port";
        QTest::newRow("VISCA port negative") << "10.0.0.5" << "-1" << "554" << "VISCA Port";
        QTest::newRow("RTSP port 65536") << "10.0.0.5" << "52381" << "65536" << "RTSP Port";
        QTest::newRow("RTSP port text") << "10.0.0.5" << "52381" << "rtsp" << "RTSP Port";
    }

    void unusable_input_is_refused()
    {
        QFETCH(QString, ip);
        QFETCH(QString, visca);
        QFETCH(QString, rtsp);
        QFETCH(QString, field);
        const FormValues typed{"Cam", ip, visca, rtsp, "operator", "secret"};
        QString message;
        QString focused;
        FormValues kept;
        // Steps that leave a dialog open for the next one: nothing is rejected on their behalf.
        ModalScript driver;
        // Steps are matched by class name. The first form step fills in the values and clicks OK
        // later; the box step notes the refusal; the second form step sees the form again after
        // the box has closed.
        driver.then("CameraDlg", [&](QWidget *form) {
                fill_form(form, typed);
                ok_later(form);
            })
            .then("QMessageBox", note_and_close(&message))
            .then("CameraDlg", [&](QWidget *form) {
                kept = read_form(form);
                // focusWidget can be null, which gives an empty name.
                focused = form->focusWidget() ? form->focusWidget()->objectName() : QString();
                press(form, QDialogButtonBox::Cancel);
            });
        button("btnAdd")->click();

        // Every step ran, so the refusal box did appear.
        QVERIFY(driver.done());
        // For example, a VISCA port of "52x" gives a message that starts with: VISCA Port: "52x".
        QVERIFY2(message.startsWith(field + ": \"" + typed_value(typed, field) + "\""), qPrintable(message));
        QVERIFY2(message.contains(field == "IP Address" ? "IPv4 address" : "from 1 to 65535"), qPrintable(message));
        QCOMPARE(focused, field_object(field));
        QCOMPARE(read_form_values(kept), read_form_values(typed));
        QCOMPARE(_model->rowCount(), 0);
        QVERIFY(_store->all_cameras().isEmpty());
    }

    // Spaces around the address and the ports go; the camera is stored and gets its client.
    void spaces_around_address_and_ports_are_dropped()
    {
        // Tabs and spaces around the address and ports are dropped; the password keeps its own
        // spaces.
        const int id = add_through_dialog({"Cam", " 127.0.0.1 ", " 1259\t", " 554 ", "admin", " pass word "});
        const Camera stored = *_store->camera_by_id(id);
        QCOMPARE(stored.ip_address, QStringLiteral("127.0.0.1"));
        // " 1259\t" is stored as the int 1259.
        QCOMPARE(port_repr(stored.visca_port), port_repr(1259));
        QCOMPARE(port_repr(stored.rtsp_port), port_repr(554));
        QCOMPARE(_clients.count(id), size_t(1));
        // A password may hold spaces of its own.
        QCOMPARE(read_password(*_store, id), std::optional<QString>(" pass word "));
    }

    // A row stored before the check, with values the program cannot use, loads and keeps
    // its client as it always did; the form shows the values and saves once they are mended.
    void stored_unusable_values_load_and_are_mended_before_saving()
    {
        // seed bypasses the form's check, so "localhost" and "52x" reach the store, and this
        // camera still gets a client.
        const int id = seed("Old", "localhost", QStringLiteral("52x"));
        QCOMPARE(_clients.count(id), size_t(1));
        make_current(0);
        QString first_message, second_message;
        FormValues shown;
        // Steps that leave a dialog open for the next one: nothing is rejected on their behalf.
        ModalScript driver;
        // Each OK is refused for one field at a time: first the address, then, once the address is
        // mended, the VISCA port. So the address is checked before the port.
        driver.then("CameraDlg", [&](QWidget *form) {
                shown = read_form(form);
                ok_later(form);
            })
            .then("QMessageBox", note_and_close(&first_message))
            .then("CameraDlg", [&](QWidget *form) {
                field(form, "edtIpAddr")->setText("127.0.0.1");
                ok_later(form);
            })
            .then("QMessageBox", note_and_close(&second_message))
            .then("CameraDlg", [&](QWidget *form) {
                field(form, "edtPort")->setText("52381");
                press(form, QDialogButtonBox::Ok);
            });
        button("btnEdit")->click();

        QVERIFY(driver.done());
        QCOMPARE(shown.ip, QStringLiteral("localhost"));
        QCOMPARE(shown.visca, QStringLiteral("52x"));
        // The text before the first colon is the label of the field that was refused.
        QCOMPARE(first_message.section(':', 0, 0), QStringLiteral("IP Address"));
        QCOMPARE(second_message.section(':', 0, 0), QStringLiteral("VISCA Port"));
        const Camera stored = *_store->camera_by_id(id);
        QCOMPARE(stored.ip_address, QStringLiteral("127.0.0.1"));
        QCOMPARE(port_repr(stored.visca_port), port_repr(52381));
    }

    // A database another program holds: the message says so in plain words (no SQL), the
    // form stays open with what was typed, and OK once it is free stores the camera once.
    void store_error_keeps_the_form_and_what_was_typed()
    {
        const FormValues typed{"Held", "127.0.0.1", "52381", "554", "operator", "secret"};
        // A second connection to the same database file; its exclusive transaction makes the
        // store's write fail while it is held.
        auto holder = std::make_unique<SqliteProbe>(_home->db_path());
        holder->exec("BEGIN EXCLUSIVE");
        QString message;
        FormValues kept;
        // Steps that leave a dialog open for the next one: nothing is rejected on their behalf.
        ModalScript driver;
        driver.then("CameraDlg", [&](QWidget *form) {
                fill_form(form, typed);
                ok_later(form);
            })
            .then("QMessageBox", note_and_close(&message, [&] { holder->exec("COMMIT"); }))
            .then("CameraDlg", [&](QWidget *form) {
                kept = read_form(form);
                press(form, QDialogButtonBox::Ok);
            });
        button("btnAdd")->click();

        QVERIFY(driver.done());
        QCOMPARE(message, QStringLiteral("The camera database is in use by another program. Try again in a moment."));
        QCOMPARE(read_form_values(kept), read_form_values(typed));
        // Exactly one camera: the refused attempt left no record behind.
        QCOMPARE(_store->all_cameras().size(), 1);
        QCOMPARE(_model->rowCount(), 1);
        const int id = _model->item(0)->data(CameraIdRole).toInt();
        QCOMPARE(_store->camera_by_id(id)->name, QStringLiteral("Held"));
        QCOMPARE(read_password(*_store, id), std::optional<QString>("secret"));
    }

    void delete_current_camera_data()
    {
        QTest::addColumn<QString>("middle_port");
        QTest::newRow("with client") << "52382";
        QTest::newRow("without client") << "";
    }

    void delete_current_camera()
    {
        QFETCH(QString, middle_port);
        const int a = seed("A", "127.0.0.1", 52381);
        // The middle camera's port comes from the data row, so it is deleted either with or
        // without a client.
        const int b = seed("B", "127.0.0.1", middle_port, "b secret");
        const int c = seed("C", "127.0.0.1", 52383);
        Preset preset;
        preset.camera_id = b;
        preset.name = QStringLiteral("door");
        preset.number = 1;
        preset.img = QByteArray("picture");
        // A preset and a password belong to B, to check that deleting the camera removes them.
        _store->add_preset(preset);
        make_current(1);

        // The main window's reaction needs the row while the video window closes, and the
        // row gone at the end; record what each emission could see.
        QStringList seen;
        // Records, for each remove_cam emission, whether the row still existed. Two emissions are
        // expected: the first while the row is present, the second after it is gone.
        connect(_dlg.get(), &CamerasDlg::remove_cam, this, [&](int id) {
            seen << QStringLiteral("%1 row:%2").arg(id).arg(find_camera_item(_model.get(), id) != nullptr);
        });

        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString text;
        QWidget *parent = nullptr;
        QMessageBox::StandardButtons buttons;
        QString title;
        {
            ModalScript driver;
            driver.reject_the_rest().then("QWidget", [&](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                // Any modal that is not a message box is left alone.
                if (!box)
                    return;
                icon = box->icon();
                text = box->text();
                parent = box->parentWidget();
                buttons = box->standardButtons();
                box->button(QMessageBox::Ok)->click();
            });
            button("btnDelete")->click();
            // Read before the block ends, while the driver still exists.
            title = driver.first_title();
        }

        QCOMPARE(title, QStringLiteral("Delete Confirm"));
        QCOMPARE(text, QStringLiteral("Delete camera B?"));
        QCOMPARE(icon, QMessageBox::Question);
        QCOMPARE(buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(parent, static_cast<QWidget *>(_dlg.get()));

        QCOMPARE(seen, (QStringList{QStringLiteral("%1 row:1").arg(b), QStringLiteral("%1 row:0").arg(b)}));
        QVERIFY(!_store->camera_by_id(b));
        QVERIFY(_store->presets_of_camera(b).isEmpty());
        // After deletion the password read returns an answer, and it is empty.
        QCOMPARE(read_password(*_store, b), std::optional<QString>(""));
        QCOMPARE(_clients.count(b), size_t(0));
        // Deleting B leaves the clients of A and C in place.
        QCOMPARE(_clients.count(a) + _clients.count(c), size_t(2));
        QCOMPARE(_model->rowCount(), 2);
        QCOMPARE(_model->item(0)->text(), QStringLiteral("A"));
        QCOMPARE(_model->item(1)->text(), QStringLiteral("C"));

        // The row after the deleted one is now the one Edit acts on.
        QCOMPARE(current_row(), 1);
        QString edited;
        ModalScript edit;
        // This step only reads the title from the form that Edit opened.
        edit.reject_the_rest().then("QWidget", [&](QWidget *form) { edited = read_form(form).title; });
        button("btnEdit")->click();
        QCOMPARE(edited, QStringLiteral("C"));
    }

    void delete_last_row_moves_current_up()
    {
        seed("A", "127.0.0.1", 52381);
        seed("B", "127.0.0.1", 52382);
        // The last row is current, so after it is deleted the row above becomes current.
        make_current(1);
        ModalScript driver;
        driver.reject_the_rest().then("QWidget", [](QWidget *modal) {
            qobject_cast<QMessageBox *>(modal)->button(QMessageBox::Ok)->click();
        });
        button("btnDelete")->click();
        QCOMPARE(_model->rowCount(), 1);
        QCOMPARE(current_row(), 0);
    }

    // Escape on the question box is Cancel.
    void delete_cancelled_changes_nothing()
    {
        seed("A", "127.0.0.1", 52381);
        const int b = seed("B", "127.0.0.1", 52382);
        Preset preset;
        preset.camera_id = b;
        preset.number = 1;
        preset.img = QByteArray("picture");
        _store->add_preset(preset);
        make_current(1);
        // The snapshot covers records, rows and clients; the preset count and the signal spy cover
        // the rest.
        const QStringList before = snapshot();
        QSignalSpy removed(_dlg.get(), &CamerasDlg::remove_cam);

        ModalScript driver;

        driver.reject_the_rest().then("QWidget", [](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
        button("btnDelete")->click();
        // Only the question box was shown.
        QCOMPARE(driver.shown(), 1);
        QCOMPARE(snapshot(), before);
        QCOMPARE(_store->presets_of_camera(b).size(), 1);
        QCOMPARE(removed.count(), 0);
        // Cancelling leaves the current row where it was.
        QCOMPARE(current_row(), 1);
    }

    void no_current_row_does_nothing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("edit") << "btnEdit";
        QTest::newRow("delete") << "btnDelete";
    }

    void no_current_row_does_nothing()
    {
        QFETCH(QString, button);
        seed("A", "127.0.0.1", 52381);
        seed("B", "", QString());
        // No make_current call, so there is no current index for Edit or Delete to act on.
        QVERIFY(!list()->selectionModel()->currentIndex().isValid());
        const QStringList before = snapshot();
        QSignalSpy removed(_dlg.get(), &CamerasDlg::remove_cam);

        ModalScript driver;

        // The step does nothing. A dialog that opened would still be counted by shown().
        driver.reject_the_rest().then("QWidget", [](QWidget *) {});
        // A click that opened a dialog would return only after the driver closed it.
        this->button(button.toLatin1().constData())->click();
        QCOMPARE(driver.shown(), 0);
        QCOMPARE(snapshot(), before);
        QCOMPARE(removed.count(), 0);
    }
};

// QTEST_MAIN makes a QApplication, which the widgets in these tests need.
QTEST_MAIN(TestCameraDialogs)
#include "test_camera_dialogs.moc"
