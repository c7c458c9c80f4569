// Camera passwords with a credential store that answers late: a keyring of this test's own,
// stopped while a request waits and let go 5 s later, as a keyring does that waits for the
// user to unlock it. The request that waited past its bound fails alone; the next one asks
// the credential store again and is stored; what this run could not store is written once
// more at the end, and what still cannot be written is named.

#include "models.h"
#include "support/passwords.h"
#include "support/private_keyring.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {
const QString service = QStringLiteral("velmora-slow-keyring");
constexpr int late_answer_ms = 5000;
}  // namespace

class TestStoreSlowKeyring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        _keyring = std::make_unique<PrivateKeyring>();
        QVERIFY2(_keyring->running(), qPrintable(_keyring->problem()));
    }

    void cleanupTestCase() { _keyring.reset(); }

    void a_late_answer_fails_that_request_only()
    {
        TempHome home;
        auto store = std::make_unique<Store>(home.db_path(), service);
        Camera camera;
        camera.name = QStringLiteral("Nave");
        const int first = store->add_camera(camera);
        camera.name = QStringLiteral("Choir");
        const int second = store->add_camera(camera);
        QCOMPARE(write_password(*store, second, QStringLiteral("choir before")), std::optional<bool>(true));
        QSignalSpy unsaved(store.get(), &Store::passwords_unsaved);

        _keyring->pause();
        QTimer::singleShot(late_answer_ms, [this] { _keyring->resume(); });
        // Past its bound: this request fails, and its password is kept for the run.
        QCOMPARE(write_password(*store, first, QStringLiteral("typed while locked")), std::optional<bool>(false));
        QCOMPARE(unsaved.count(), 1);
        // The next request asks the credential store again, which has answered by then.
        QCOMPARE(write_password(*store, second, QStringLiteral("typed after")), std::optional<bool>(true));
        QCOMPARE(read_password(*store, first), std::optional<QString>("typed while locked"));

        // The end of the run writes the kept one once more.
        QCOMPARE(store->finish_passwords(5000), QVector<int>());
        store.reset();
        Store next_run(home.db_path(), service);
        QCOMPARE(read_password(next_run, first), std::optional<QString>("typed while locked"));
        QCOMPARE(read_password(next_run, second), std::optional<QString>("typed after"));
        QVERIFY(wait_passwords_idle(next_run));
    }

    // A read that waits past its bound answers what the database knows; the next read asks
    // again and gets the entry.
    void a_late_read_is_asked_again()
    {
        TempHome home;
        Store store(home.db_path(), service);
        Camera camera;
        camera.name = QStringLiteral("Porch");
        const int id = store.add_camera(camera);
        QCOMPARE(write_password(store, id, QStringLiteral("porch")), std::optional<bool>(true));

        _keyring->pause();
        QTimer::singleShot(late_answer_ms, [this] { _keyring->resume(); });
        QCOMPARE(read_password(store, id), std::optional<QString>(""));
        QCOMPARE(read_password(store, id), std::optional<QString>("porch"));
    }

    // Two passwords typed for one camera while the keyring is slow: the first write fails by
    // its bound, the second is stored once the keyring answers, and the second is what the
    // camera has from then on, in this run and the next.
    void the_newest_password_wins()
    {
        TempHome home;
        auto store = std::make_unique<Store>(home.db_path(), service);
        Camera camera;
        camera.name = QStringLiteral("Vestry");
        const int id = store->add_camera(camera);
        QSignalSpy stored(store.get(), &Store::password_stored);

        _keyring->pause();
        QTimer::singleShot(late_answer_ms, [this] { _keyring->resume(); });
        store->set_camera_password(id, QStringLiteral("typed first"));
        store->set_camera_password(id, QStringLiteral("typed again"));
        QVERIFY(QTest::qWaitFor([&] { return stored.count() == 2; }, 15000));
        QCOMPARE(stored.at(0), (QVariantList{id, false}));
        QCOMPARE(stored.at(1), (QVariantList{id, true}));
        QCOMPARE(read_password(*store, id), std::optional<QString>("typed again"));
        QCOMPARE(store->finish_passwords(5000), QVector<int>());
        store.reset();
        Store next_run(home.db_path(), service);
        QCOMPARE(read_password(next_run, id), std::optional<QString>("typed again"));
    }

    // What cannot be written by the end of the run is named, not dropped in silence.
    void what_cannot_be_stored_by_the_end_is_named()
    {
        TempHome home;
        Store store(home.db_path(), service);
        Camera camera;
        camera.name = QStringLiteral("Loft");
        const int id = store.add_camera(camera);
        camera.name = QStringLiteral("Yard");
        const int queued = store.add_camera(camera);

        _keyring->pause();
        store.set_camera_password(id, QStringLiteral("loft"));
        store.set_camera_password(queued, QStringLiteral("yard"));
        QCOMPARE(store.finish_passwords(1000), (QVector<int>{id, queued}));
        _keyring->resume();
        QVERIFY(wait_passwords_idle(store));
    }

private:
    std::unique_ptr<PrivateKeyring> _keyring;
};

QTEST_GUILESS_MAIN(TestStoreSlowKeyring)
#include "test_store_slow_keyring.moc"
