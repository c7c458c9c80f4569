// Where each camera's password lives in the credential store when two databases share it
// (the default one and one opened from elsewhere), and what becomes of entries that earlier
// versions keyed by the camera number alone. The real credential store of the private
// session of scripts/with-keyring.sh; each test keeps its entries under a service of its own.

#include "models.h"
#include "store/sqlite_probe.h"
#include "support/passwords.h"
#include "support/temp_home.h"
#include "store/credentials.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

Camera camera_named(const QString &name)
{
    Camera c;
    c.name = name;
    c.ip_address = QStringLiteral("127.0.0.1");
    c.visca_port = 52381;
    c.rtsp_port = 554;
    c.user_name = QStringLiteral("admin");
    return c;
}

}  // namespace

class TestPasswordEntries : public QObject {
    Q_OBJECT

private:
    // Sets or reads an entry straight in the credential store, as an earlier version or a
    // failed removal left it.
    bool put_entry(const QString &key, const QString &secret)
    {
        Credentials entries(test_credential_service());
        std::optional<bool> saved;
        entries.write(key, secret, [&](bool ok) { saved = ok; });
        (void)QTest::qWaitFor([&] { return saved.has_value(); }, 10000);
        return saved.value_or(false);
    }

    std::optional<QString> entry(const QString &key)
    {
        Credentials entries(test_credential_service());
        std::optional<Credentials::Answer> answer;
        entries.read(key, [&](const Credentials::Answer &a) { answer = a; });
        (void)QTest::qWaitFor([&] { return answer.has_value(); }, 10000);
        if (!answer || answer->found != Credentials::Found::yes)
            return std::nullopt;
        return answer->text;
    }

    void drop_entry(const QString &key)
    {
        Credentials entries(test_credential_service());
        QSignalSpy idle(&entries, &Credentials::idle);
        entries.remove(key);
        QVERIFY(idle.wait(10000));
    }

    // A row as an earlier version left it: no key of its own.
    static void forget_row_key(const QString &db, int id)
    {
        SqliteProbe(db).rows("UPDATE camera SET credential_key = NULL WHERE id = ?", {id});
    }

