// Camera passwords where no credential store answers: the session bus address points at
// nothing, as on a machine without a desktop session. The address is set before anything
// in the process touches D-Bus, which reads it once.

#include "models.h"
#include "store/sqlite_probe.h"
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
    void legacy_column_still_answers();
    void deleted_camera_leaves_no_password_behind();

private:
    std::unique_ptr<TempHome> _home;
    std::unique_ptr<Store> _store;
};

void TestStoreNoKeyring::init()
{
    _home = std::make_unique<TempHome>();
    _store = std::make_unique<Store>(_home->db_path());
}

void TestStoreNoKeyring::cleanup()
{
    _store.reset();
    _home.reset();
}

void TestStoreNoKeyring::password_is_kept_for_this_run_only()
{
    Camera c;
    c.name = QStringLiteral("Front");
    const int id = _store->add_camera(c);
    QSignalSpy unsaved(_store.get(), &Store::passwords_unsaved);

    _store->set_camera_password(id, QStringLiteral("first"));
    QCOMPARE(_store->camera_password(id), QStringLiteral("first"));
    _store->set_camera_password(id, QStringLiteral("second"));
    QCOMPARE(_store->camera_password(id), QStringLiteral("second"));
    QCOMPARE(unsaved.count(), 1);

    SqliteProbe db(_home->db_path());
    QVERIFY(db.value("SELECT password FROM camera WHERE id = ?", {id}).isNull());
    _store.reset();
    QFile file(_home->db_path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("second"));

    // The next run has forgotten it.
    _store = std::make_unique<Store>(_home->db_path());
    QCOMPARE(_store->camera_password(id), QString());
}

void TestStoreNoKeyring::legacy_column_still_answers()
{
    Camera c;
    c.name = QStringLiteral("Old");
    const int id = _store->add_camera(c);
    SqliteProbe(_home->db_path()).rows("UPDATE camera SET password = 'from before' WHERE id = ?", {id});
    QSignalSpy unsaved(_store.get(), &Store::passwords_unsaved);

    QCOMPARE(_store->camera_password(id), QStringLiteral("from before"));
    QCOMPARE(unsaved.count(), 0);  // nothing was lost by reading
    _store->set_camera_password(id, QStringLiteral("typed now"));
    QCOMPARE(_store->camera_password(id), QStringLiteral("typed now"));
    QCOMPARE(unsaved.count(), 1);
}

void TestStoreNoKeyring::deleted_camera_leaves_no_password_behind()
{
    Camera c;
    c.name = QStringLiteral("Gone");
    const int id = _store->add_camera(c);
    _store->set_camera_password(id, QStringLiteral("secret"));
    _store->delete_camera(id);
    QCOMPARE(_store->add_camera(c), id);  // the id comes round again
    QCOMPARE(_store->camera_password(id), QString());
}

int main(int argc, char **argv)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
    QCoreApplication app(argc, argv);
    TestStoreNoKeyring test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_store_no_keyring.moc"
