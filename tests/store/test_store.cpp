// The camera store against real SQLite files under a throw-away HOME and the real
// credential store (a private gnome-keyring started by scripts/with-keyring.sh). Every
// test starts from a freshly created database.

#include "models.h"
#include "store/sqlite_probe.h"
#include "support/passwords.h"
#include "support/temp_home.h"
#include "store/credentials.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds a camera with both ports as integers and a user name. The id is left unset, so tests use
// the id that add_camera returns; two cameras made without an ip share the same default address.
Camera make_camera(const QString &name, const QString &ip = QStringLiteral("10.0.0.5"))
{
    Camera c;
    c.name = name;
    c.ip_address = ip;
    c.visca_port = 1259;
    c.rtsp_port = 554;
    c.user_name = QStringLiteral("admin");
    return c;
}

// A null picture is replaced by the name's UTF-8 bytes, so presets made here carry a non-empty img
// by default. An empty but non-null array passed in is kept as it is, because isNull is false for
// it.
Preset make_preset(int camera_id, const QString &name, int number, QByteArray img = {})
{
    Preset p;
    p.camera_id = camera_id;
    p.name = name;
    p.number = number;
    p.img = img.isNull() ? name.toUtf8() : img;
    p.speed = 20;
    return p;
}

// A file that cannot be opened gives an empty array, so a missing file compares equal to an empty
// one.
QByteArray file_bytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A failing QVERIFY or QCOMPARE here records the failure and returns from this helper only; the
// calling test carries on after it.
void write_file(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// What `secret-tool` finds in the credential store under a key: the secret, or none.
std::optional<QString> keyring_entry(const std::optional<QString> &key)
{
    // No key means the camera has no entry, so the external tool is not run at all.
    if (!key)
        return std::nullopt;
    QProcess p;
    // Looks the entry up by two attributes: server set to the test service name and user set to
    // the key. A non-zero exit, as when nothing matches, or no finish within ten seconds gives
    // nullopt.
    p.start(QStringLiteral("secret-tool"), {"lookup", "server", test_credential_service(), "user", *key});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return std::nullopt;
    // The whole standard output is taken as the secret without trimming, so tests compare it
    // against the exact password.
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// Each private slot runs between init and cleanup, so every test gets its own temporary home, a
// new database file and a new Store on it.
class TestStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void first_start_creates_the_schema();
    void existing_database_is_used_unchanged();
    void existing_database_without_tables_is_not_set_up();
    void ids_of_deleted_largest_rows_are_given_out_again();
    void ports_read_back_as_typed_data();
    void ports_read_back_as_typed();
    void null_ports_read_back_invalid();
    void update_writes_each_field_to_its_own_column();
    void update_keeps_what_another_part_changed();
    void update_of_missing_camera_changes_nothing();
    void camera_by_name_is_case_sensitive();
    void presets_of_camera_oldest_first_and_only_its_own();
    void visiting_reads_only_the_head_of_each_picture();
    void foreign_keys_are_not_enforced();
    void app_settings_live_in_row_one();
    void deleting_camera_removes_its_presets();
    void deleting_camera_removes_its_password_entry();
    void legacy_password_moves_to_credential_store();
    void password_calls_run_no_event_loop();
    void answer_is_dropped_with_its_context();
    void not_sqlite_files_are_refused_unchanged_data();
    void not_sqlite_files_are_refused_unchanged();
    void empty_file_gets_the_tables();
    void unreadable_or_unwritable_file_is_refused_data();
    void unreadable_or_unwritable_file_is_refused();
    void file_in_missing_folder_is_refused();
    void default_path_creates_missing_documents_folder();
    void new_file_is_private_wherever_it_is_data();
    void new_file_is_private_wherever_it_is();

private:
    // Reset after _store in cleanup, so the database file is closed before its folder is deleted.
    std::unique_ptr<TempHome> _home;
    std::unique_ptr<Store> _store;
    // Keyring-dependent tests fail rather than skip: a run without a credential store
    // would otherwise pass without having tested the passwords at all.
    bool _keyring = false;
    // Text that the keyring-dependent tests pass to QFAIL when _keyring is false.
    QString _keyring_problem;
};

// Runs once before all tests and decides whether a working credential store is there. The result
// is kept in _keyring and _keyring_problem instead of failing here.
void TestStore::initTestCase()
{
    // Writing test entries into someone's real desktop keyring could overwrite the
    // password of their camera 1; only the throw-away keyring session is used.
    if (qEnvironmentVariableIsEmpty("VELMORA_IN_KEYRING_SESSION")) {
        _keyring_problem = QStringLiteral(
            "not running inside the private keyring session; run the tests as "
            "scripts/with-keyring.sh ctest --test-dir <build dir>");
        return;
    }
    // The probe writes one throw-away entry and removes it again; only the write's callback
    // reports success, through saved.
    Credentials probe(test_credential_service());
    std::optional<bool> saved;
    probe.write(QStringLiteral("probe"), QStringLiteral("probe"), [&](bool ok) { saved = ok; });
    probe.remove(QStringLiteral("probe"));
    // The spy is attached after both calls were made, which relies on neither call emitting idle
    // before it returns.
    QSignalSpy idle(&probe, &Credentials::idle);
    QVERIFY(idle.wait(10000));
    // No answer at all counts as no credential store.
    _keyring = saved.value_or(false);
    if (!_keyring)
        _keyring_problem = QStringLiteral(
            "no credential store answered; run the tests under scripts/with-keyring.sh");
}

void TestStore::init()
{
    // A new temporary home and a Store on its database path; the file does not exist yet, so the
    // Store creates it.
    _home = std::make_unique<TempHome>();
    _store = std::make_unique<Store>(_home->db_path(), test_credential_service());
}

void TestStore::cleanup()
{
    // Lets queued password requests finish before the Store is destroyed, so none is left pending
    // when it goes.
    if (_store)
        QVERIFY(wait_passwords_idle(*_store));
    _store.reset();
    // Every test numbers its cameras from 1 again; an entry under an earlier version's key
    // left behind would pose as the next test's password.
    if (_keyring) {
        Credentials entries(test_credential_service());
        QSignalSpy idle(&entries, &Credentials::idle);
        // Ids 1 to 8 cover every camera id the tests here give out, since ids restart at 1 in each
        // new database.
        for (int id = 1; id <= 8; ++id)
            entries.remove(Store::legacy_password_key(id));
        // The removals are queued first and then waited for as a whole; the spy was attached
        // before the first removal.
        QVERIFY(idle.wait(10000));
    }
    _home.reset();
}

void TestStore::first_start_creates_the_schema()
{
    SqliteProbe db(_home->db_path());
    struct Column {
        const char *name;
        const char *type;
        int not_null;
        int pk;
    };
    // Expected columns in declaration order. not_null 1 means the column is declared NOT NULL, and
    // pk 1 marks the primary key.
    const QVector<QPair<const char *, QVector<Column>>> tables = {
        {"camera",
         {{"id", "INTEGER", 1, 1},
          {"name", "TEXT", 0, 0},
          {"ip_address", "VARCHAR(20)", 0, 0},
          {"visca_port", "INTEGER", 0, 0},
          {"rtsp_port", "INTEGER", 0, 0},
          {"user_name", "TEXT", 0, 0},
          {"password", "TEXT", 0, 0},
          {"speed", "INTEGER", 0, 0},
          {"player_settings", "TEXT", 0, 0},
          {"sub_stream", "TEXT", 0, 0},
          {"main_stream", "TEXT", 0, 0},
          {"credential_key", "TEXT", 0, 0}}},
        {"preset",
         {{"id", "INTEGER", 1, 1},
          {"camera_id", "INTEGER", 1, 0},
          {"name", "TEXT", 0, 0},
          {"number", "INTEGER", 0, 0},
          {"img", "BLOB", 0, 0},
          {"speed", "INTEGER", 0, 0}}},
        {"settings", {{"id", "INTEGER", 1, 1}, {"main_window", "TEXT", 0, 0}}},
    };
    // Exactly three tables. A sqlite_sequence table, which AUTOINCREMENT would create, would make
    // this list longer.
    const auto names = db.rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    QCOMPARE(names, (QVector<QVariantList>{{"camera"}, {"preset"}, {"settings"}}));

    for (const auto &[table, columns] : tables) {
        // notnull is quoted because NOTNULL is an SQLite keyword.
        const auto info = db.rows("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)",
                                  {QString::fromLatin1(table)});
        QCOMPARE(info.size(), columns.size());
        for (int i = 0; i < columns.size(); ++i) {
            QCOMPARE(info[i][0].toString(), QString::fromLatin1(columns[i].name));
            QCOMPARE(info[i][1].toString(), QString::fromLatin1(columns[i].type));
            QCOMPARE(info[i][2].toInt(), columns[i].not_null);
            QCOMPARE(info[i][3].toInt(), columns[i].pk);
        }
        QCOMPARE(db.value("SELECT count(*) FROM pragma_table_info(?)", {QString::fromLatin1(table)})
                     .toInt(),
                 columns.size());
        // The integer key is the row id itself: no AUTOINCREMENT, no separate key index.
        const QString sql = db.value("SELECT sql FROM sqlite_master WHERE name = ?",
                                     {QString::fromLatin1(table)}).toString();
        QVERIFY2(!sql.contains("AUTOINCREMENT", Qt::CaseInsensitive), qPrintable(sql));
        // Every table starts empty; the settings row does not exist until the first save.
        QCOMPARE(db.value(qPrintable(QStringLiteral("SELECT count(*) FROM ") + table)).toInt(), 0);
    }

    // Exactly one index on camera, not unique, over ip_address alone. Two cameras may therefore
    // share an address, as the cameras made here by default do.
    const auto indexes = db.rows("SELECT name, \"unique\" FROM pragma_index_list('camera')");
    QCOMPARE(indexes.size(), 1);
    QCOMPARE(indexes[0][1].toInt(), 0);
    QCOMPARE(db.rows("SELECT name FROM pragma_index_info(?)", {indexes[0][0]}),
             (QVector<QVariantList>{{"ip_address"}}));
    QCOMPARE(db.value("SELECT count(*) FROM pragma_index_list('preset')").toInt(), 0);
    QCOMPARE(db.value("SELECT count(*) FROM pragma_index_list('settings')").toInt(), 0);

    // preset.camera_id is declared as a reference to camera.id; foreign_keys_are_not_enforced
    // shows that it is not checked.
    QCOMPARE(db.rows("SELECT \"table\", \"from\", \"to\" FROM pragma_foreign_key_list('preset')"),
             (QVector<QVariantList>{{"camera", "camera_id", "id"}}));

    // 65536-byte pages; they must be set before the first table is written, as
    // empty_file_gets_the_tables checks too.
    QCOMPARE(db.value("PRAGMA page_size").toInt(), 65536);
    // With no settings row yet, loading gives nullopt rather than an empty string.
    QCOMPARE(_store->load_app_settings(), std::nullopt);
    QVERIFY(_store->all_cameras().isEmpty());
}

void TestStore::existing_database_is_used_unchanged()
{
    const int id = _store->add_camera(make_camera("Stage"));
    _store->add_preset(make_preset(id, "Pulpit", 1));
    _store->save_app_settings("{\"x\":1}");
    // Closing the store first means the snapshot holds everything it wrote.
    _store.reset();
    const QByteArray before = file_bytes(_home->db_path());

    _store = std::make_unique<Store>(_home->db_path(), test_credential_service());
    // Opening an existing database must not write anything, not even schema setup, so the bytes
    // stay identical.
    QCOMPARE(file_bytes(_home->db_path()), before);
    QCOMPARE(_store->all_cameras().size(), 1);
    QCOMPARE(_store->camera_by_id(id)->name, QStringLiteral("Stage"));
    QCOMPARE(_store->presets_of_camera(id).size(), 1);
    QCOMPARE(_store->load_app_settings(), std::optional<QString>("{\"x\":1}"));
}

void TestStore::existing_database_without_tables_is_not_set_up()
{
    // A database written by something else is not ours to repair: it is opened as it is
    // and the first read of a missing table fails.
    _store.reset();
    // Removes the file the store in init just created, so sqlite3_open makes a new one that holds
    // only the table "other".
    QFile::remove(_home->db_path());
    {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(_home->db_path()).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE other (x)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const QByteArray before = file_bytes(_home->db_path());
    _store = std::make_unique<Store>(_home->db_path(), test_credential_service());
    QCOMPARE(file_bytes(_home->db_path()), before);
    // The constructor accepts the file without adding tables; the first query of camera throws
    // StoreError and still writes nothing.
    QVERIFY_EXCEPTION_THROWN(_store->all_cameras(), StoreError);
    QCOMPARE(file_bytes(_home->db_path()), before);
}

// Without AUTOINCREMENT a new row gets one past the largest id in the table. Deleting 3 from
// {1,2,3} leaves a largest id of 2, so D gets 3. Deleting 2 from {1,3} leaves 3, so E gets 4 and
// the gap at 2 stays.
void TestStore::ids_of_deleted_largest_rows_are_given_out_again()
{
    QCOMPARE(_store->add_camera(make_camera("A")), 1);
    QCOMPARE(_store->add_camera(make_camera("B")), 2);
    QCOMPARE(_store->add_camera(make_camera("C")), 3);
    _store->delete_camera(3);
    QCOMPARE(_store->add_camera(make_camera("D")), 3);
    _store->delete_camera(2);  // not the largest: the next id is still one past the largest
    QCOMPARE(_store->add_camera(make_camera("E")), 4);

    QCOMPARE(_store->add_preset(make_preset(1, "p1", 1)), 1);
    QCOMPARE(_store->add_preset(make_preset(1, "p2", 2)), 2);
    _store->delete_preset(2);
    // The same rule holds for presets: with p2 gone the largest id is 1, so p3 gets 2.
    QCOMPARE(_store->add_preset(make_preset(1, "p3", 2)), 2);

    QVector<int> ids;
    for (const Camera &c : _store->all_cameras())
        ids.append(c.id);
    // all_cameras lists the cameras in id order here, with the gap left by B.
    QCOMPARE(ids, (QVector<int>{1, 3, 4}));
}

void TestStore::ports_read_back_as_typed_data()
{
    // typed goes into both ports, expected is what reads back, and stored_as is SQLite's typeof
    // for the column. INTEGER affinity turns a well-formed digit string into an integer, while
    // "52381x" and "" are not integers and stay text.
    QTest::addColumn<QVariant>("typed");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("stored_as");

    QTest::newRow("digits") << QVariant("1259") << QVariant(1259) << "integer";
    // "0" converts like any digit string, so zero is stored as an integer and not treated as
    // empty.
    QTest::newRow("zero") << QVariant("0") << QVariant(0) << "integer";
    QTest::newRow("letters") << QVariant("abc") << QVariant("abc") << "text";
    QTest::newRow("digits then letters") << QVariant("52381x") << QVariant("52381x") << "text";
    QTest::newRow("empty") << QVariant("") << QVariant("") << "text";
    QTest::newRow("int") << QVariant(554) << QVariant(554) << "integer";
}

void TestStore::ports_read_back_as_typed()
{
    QFETCH(QVariant, typed);
    QFETCH(QVariant, expected);
    QFETCH(QString, stored_as);

    // Checks both what Store returns and the storage class SQLite recorded, read through a
    // separate connection.
    const auto check = [&](int id) {
        const Camera c = *_store->camera_by_id(id);
        for (const QVariant &port : {c.visca_port, c.rtsp_port}) {
            // Comparing the type on its own makes sure an integer does not come back as a string
            // of digits, or the reverse.
            QCOMPARE(port.userType(), expected.userType());
            QCOMPARE(port, expected);
        }
        SqliteProbe db(_home->db_path());
        QCOMPARE(db.value("SELECT typeof(visca_port) FROM camera WHERE id = ?", {id}).toString(),
                 stored_as);
        QCOMPARE(db.value("SELECT typeof(rtsp_port) FROM camera WHERE id = ?", {id}).toString(),
                 stored_as);
    };

    // Both the add path and the update path must apply the same conversion, so each is checked on
    // its own camera.
    Camera added = make_camera("Added");
    added.visca_port = typed;
    added.rtsp_port = typed;
    check(_store->add_camera(added));

    const int id = _store->add_camera(make_camera("Edited"));
    CameraChanges changes;
    changes.visca_port = typed;
    changes.rtsp_port = typed;
    _store->update_camera(id, changes);
    check(id);
}

void TestStore::null_ports_read_back_invalid()
{
    // A default Camera leaves the ports and speed as invalid QVariants; they are written as NULL
    // and must come back invalid rather than as 0.
    Camera c;
    c.name = QStringLiteral("Bare");
    const int id = _store->add_camera(c);
    const Camera back = *_store->camera_by_id(id);
    QVERIFY(!back.visca_port.isValid());
    QVERIFY(!back.rtsp_port.isValid());
    QVERIFY(!back.speed.isValid());
    QVERIFY(back.player_settings.isEmpty());
}

void TestStore::update_writes_each_field_to_its_own_column()
{
    const int id = _store->add_camera(make_camera("Old"));
    CameraChanges all;
    all.name = QStringLiteral("New name");
    // The column is declared VARCHAR(20), but SQLite does not enforce the length, so the whole
    // address is stored and read back.
    all.ip_address = QStringLiteral("192.168.100.200.long.host.example");  // longer than 20
    all.visca_port = QVariant("52381");
    all.rtsp_port = QVariant("8554");
    all.user_name = QStringLiteral("operator");
    all.player_settings = QStringLiteral("{\"x\": 10}");
    _store->update_camera(id, all);

    const Camera c = *_store->camera_by_id(id);
    QCOMPARE(c.name, *all.name);
    QCOMPARE(c.ip_address, *all.ip_address);
    // The text "52381" reads back as an integer because of the column's INTEGER affinity.
    QCOMPARE(c.visca_port, QVariant(52381));
    QCOMPARE(c.rtsp_port, QVariant(8554));
    QCOMPARE(c.user_name, *all.user_name);
    QCOMPARE(c.player_settings, *all.player_settings);
    // update_camera never touches the password, so the column stays empty.
    QVERIFY(c.password.isEmpty());
}

// Imitates separate windows writing the same camera. Each update names only the fields it sets, so
// fields left unset keep their current values instead of the stale copy in kept_by_player.
void TestStore::update_keeps_what_another_part_changed()
{
    const int id = _store->add_camera(make_camera("Stage"));
    const Camera kept_by_player = *_store->camera_by_id(id);

    CameraChanges rename;
    rename.name = QStringLiteral("Stage left");
    _store->update_camera(id, rename);
    CameraChanges edit;
    edit.visca_port = QVariant("1260");
    _store->update_camera(id, edit);

    // The player window closes and writes its geometry from the record it kept.
    CameraChanges geometry;
    geometry.player_settings = QStringLiteral("{\"x\": 5, \"y\": 6}");
    _store->update_camera(id, geometry);

    const Camera c = *_store->camera_by_id(id);
    QCOMPARE(c.name, QStringLiteral("Stage left"));
    QCOMPARE(c.visca_port, QVariant(1260));
    // rtsp_port and ip_address were never part of any change, so they still equal the first read.
    QCOMPARE(c.rtsp_port, kept_by_player.rtsp_port);
    QCOMPARE(c.ip_address, kept_by_player.ip_address);
    QCOMPARE(c.player_settings, *geometry.player_settings);
}

// id + 1 matches no row, and an empty CameraChanges names no field. The byte comparison at the end
// shows that neither call changed the file.
void TestStore::update_of_missing_camera_changes_nothing()
{
    const int id = _store->add_camera(make_camera("Only"));
    const QByteArray before = file_bytes(_home->db_path());
    CameraChanges c;
    c.name = QStringLiteral("Ghost");
    _store->update_camera(id + 1, c);
    _store->update_camera(id, CameraChanges{});
    QCOMPARE(_store->all_cameras().size(), 1);
    QCOMPARE(_store->camera_by_id(id + 1), std::nullopt);
    QCOMPARE(_store->camera_by_id(id)->name, QStringLiteral("Only"));
    QCOMPARE(file_bytes(_home->db_path()), before);
}

// Names are not unique, and lookup compares them byte for byte, so case matters and no prefix
// matches.
void TestStore::camera_by_name_is_case_sensitive()
{
    const int upper = _store->add_camera(make_camera("Front"));
    const int lower = _store->add_camera(make_camera("front"));
    const int twin = _store->add_camera(make_camera("Front"));
    QVERIFY(twin != upper);

    // Two rows are named "Front"; the one with the lower id is returned.
    QCOMPARE(_store->camera_by_name("Front")->id, upper);  // the first of the two
    QCOMPARE(_store->camera_by_name("front")->id, lower);
    QCOMPARE(_store->camera_by_name("FRONT"), std::nullopt);
    QCOMPARE(_store->camera_by_name("Fron"), std::nullopt);
    // A quote in the name is a value like any other.
    const int quoted = _store->add_camera(make_camera("O'Brien\"; DROP TABLE camera; --"));
    QCOMPARE(_store->camera_by_name("O'Brien\"; DROP TABLE camera; --")->id, quoted);
}

void TestStore::presets_of_camera_oldest_first_and_only_its_own()
{
    const int a = _store->add_camera(make_camera("A"));
    const int b = _store->add_camera(make_camera("B"));
    // A picture with every byte value, NULs included, large enough to spill into
    // overflow pages.
    QByteArray picture(3 * 1024 * 1024, '\0');
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char(QRandomGenerator::global()->bounded(256));

    // The numbers 7, 2, 5 are out of order on purpose, so that id order and number order give
    // different results.
    const int a1 = _store->add_preset(make_preset(a, "a-first", 7, picture));
    const int b1 = _store->add_preset(make_preset(b, "b-first", 1));
    const int a2 = _store->add_preset(make_preset(a, "a-second", 2));
    _store->add_preset(make_preset(b, "b-second", 3));
    const int a3 = _store->add_preset(make_preset(a, "a-third", 5));

    const auto presets = _store->presets_of_camera(a);
    QCOMPARE(presets.size(), 3);
    QCOMPARE(presets[0].id, a1);
    QCOMPARE(presets[1].id, a2);
    QCOMPARE(presets[2].id, a3);
    for (const Preset &p : presets)
        QCOMPARE(p.camera_id, a);
    QCOMPARE(presets[0].name, QStringLiteral("a-first"));
    QCOMPARE(presets[0].number, 7);
    QCOMPARE(presets[0].speed, 20);
    QVERIFY(presets[0].img == picture);
    // Visiting in place gives the same rows in the same order.
    QVector<int> visited;
    _store->visit_presets_of_camera(a, [&](const Preset &p) {
        visited.append(p.id);
        if (p.id == a1)
            QVERIFY(p.img == picture);
    });
    QCOMPARE(visited, (QVector<int>{a1, a2, a3}));
    // Numbers come in id order, 7, 2, 5, and are not sorted.
    QCOMPARE(_store->preset_numbers(a), (QVector<int>{7, 2, 5}));
    QCOMPARE(_store->preset_numbers(b), (QVector<int>{1, 3}));

    QCOMPARE(_store->preset_by_id(a, a2)->name, QStringLiteral("a-second"));
    // preset_by_id matches both ids: b1 exists but belongs to camera b, so the lookup through a
    // finds nothing.
    QCOMPARE(_store->preset_by_id(a, b1), std::nullopt);  // another camera's preset
    QCOMPARE(_store->preset_by_id(b, b1)->name, QStringLiteral("b-first"));

    _store->delete_preset(a2);
    QCOMPARE(_store->preset_numbers(a), (QVector<int>{7, 5}));
    QCOMPARE(_store->preset_numbers(b), (QVector<int>{1, 3}));
    // a + b + 1 is 4 here, an id no camera has; the result is an empty list, not an error.
    QVERIFY(_store->presets_of_camera(a + b + 1).isEmpty());
}

// The list reads the start of each picture only; every other column of the row comes as
// ever, and a picture shorter than the head, empty or NULL comes back as it is.
void TestStore::visiting_reads_only_the_head_of_each_picture()
{
    // a's presets are read back with several head lengths and must match the stored ones except
    // for the cut picture.
    const int a = _store->add_camera(make_camera("A"));
    const int other = _store->add_camera(make_camera("B"));
    QByteArray picture(3 * 1024 * 1024, '\0');
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char(QRandomGenerator::global()->bounded(256));
    // Five cases: the full 3 MiB picture, 5 bytes, an empty non-null array, a null array, and
    // 70000 bytes, which is more than one 65536-byte page.
    const QVector<QByteArray> pictures{picture, QByteArray("short"), QByteArray(""), QByteArray(),
                                       picture.left(70000)};
    QVector<int> ids;
    for (int i = 0; i < pictures.size(); ++i) {
        // A full-size preset of another camera goes in before each of a's, so a's rows are not
        // adjacent and the filter by camera is exercised.
        _store->add_preset(make_preset(other, "other", i + 1, picture));
        // make_preset puts the name where the picture is null; this one must stay NULL.
        Preset p = make_preset(a, QStringLiteral("p%1").arg(i), i + 1, pictures[i]);
        // Assigned again because make_preset replaced the null picture with the name's bytes.
        p.img = pictures[i];
        ids.append(_store->add_preset(p));
    }

    // Head 0 cuts every picture to nothing, and 1 keeps one byte. 70000 keeps all of the
    // 70000-byte picture and the short ones, while 65536 cuts that picture to its first 65536
    // bytes and leaves "short" at 5 bytes.
    for (const int head : {0, 1, 70000, 65536}) {
        QVector<Preset> seen;
        _store->visit_presets_of_camera(a, head, [&](const Preset &p) { seen.append(p); });
        QCOMPARE(seen.size(), pictures.size());
        for (int i = 0; i < pictures.size(); ++i) {
            QCOMPARE(seen[i].id, ids[i]);
            QCOMPARE(seen[i].camera_id, a);
            QCOMPARE(seen[i].name, QStringLiteral("p%1").arg(i));
            QCOMPARE(seen[i].number, i + 1);
            QCOMPARE(seen[i].speed, 0);
            QCOMPARE(seen[i].img, pictures[i].left(head));
            // QByteArray equality treats null and empty as equal, so nullness is compared on its
            // own.
            QCOMPARE(seen[i].img.isNull(), pictures[i].isNull());
        }
    }
}

void TestStore::foreign_keys_are_not_enforced()
{
    // The reference is declared only: a preset may name a camera that does not exist.
    const int id = _store->add_preset(make_preset(42, "orphan", 1));
    QCOMPARE(_store->preset_by_id(42, id)->name, QStringLiteral("orphan"));
}

// Saving twice leaves exactly one settings row, with id 1, holding the last value.
void TestStore::app_settings_live_in_row_one()
{
    _store->save_app_settings(QStringLiteral("{\"first\": true}"));
    QCOMPARE(_store->load_app_settings(), std::optional<QString>("{\"first\": true}"));
    _store->save_app_settings(QStringLiteral("{\"second\": true}"));
    QCOMPARE(_store->load_app_settings(), std::optional<QString>("{\"second\": true}"));

    SqliteProbe db(_home->db_path());
    QCOMPARE(db.rows("SELECT id FROM settings"), (QVector<QVariantList>{{1}}));
}

void TestStore::deleting_camera_removes_its_presets()
{
    const int kept = _store->add_camera(make_camera("Kept"));
    const int gone = _store->add_camera(make_camera("Gone"));
    // Presets of the two cameras are interleaved, so deleting one camera's presets must not remove
    // the other's.
    _store->add_preset(make_preset(gone, "g1", 1));
    const int k1 = _store->add_preset(make_preset(kept, "k1", 1));
    _store->add_preset(make_preset(gone, "g2", 2));

    _store->delete_camera(gone);
    QCOMPARE(_store->camera_by_id(gone), std::nullopt);
    SqliteProbe db(_home->db_path());
    QCOMPARE(db.value("SELECT count(*) FROM preset WHERE camera_id = ?", {gone}).toInt(), 0);
    QCOMPARE(_store->presets_of_camera(kept).size(), 1);
    QCOMPARE(_store->presets_of_camera(kept)[0].id, k1);

    // The next camera gets the deleted one's id and must not inherit its presets.
    const int newcomer = _store->add_camera(make_camera("Newcomer"));
    // gone had the largest id, so the next camera gets the same id; only the preset removal keeps
    // the newcomer from showing gone's presets.
    QCOMPARE(newcomer, gone);
    QVERIFY(_store->presets_of_camera(newcomer).isEmpty());
    QVERIFY(_store->preset_numbers(newcomer).isEmpty());
}

void TestStore::deleting_camera_removes_its_password_entry()
{
    if (!_keyring)
        QFAIL(qPrintable(_keyring_problem));
    const int kept = _store->add_camera(make_camera("Kept"));
    const int gone = _store->add_camera(make_camera("Gone"));
    // gone's write is not waited for, while kept's is. keyring_entry then reads gone's entry
    // directly.
    _store->set_camera_password(gone, QStringLiteral("gone-secret"));
    QCOMPARE(write_password(*_store, kept, QStringLiteral("kept-secret")), std::optional<bool>(true));
    // Keys are read before the delete, because afterwards gone has no row to read its key from.
    const std::optional<QString> gone_key = _store->password_entry_key(gone);
    const std::optional<QString> kept_key = _store->password_entry_key(kept);
    QCOMPARE(keyring_entry(gone_key), std::optional<QString>("gone-secret"));

    // The row goes at once; the entry's removal follows in the background, and requests
    // made after the delete are answered after it.
    _store->delete_camera(gone);
    QVERIFY(!_store->camera_by_id(gone));
    const int newcomer = _store->add_camera(make_camera("Newcomer"));
    QCOMPARE(newcomer, gone);
    // The reused id reads an empty password, not "gone-secret". Since this request was made after
    // the delete and waited for, the removal has happened by the time the next lines check the
    // keyring.
    QCOMPARE(read_password(*_store, newcomer), std::optional<QString>(""));
    QCOMPARE(keyring_entry(gone_key), std::nullopt);
    QCOMPARE(keyring_entry(kept_key), std::optional<QString>("kept-secret"));
    QCOMPARE(read_password(*_store, kept), std::optional<QString>("kept-secret"));
}

void TestStore::legacy_password_moves_to_credential_store()
{
    if (!_keyring)
        QFAIL(qPrintable(_keyring_problem));
    const int id = _store->add_camera(make_camera("Legacy"));
    const int other = _store->add_camera(make_camera("Other"));
    SqliteProbe db(_home->db_path());
    // Puts a value in the old password column directly, through a second connection beside the
    // store.
    db.rows("UPDATE camera SET password = 'old secret' WHERE id = ?", {id});

    // With no entry in the credential store, the read falls back to the column.
    QCOMPARE(read_password(*_store, id), std::optional<QString>("old secret"));
    QCOMPARE(read_password(*_store, other), std::optional<QString>(""));

    // The column is emptied only once the credential store has confirmed the write.
    QSignalSpy stored(_store.get(), &Store::password_stored);
    _store->set_camera_password(id, QStringLiteral("new secret"));
    // Right after the call the column still holds the old value, because the write has not been
    // confirmed yet.
    QCOMPARE(db.value("SELECT password FROM camera WHERE id = ?", {id}).toString(), QStringLiteral("old secret"));
    QVERIFY(stored.wait(10000));
    // The signal carries the camera id and whether the write succeeded.
    QCOMPARE(stored.at(0), (QVariantList{id, true}));
    // After confirmation the column is set to NULL, not to an empty string.
    QVERIFY(db.value("SELECT password FROM camera WHERE id = ?", {id}).isNull());
    QCOMPARE(keyring_entry(_store->password_entry_key(id)), std::optional<QString>("new secret"));
    QCOMPARE(read_password(*_store, id), std::optional<QString>("new secret"));
    QVERIFY(_store->camera_by_id(id)->password.isEmpty());

    // An empty password is an entry of its own: it wins over an old column value.
    QCOMPARE(write_password(*_store, id, QString("")), std::optional<bool>(true));
    // "stale" is put back straight into the column, yet the read still returns "" because an entry
    // now exists.
    db.rows("UPDATE camera SET password = 'stale' WHERE id = ?", {id});
    QCOMPARE(read_password(*_store, id), std::optional<QString>(""));
    QCOMPARE(keyring_entry(_store->password_entry_key(id)), std::optional<QString>(""));

    // Nothing of the password ever reaches the file.
    _store.reset();
    QVERIFY(!file_bytes(_home->db_path()).contains("new secret"));
    // A new store is opened because cleanup waits on _store's password calls.
    _store = std::make_unique<Store>(_home->db_path(), test_credential_service());
}

// Every password call returns before anything else runs: a timer that was due before the
// call has not fired when it returns, and no answer comes from inside the call.
void TestStore::password_calls_run_no_event_loop()
{
    if (!_keyring)
        QFAIL(qPrintable(_keyring_problem));
    const int id = _store->add_camera(make_camera("Front"));
    const int gone = _store->add_camera(make_camera("Gone"));
    bool timer_fired = false;
    // A zero timer fires on the next pass of the event loop, so it stays unfired unless some call
    // below runs one.
    QTimer::singleShot(0, this, [&] { timer_fired = true; });
    QStringList answers;
    QObject context;
    QSignalSpy stored(_store.get(), &Store::password_stored);

    // Five requests are queued in order: a write, a read, a write, a delete and a read after the
    // delete.
    _store->set_camera_password(id, QStringLiteral("one"));
    _store->camera_password(id, &context, [&](const QString &pw) { answers << pw; });
    _store->set_camera_password(gone, QStringLiteral("two"));
    _store->delete_camera(gone);
    _store->camera_password(gone, &context, [&](const QString &pw) { answers << pw; });
    QVERIFY(!timer_fired);
    QVERIFY(answers.isEmpty());
    // password_stored has not been emitted yet either; confirmations also wait for the event loop.
    QCOMPARE(stored.count(), 0);

    // Answered in the order asked: the read sees the write before it, and the read after
    // the delete sees no entry.
    QTRY_COMPARE_WITH_TIMEOUT(answers, (QStringList{"one", ""}), 10000);
    QVERIFY(timer_fired);
    // Both writes are confirmed, including the one for the camera deleted right after it.
    QCOMPARE(stored.count(), 2);
}

// A window that asked for a password and was closed before the answer must not get it.
void TestStore::answer_is_dropped_with_its_context()
{
    const int id = _store->add_camera(make_camera("Front"));
    _store->set_camera_password(id, QStringLiteral("secret"));
    bool dropped_ran = false;
    auto context = std::make_unique<QObject>();
    // The callback is tied to context; deleting context before the answer arrives must drop the
    // callback.
    _store->camera_password(id, context.get(), [&](const QString &) { dropped_ran = true; });
    context.reset();
    // Asked after the first: once it has its answer, the first one's time has passed.
    QCOMPARE(read_password(*_store, id), std::optional<QString>("secret"));
    QVERIFY(!dropped_ran);
}

void TestStore::not_sqlite_files_are_refused_unchanged_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QByteArray random(4096, '\0');
    for (char &c : random)
        c = char(QRandomGenerator::global()->bounded(256));
    // The 16 bytes are SQLite's header string with its terminating NUL, followed by random bytes.
    // The header matches, but the rest is not a valid database.
    QByteArray wrong_body = QByteArray("SQLite format 3", 16) + random;

    QTest::newRow("short text") << QByteArray("cameras: front, back\n");
    QTest::newRow("random bytes") << random;
    QTest::newRow("header, then garbage") << wrong_body;
}

void TestStore::not_sqlite_files_are_refused_unchanged()
{
    QFETCH(QByteArray, bytes);
    // Closes the store's connection before the file is overwritten.
    _store.reset();
    write_file(_home->db_path(), bytes);

    try {
        Store s(_home->db_path(), test_credential_service());
        QFAIL("a file that is not a database was opened");
    } catch (const StoreError &e) {
        const QString message = QString::fromUtf8(e.what());
        // The error message must name the refused file's path.
        QVERIFY2(message.contains(_home->db_path()), e.what());
    }
    // The refused file keeps its bytes, and no journal or other side file is left in the folder.
    QCOMPARE(file_bytes(_home->db_path()), bytes);
    QCOMPARE(QDir(_home->path() + "/Documents").entryList(QDir::Files),
             QStringList{"velmora.db"});
}

void TestStore::empty_file_gets_the_tables()
{
    _store.reset();
    // A zero-length file is treated as a new, empty database, so the store creates the three
    // tables and sets the page size.
    write_file(_home->db_path(), {});
    _store = std::make_unique<Store>(_home->db_path(), test_credential_service());
    SqliteProbe db(_home->db_path());
    QCOMPARE(db.value("SELECT count(*) FROM sqlite_master WHERE type = 'table'").toInt(), 3);
    QCOMPARE(db.value("PRAGMA page_size").toInt(), 65536);
    // The new file has no rows, so the first camera gets id 1.
    QCOMPARE(_store->add_camera(make_camera("First")), 1);
}

void TestStore::unreadable_or_unwritable_file_is_refused_data()
{
    QTest::addColumn<int>("mode");
    // Mode 0000 allows neither reading nor writing; 0444 allows reading only. Both are refused, so
    // the store needs write access when it opens.
    QTest::newRow("no access") << 0000;
    QTest::newRow("read-only") << 0444;
}

void TestStore::unreadable_or_unwritable_file_is_refused()
{
    QFETCH(int, mode);
    // root ignores file modes, so the refusal cannot be shown.
    if (geteuid() == 0)
        QSKIP("file modes do not stop root from reading or writing");
    _store->add_camera(make_camera("Kept"));
    _store.reset();
    const QByteArray before = file_bytes(_home->db_path());
    const QByteArray native = QFile::encodeName(_home->db_path());
    QCOMPARE(::chmod(native.constData(), mode_t(mode)), 0);

    try {
        Store s(_home->db_path(), test_credential_service());
        ::chmod(native.constData(), 0600);
        QFAIL("a file the program may not write was opened");
    } catch (const StoreError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(_home->db_path()), e.what());
    }
    QCOMPARE(::chmod(native.constData(), 0600), 0);
    // The refused open did not change the file.
    QCOMPARE(file_bytes(_home->db_path()), before);
}