    std::unique_ptr<TempHome> _home;
    QTemporaryDir _elsewhere;
    QString _other_path;

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("VELMORA_IN_KEYRING_SESSION"),
                 "run the tests as scripts/with-keyring.sh ctest --test-dir <build dir>: an entry written "
                 "into a real desktop keyring could overwrite someone's camera password");
        QVERIFY(put_entry(QStringLiteral("probe"), QStringLiteral("probe")));
        drop_entry(QStringLiteral("probe"));
    }

    void init()
    {
        _home = std::make_unique<TempHome>();
        _other_path = _elsewhere.filePath(QStringLiteral("other.db"));
        QFile::remove(_other_path);
    }

    void cleanup()
    {
        for (int id = 1; id <= 3; ++id)
            drop_entry(Store::legacy_password_key(id));
        _home.reset();
    }

    // Each database's camera 1 has its own entry: setting one leaves the other, deleting
    // one leaves the other, and the file can be moved without losing its passwords.
    void each_database_keeps_its_own_passwords()
    {
        auto main = std::make_unique<Store>(_home->db_path(), test_credential_service());
        auto other = std::make_unique<Store>(_other_path, test_credential_service());
        const int id = main->add_camera(camera_named("Main"));
        QCOMPARE(other->add_camera(camera_named("Other")), id);
        QCOMPARE(write_password(*main, id, QStringLiteral("main secret")), std::optional<bool>(true));
        QCOMPARE(write_password(*other, id, QStringLiteral("other secret")), std::optional<bool>(true));
        QCOMPARE(read_password(*main, id), std::optional<QString>("main secret"));
        QCOMPARE(read_password(*other, id), std::optional<QString>("other secret"));

        // A rename or move of the file keeps its passwords.
        QVERIFY(wait_passwords_idle(*other));
        other.reset();
        const QString moved = _elsewhere.filePath(QStringLiteral("moved.db"));
        QVERIFY(QFile::rename(_other_path, moved));
        other = std::make_unique<Store>(moved, test_credential_service());
        QCOMPARE(read_password(*other, id), std::optional<QString>("other secret"));

        other->delete_camera(id);
        QVERIFY(wait_passwords_idle(*other));
        QCOMPARE(read_password(*main, id), std::optional<QString>("main secret"));
    }

    // Earlier versions keyed an entry "camera/<id>", shared by every database. Only the
    // default database takes it over, for a row without an entry of its own: a database
    // opened from elsewhere whose camera 1 points anywhere never gets it, before or after.
    void an_earlier_entry_goes_to_the_default_database_only()
    {
        QVERIFY(put_entry(Store::legacy_password_key(1), QStringLiteral("from before")));
        {
            Store main(_home->db_path(), test_credential_service());
            Store other(_other_path, test_credential_service());
            QCOMPARE(main.add_camera(camera_named("Main")), 1);
            QCOMPARE(other.add_camera(camera_named("Stranger")), 1);
            QVERIFY(wait_passwords_idle(main));
        }
        forget_row_key(_home->db_path(), 1);
        forget_row_key(_other_path, 1);

        Store other(_other_path, test_credential_service());
        QCOMPARE(read_password(other, 1), std::optional<QString>(""));
        QCOMPARE(entry(Store::legacy_password_key(1)), std::optional<QString>("from before"));

        auto main = std::make_unique<Store>(_home->db_path(), test_credential_service());
        QCOMPARE(read_password(*main, 1), std::optional<QString>("from before"));
        QVERIFY(wait_passwords_idle(*main));
        // Moved, not copied: the earlier entry is gone once the row's own one is confirmed.
        const std::optional<QString> key = main->password_entry_key(1);
        QVERIFY(key && *key != Store::legacy_password_key(1));
        QCOMPARE(entry(*key), std::optional<QString>("from before"));
        QCOMPARE(entry(Store::legacy_password_key(1)), std::nullopt);
        QCOMPARE(read_password(other, 1), std::optional<QString>(""));

        main.reset();
        Store next_run(_home->db_path(), test_credential_service());
        QCOMPARE(read_password(next_run, 1), std::optional<QString>("from before"));
    }

    // A row of the default database with nothing to move is left as it is; a password set
    // on an earlier version's row replaces its earlier entry, which then goes.
    void earlier_rows_change_only_when_there_is_something_to_change()
    {
        {
            Store main(_home->db_path(), test_credential_service());
            QCOMPARE(main.add_camera(camera_named("Nothing stored")), 1);
            QCOMPARE(main.add_camera(camera_named("Typed anew")), 2);
        }
        forget_row_key(_home->db_path(), 1);
        forget_row_key(_home->db_path(), 2);
        QVERIFY(put_entry(Store::legacy_password_key(2), QStringLiteral("old")));

        Store main(_home->db_path(), test_credential_service());
        QCOMPARE(read_password(main, 1), std::optional<QString>(""));
        QCOMPARE(main.password_entry_key(1), std::nullopt);

        QCOMPARE(write_password(main, 2, QStringLiteral("new")), std::optional<bool>(true));
        QVERIFY(wait_passwords_idle(main));
        QCOMPARE(read_password(main, 2), std::optional<QString>("new"));
        QCOMPARE(entry(Store::legacy_password_key(2)), std::nullopt);
    }

    // An id given out again after a delete never finds the deleted camera's password, even
    // when its entry was left behind (a removal that failed, another program's).
    void an_id_given_out_again_finds_no_password()
    {
        Store main(_home->db_path(), test_credential_service());
        const int id = main.add_camera(camera_named("Gone"));
        QCOMPARE(write_password(main, id, QStringLiteral("gone secret")), std::optional<bool>(true));
        const QString gone_key = *main.password_entry_key(id);
        main.delete_camera(id);
        QVERIFY(wait_passwords_idle(main));
        QVERIFY(put_entry(gone_key, QStringLiteral("gone secret")));
        QVERIFY(put_entry(Store::legacy_password_key(id), QStringLiteral("older still")));

        QCOMPARE(main.add_camera(camera_named("Newcomer")), id);
        QCOMPARE(read_password(main, id), std::optional<QString>(""));
        drop_entry(gone_key);
    }

    // A database made before rows had keys gets the column on first use and keeps working.
    void database_without_the_key_column_gets_it()
    {
        {
            QFile file(_other_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        {
            SqliteProbe old(_other_path);
            old.exec("CREATE TABLE camera (id INTEGER NOT NULL, name TEXT, ip_address VARCHAR(20),"
                     " visca_port INTEGER, rtsp_port INTEGER, user_name TEXT, password TEXT, speed INTEGER,"
                     " player_settings TEXT, sub_stream TEXT, main_stream TEXT, PRIMARY KEY (id))");
            old.exec("INSERT INTO camera (id, name, password) VALUES (1, 'Old', 'in the clear')");
        }
        Store store(_other_path, test_credential_service());
        QCOMPARE(read_password(store, 1), std::optional<QString>("in the clear"));
        QCOMPARE(write_password(store, 1, QStringLiteral("stored")), std::optional<bool>(true));
        QCOMPARE(read_password(store, 1), std::optional<QString>("stored"));
        QVERIFY(SqliteProbe(_other_path).value("SELECT password FROM camera WHERE id = 1").isNull());
        QCOMPARE(store.add_camera(camera_named("New")), 2);
        QVERIFY(store.password_entry_key(2));
    }
};

QTEST_GUILESS_MAIN(TestPasswordEntries)
#include "test_password_entries.moc"
