// Camera passwords where no credential store answers: the session bus address points at
// nothing, as on a machine without a desktop session. The address is set before anything
// in the process touches D-Bus, which reads it once.

#include "models.h"
#include "store/sqlite_probe.h"
#include "support/passwords.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TestStoreNoKeyring : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void password_is_kept_for_this_run_only();
    void legacy_password_survives_edits_and_restarts();
    void deleted_camera_leaves_no_password_behind();

private:
    void restart();
    QVariant password_column(int id);

    std::unique_ptr<TempHome> _home;
    std::unique_ptr<Store> _store;
};

void TestStoreNoKeyring::init()
{
    _home = std::make_unique<TempHome>();
    _store = std::make_unique<Store>(_home->db_path(), test_credential_service());
}

void TestStoreNoKeyring::cleanup()
{
    if (_store)
        QVERIFY(wait_passwords_idle(*_store));
    _store.reset();
    _home.reset();
}

void TestStoreNoKeyring::restart()
{
    QVERIFY(wait_passwords_idle(*_store));
    _store.reset();
    _store = std::make_unique<Store>(_home->db_path(), test_credential_service());
}

QVariant TestStoreNoKeyring::password_column(int id)
{
    return SqliteProbe(_home->db_path()).value("SELECT password FROM camera WHERE id = ?", {id});
}

void TestStoreNoKeyring::password_is_kept_for_this_run_only()
{
    Camera c;
    c.name = QStringLiteral("Front");
    const int id = _store->add_camera(c);
    QSignalSpy unsaved(_store.get(), &Store::passwords_unsaved);

    QCOMPARE(write_password(*_store, id, QStringLiteral("first")), std::optional<bool>(false));
    QCOMPARE(read_password(*_store, id), std::optional<QString>("first"));
    QCOMPARE(write_password(*_store, id, QStringLiteral("second")), std::optional<bool>(false));
    QCOMPARE(read_password(*_store, id), std::optional<QString>("second"));
    QCOMPARE(unsaved.count(), 1);

    QVERIFY(password_column(id).isNull());
    _store.reset();
    QFile file(_home->db_path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("second"));

    // The next run has forgotten it.
    _store = std::make_unique<Store>(_home->db_path(), test_credential_service());
    QCOMPARE(read_password(*_store, id), std::optional<QString>(""));
}

// A password that an older database keeps in its column is the only copy there is: it stays
// until a credential store has confirmed a new one, whatever else is edited meanwhile.
void TestStoreNoKeyring::legacy_password_survives_edits_and_restarts()
{
    Camera c;
    c.name = QStringLiteral("Old");
    const int id = _store->add_camera(c);
    SqliteProbe(_home->db_path()).rows("UPDATE camera SET password = 'from before' WHERE id = ?", {id});
    QSignalSpy unsaved(_store.get(), &Store::passwords_unsaved);

    // The credential store cannot be read: the column answers, and the operator is told.
    QCOMPARE(read_password(*_store, id), std::optional<QString>("from before"));
    QCOMPARE(unsaved.count(), 1);

    CameraChanges changes;
    changes.name = QStringLiteral("Renamed");
    changes.user_name = QStringLiteral("viewer");
    _store->update_camera(id, changes);
    QCOMPARE(password_column(id).toString(), QStringLiteral("from before"));
    restart();
    QCOMPARE(read_password(*_store, id), std::optional<QString>("from before"));

    // A new password that could not be stored lives for this run; the old one is not lost.
    QCOMPARE(write_password(*_store, id, QStringLiteral("typed now")), std::optional<bool>(false));
    QCOMPARE(read_password(*_store, id), std::optional<QString>("typed now"));
    QCOMPARE(password_column(id).toString(), QStringLiteral("from before"));
    restart();
    QCOMPARE(read_password(*_store, id), std::optional<QString>("from before"));
}

void TestStoreNoKeyring::deleted_camera_leaves_no_password_behind()
{
    Camera c;
    c.name = QStringLiteral("Gone");
    const int id = _store->add_camera(c);
    _store->set_camera_password(id, QStringLiteral("secret"));
    _store->delete_camera(id);
    QCOMPARE(_store->add_camera(c), id);  // the id comes round again
    QCOMPARE(read_password(*_store, id), std::optional<QString>(""));
}

int main(int argc, char **argv)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
    QCoreApplication app(argc, argv);
    TestStoreNoKeyring test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_store_no_keyring.moc"