void TestStore::file_in_missing_folder_is_refused()
{
    // The parent folder does not exist. The store refuses the path and does not create the folder.
    const QString path = _home->path() + "/nowhere/velmora.db";
    QVERIFY_EXCEPTION_THROWN(Store s(path, test_credential_service()), StoreError);
    QVERIFY(!QFileInfo::exists(_home->path() + "/nowhere"));
}

void TestStore::default_path_creates_missing_documents_folder()
{
    _store.reset();
    const QString documents = _home->path() + "/Documents";
    QVERIFY(QDir(documents).removeRecursively());

    // default_path resolves inside the temporary home's Documents folder and creates that folder
    // with mode 0700 when it is missing.
    QCOMPARE(Store::default_path(), documents + "/velmora.db");
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(documents).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    // The 07777 mask also keeps the setuid, setgid and sticky bits, so the mode must be exactly
    // 0700.
    QCOMPARE(st.st_mode & 07777, mode_t(0700));

    // An existing folder is left as it is.
    QCOMPARE(::chmod(QFile::encodeName(documents).constData(), 0755), 0);
    QCOMPARE(Store::default_path(), documents + "/velmora.db");
    QCOMPARE(::stat(QFile::encodeName(documents).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0755));

    _store = std::make_unique<Store>(Store::default_path(), test_credential_service());
    QVERIFY(QFileInfo::exists(documents + "/velmora.db"));
}

// The file holds addresses, user names and pictures: a new one is its owner's alone, also
// in a folder that already existed and whatever the umask lets through.
void TestStore::new_file_is_private_wherever_it_is_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("the default place, Documents already there") << "Documents/velmora.db";
    QTest::newRow("a file named with --database") << "elsewhere/cameras.db";
}

void TestStore::new_file_is_private_wherever_it_is()
{
    QFETCH(QString, relative);
    _store.reset();
    // Removes the file made in init, so the default-place row starts with no database but with
    // Documents still present.
    QFile::remove(_home->db_path());
    const QString path = _home->path() + "/" + relative;
    QDir().mkpath(QFileInfo(path).path());
    // With umask 022 a new file would usually be 0644; expecting 0600 shows the store sets the
    // mode itself.
    const mode_t old_mask = ::umask(022);
    {
        // Scoped so the store closes the file before its mode is checked.
        Store store(path, test_credential_service());
        store.add_camera(make_camera("Private"));
    }
    ::umask(old_mask);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
}

// Runs with a core application and no GUI; its event loop drives the signal spies, timers and QTRY
// waits used above.
QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
