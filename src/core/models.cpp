#include "models.h"

#include "store/credentials.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>
#include <utility>

namespace {

// The schema of a new database. The integer primary keys are row-id aliases without
// AUTOINCREMENT, so the largest id of a deleted row is handed out again; the preset's
// reference to its camera is declared but, with SQLite's default, not enforced.
const char *const schema_sql[] = {
    "CREATE TABLE camera ("
    " id INTEGER NOT NULL,"
    " name TEXT,"
    " ip_address VARCHAR(20),"
    " visca_port INTEGER,"
    " rtsp_port INTEGER,"
    " user_name TEXT,"
    " password TEXT,"
    " speed INTEGER,"
    " player_settings TEXT,"
    " sub_stream TEXT,"
    " main_stream TEXT,"
    " credential_key TEXT,"
    " PRIMARY KEY (id))",
    "CREATE INDEX ix_camera_ip_address ON camera (ip_address)",
    "CREATE TABLE preset ("
    " id INTEGER NOT NULL,"
    " camera_id INTEGER NOT NULL,"
    " name TEXT,"
    " number INTEGER,"
    " img BLOB,"
    " speed INTEGER,"
    " PRIMARY KEY (id),"
    " FOREIGN KEY (camera_id) REFERENCES camera (id))",
    "CREATE TABLE settings ("
    " id INTEGER NOT NULL,"
    " main_window TEXT,"
    " PRIMARY KEY (id))",
};

// Spliced into the fixed SQL texts at compile time; read_camera and read_preset read the
// columns in this order.
#define CAMERA_COLUMNS                                                                    \
    "id, name, ip_address, visca_port, rtsp_port, user_name, password, speed,"            \
    " player_settings, sub_stream, main_stream"
#define PRESET_COLUMNS "id, camera_id, name, number, img, speed"

// Another copy of the program may hold the write lock for a moment.
constexpr int busy_timeout_ms = 2000;

// The operator reads these: what happened in plain words, and what to do when there is
// something to do. The SQL that failed says nothing to them.
std::string plain_reason(int code, const char *detail)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "The camera database is in use by another program. Try again in a moment.";
    case SQLITE_FULL:
        return "The disk that holds the camera database is full.";
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return "The camera database cannot be written: the file or its folder is read-only.";
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        return "The disk that holds the camera database could not be read or written.";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return "The camera database is damaged.";
    case SQLITE_NOMEM:
        return "There was not enough memory to use the camera database.";
    default:
        return std::string("The camera database reported an error: ") + detail + ".";
    }
}

[[noreturn]] void fail(sqlite3 *db)
{
    const int code = sqlite3_extended_errcode(db);
    throw StoreError(plain_reason(code, sqlite3_errmsg(db)), code & 0xff);
}

[[noreturn]] void refuse(const QString &path, const QString &reason)
{
    throw StoreError(
        QStringLiteral("Cannot open the camera database \"%1\": %2").arg(path, reason).toStdString());
}

// A text column: a null QString is stored as NULL, any other text (the empty one
// included) as text.
QVariant text_value(const QString &text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

// One prepared statement, finalized when it goes out of scope. Parameters are numbered
// from 1, result columns from 0, as SQLite counts them.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql) : _db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &_stmt, nullptr) != SQLITE_OK)
            fail(db);
    }
    ~Statement() { sqlite3_finalize(_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, qint64 value)
    {
        return check(sqlite3_bind_int64(_stmt, index, value));
    }

    // An invalid QVariant binds NULL; an int binds an integer; a text binds text, so that
    // the column's affinity decides what a typed port becomes ("1259" an integer, "abc"
    // and "" stay text).
    Statement &bind(int index, const QVariant &value)
    {
        if (!value.isValid() || (value.isNull() && value.userType() != QMetaType::QString))
            return check(sqlite3_bind_null(_stmt, index));
        switch (value.userType()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return bind(index, value.toLongLong());
        case QMetaType::ULongLong:
            if (value.toULongLong() <= quint64(std::numeric_limits<qint64>::max()))
                return bind(index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            return check(sqlite3_bind_double(_stmt, index, value.toDouble()));
        case QMetaType::QByteArray:
            return bind_blob(index, value.toByteArray(), SQLITE_TRANSIENT);
        default:
            break;
        }
        const QByteArray utf8 = value.toString().toUtf8();
        // constData() of an empty array is "", never null, so "" stays an empty text.
        return check(sqlite3_bind_text64(_stmt, index, utf8.constData(), quint64(utf8.size()),
                                         SQLITE_TRANSIENT, SQLITE_UTF8));
    }

    // A picture of several megabytes: `lifetime` SQLITE_STATIC avoids a copy when the
    // bytes outlive the step.
    Statement &bind_blob(int index, const QByteArray &bytes, sqlite3_destructor_type lifetime)
    {
        if (bytes.isNull())
            return check(sqlite3_bind_null(_stmt, index));
        return check(sqlite3_bind_blob64(_stmt, index, bytes.constData(), quint64(bytes.size()),
                                         lifetime));
    }

    // True while there is a row to read.
    bool step()
    {
        const int rc = sqlite3_step(_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        fail(_db);
    }

    void run()
    {
        while (step()) {
        }
    }

    bool is_null(int column) const { return sqlite3_column_type(_stmt, column) == SQLITE_NULL; }

    int integer(int column) const { return sqlite3_column_int(_stmt, column); }

    QString text(int column) const
    {
        if (is_null(column))
            return {};
        const auto *utf8 = reinterpret_cast<const char *>(sqlite3_column_text(_stmt, column));
        return QString::fromUtf8(utf8, sqlite3_column_bytes(_stmt, column));
    }

    QByteArray blob(int column) const
    {
        if (is_null(column))
            return {};
        const void *bytes = sqlite3_column_blob(_stmt, column);
        const int size = sqlite3_column_bytes(_stmt, column);
        return size > 0 ? QByteArray(static_cast<const char *>(bytes), size) : QByteArray("");
    }

    // The column's bytes where SQLite holds them: valid only until the next step.
    QByteArray blob_view(int column) const
    {
        if (is_null(column))
            return {};
        const void *bytes = sqlite3_column_blob(_stmt, column);
        const int size = sqlite3_column_bytes(_stmt, column);
        return size > 0 ? QByteArray::fromRawData(static_cast<const char *>(bytes), size) : QByteArray("");
    }

    // What the column holds, in its own storage class.
    QVariant value(int column) const
    {
        switch (sqlite3_column_type(_stmt, column)) {
        case SQLITE_INTEGER: {
            const qint64 v = sqlite3_column_int64(_stmt, column);
            if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
                return int(v);
            return v;
        }
        case SQLITE_FLOAT:
            return sqlite3_column_double(_stmt, column);
        case SQLITE_TEXT:
            return text(column);
        case SQLITE_BLOB:
            return blob(column);
        default:
            return {};
        }
    }

private:
    Statement &check(int rc)
    {
        if (rc != SQLITE_OK)
            fail(_db);
        return *this;
    }

    sqlite3 *_db;
    sqlite3_stmt *_stmt = nullptr;
};

void execute(sqlite3 *db, const char *sql)
{
    Statement(db, sql).run();
}

// BEGIN IMMEDIATE takes the write lock up front, so a change never fails half-way on a
// lock that another copy of the program holds. Rolled back unless committed.
class Transaction {
public:
    explicit Transaction(sqlite3 *db) : _db(db) { execute(db, "BEGIN IMMEDIATE"); }
    ~Transaction()
    {
        if (!_committed)
            sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit()
    {
        execute(_db, "COMMIT");
        _committed = true;
    }

private:
    sqlite3 *_db;
    bool _committed = false;
};

Camera read_camera(const Statement &s)
{
    Camera c;
    c.id = s.integer(0);
    c.name = s.text(1);
    c.ip_address = s.text(2);
    c.visca_port = s.value(3);
    c.rtsp_port = s.value(4);
    c.user_name = s.text(5);
    c.password = s.text(6);
    c.speed = s.value(7);
    c.player_settings = s.text(8);
    c.sub_stream = s.text(9);
    c.main_stream = s.text(10);
    return c;
}

Preset read_preset(const Statement &s, bool picture_view = false)
{
    Preset p;
    p.id = s.integer(0);
    p.camera_id = s.integer(1);
    p.name = s.text(2);
    p.number = s.integer(3);
    p.img = picture_view ? s.blob_view(4) : s.blob(4);
    p.speed = s.integer(5);
    return p;
}

struct DbCloser {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

// Opens the file without writing a byte to it: an existing file must prove to be a
// readable, writable SQLite database before anything is written. A fresh (absent or
// empty) file gets the schema; an existing database is used as it is.
DbHandle open_database(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const QFileInfo info(path);
    const bool existed = info.exists();
    if (existed) {
        if (info.isDir())
            refuse(path, QStringLiteral("it is a folder"));
        if (!info.isReadable())
            refuse(path, QStringLiteral("the file cannot be read"));
        if (!info.isWritable())
            refuse(path, QStringLiteral("the file cannot be written"));
    }

    if (!existed) {
        // Made here rather than by SQLite, which would give it the usual rw-r--r--: the
        // file holds the cameras' addresses, user names and pictures.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            refuse(path, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
    }
    // A file made here goes again when it cannot be set up. Declared before the handle,
    // so that the handle is closed first.
    struct MadeHere {
        QString path;
        bool keep;
        ~MadeHere()
        {
            if (!keep)
                QFile::remove(path);
        }
    } made_here{path, existed};

    sqlite3 *raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE;
    const int rc = sqlite3_open_v2(native.constData(), &raw, flags, nullptr);
    DbHandle db(raw);
    if (rc != SQLITE_OK)
        refuse(path, QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    // SQLite quietly falls back to reading only when the file is write-protected.
    if (sqlite3_db_readonly(db.get(), "main") == 1)
        refuse(path, QStringLiteral("the file is read-only"));
    sqlite3_busy_timeout(db.get(), busy_timeout_ms);

    // Opening succeeds on any file; only the first read looks at the header.
    const int read_rc = sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master", nullptr,
                                     nullptr, nullptr);
    if (read_rc != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(db.get()));
        refuse(path, read_rc == SQLITE_NOTADB
                         ? QStringLiteral("it is not an SQLite database (%1)").arg(why)
                         : why);
    }
    // The rollback journal (SQLite's default, left as the file has it) keeps the database
    // one file that a user can copy or back up at any moment, which a write-ahead log
    // would not. With synchronous=FULL every commit is on the disk before it returns, so a
    // crash or a power cut keeps every change the operator saw made, and a half-written
    // transaction is rolled back from the journal at the next open.
    execute(db.get(), "PRAGMA synchronous=FULL");
    int pages = 0;
    {
        // Scoped: a statement left on its row would hold a read transaction open.
        Statement page_count(db.get(), "PRAGMA page_count");
        page_count.step();
        pages = page_count.integer(0);
    }
    if (pages > 0)
        return db;

    try {
        // Only takes effect before the first page is written. Preset rows carry pictures
        // of several megabytes, which read about five times faster from 64 KiB pages.
        execute(db.get(), "PRAGMA page_size=65536");
        Transaction t(db.get());
        for (const char *sql : schema_sql)
            execute(db.get(), sql);
        t.commit();
    } catch (const StoreError &e) {
        refuse(path, QString::fromStdString(e.what()));
    }
    made_here.keep = true;
    return db;
}

}  // namespace

Store::Store(const QString &path, const QString &credential_service, QObject *parent)
    : QObject(parent), _path(path), _credentials(std::make_unique<Credentials>(credential_service))
{
    _db = open_database(path).release();
    // Compared once the file exists, so that a link or another spelling of the same file
    // counts as the default place too.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    _takes_legacy_entries =
        !canonical.isEmpty()
        && canonical == QFileInfo(QDir::homePath() + QStringLiteral("/Documents/velmora.db")).canonicalFilePath();
    connect(_credentials.get(), &Credentials::failing, this, &Store::passwords_unsaved);
    connect(_credentials.get(), &Credentials::idle, this, &Store::passwords_idle);
}

Store::~Store()
{
    sqlite3_close_v2(_db);
}

bool StoreError::held_elsewhere() const
{
    return _code == SQLITE_BUSY || _code == SQLITE_LOCKED;
}

void Store::set_lock_wait(int ms)
{
    sqlite3_busy_timeout(_db, ms);
}

QString Store::default_path()
{
    const QString documents = QDir::homePath() + QStringLiteral("/Documents");
    if (!QFileInfo(documents).isDir()) {
        // Private: the database holds the cameras' addresses and user names. The folder
        // is new and still empty while its mode is narrowed.
        const bool made = QDir().mkdir(documents);
        if (made && !QFile::setPermissions(documents, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            QDir().rmdir(documents);
            throw StoreError(
                QStringLiteral("Cannot make the folder \"%1\" private").arg(documents).toStdString());
        }
        // Another process may have made it meanwhile.
        if (!made && !QFileInfo(documents).isDir())
            throw StoreError(QStringLiteral("Cannot create the folder \"%1\"").arg(documents).toStdString());
    }
    return documents + QStringLiteral("/velmora.db");
}

QVector<Camera> Store::all_cameras()
{
    Statement s(_db, "SELECT " CAMERA_COLUMNS " FROM camera ORDER BY id");
    QVector<Camera> cameras;
    while (s.step())
        cameras.append(read_camera(s));
    return cameras;
}

std::optional<Camera> Store::camera_by_id(int id)
{
    Statement s(_db, "SELECT " CAMERA_COLUMNS " FROM camera WHERE id = ?");
    s.bind(1, id);
    if (!s.step())
        return std::nullopt;
    return read_camera(s);
}

std::optional<Camera> Store::camera_by_name(const QString &name)
{
    // = compares with SQLite's BINARY collation: case counts.
    Statement s(_db, "SELECT " CAMERA_COLUMNS " FROM camera WHERE name = ? ORDER BY id LIMIT 1");
    s.bind(1, QVariant(name));
    if (!s.step())
        return std::nullopt;
    return read_camera(s);
}

int Store::add_camera(const Camera &camera)
{
    // The password column is never written: passwords go to the credential store, under a
    // key of the new row's own, so that an entry left by a camera that had this id before
    // is never taken for the newcomer's.
    ensure_credential_column();
    Transaction t(_db);
    Statement s(_db,
                "INSERT INTO camera (name, ip_address, visca_port, rtsp_port, user_name, speed,"
                " player_settings, sub_stream, main_stream, credential_key)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, text_value(camera.name))
        .bind(2, text_value(camera.ip_address))
        .bind(3, camera.visca_port)
        .bind(4, camera.rtsp_port)
        .bind(5, text_value(camera.user_name))
        .bind(6, camera.speed)
        .bind(7, text_value(camera.player_settings))
        .bind(8, text_value(camera.sub_stream))
        .bind(9, text_value(camera.main_stream))
        .bind(10, QVariant(new_entry_part()));
    s.run();
    const auto id = int(sqlite3_last_insert_rowid(_db));
    t.commit();
    return id;
}

void Store::update_camera(int id, const CameraChanges &changes)
{
    // Column names come from this fixed list only; the values are bound.
    QVector<QPair<const char *, QVariant>> set;
    auto text = [&](const char *column, const std::optional<QString> &v) {
        if (v)
            set.append({column, text_value(*v)});
    };
    auto port = [&](const char *column, const std::optional<QVariant> &v) {
        if (v)
            set.append({column, *v});
    };
    text("name", changes.name);
    text("ip_address", changes.ip_address);
    port("visca_port", changes.visca_port);
    port("rtsp_port", changes.rtsp_port);
    text("user_name", changes.user_name);
    text("player_settings", changes.player_settings);
    if (set.isEmpty())
        return;

    QByteArray sql("UPDATE camera SET ");
    for (int i = 0; i < set.size(); ++i)
        sql += (i ? ", " : "") + QByteArray(set[i].first) + " = ?";
    sql += " WHERE id = ?";

    Transaction t(_db);
    Statement s(_db, sql.constData());
    for (int i = 0; i < set.size(); ++i)
        s.bind(i + 1, set[i].second);
    s.bind(set.size() + 1, id);
    s.run();
    t.commit();
}

void Store::delete_camera(int id)
{
    // Read before the row goes: the entry's key lives in it.
    std::optional<EntryKey> key;
    try {
        key = entry_key(id);
    } catch (const StoreError &) {
    }
    // Ids are handed out again, so presets left behind would turn up under the next
    // camera that gets this id.
    Transaction t(_db);
    Statement(_db, "DELETE FROM preset WHERE camera_id = ?").bind(1, id).run();
    Statement(_db, "DELETE FROM camera WHERE id = ?").bind(1, id).run();
    t.commit();
    // Queued behind any request for this camera already made. The newcomer that gets the
    // id again has a key of its own, so an entry whose removal fails stays unread.
    if (key && !key->key.isEmpty())
        _credentials->remove(key->key);
    if (key && key->legacy)
        _credentials->remove(legacy_password_key(id));
}

QVector<Preset> Store::presets_of_camera(int camera_id)
{
    Statement s(_db, "SELECT " PRESET_COLUMNS " FROM preset WHERE camera_id = ? ORDER BY id");
    s.bind(1, camera_id);
    QVector<Preset> presets;
    while (s.step())
        presets.append(read_preset(s));
    return presets;
}

void Store::visit_presets_of_camera(int camera_id, const std::function<void(const Preset &)> &visit)
{
    Statement s(_db, "SELECT " PRESET_COLUMNS " FROM preset WHERE camera_id = ? ORDER BY id");
    s.bind(1, camera_id);
    while (s.step())
        visit(read_preset(s, true));
}

void Store::visit_presets_of_camera(int camera_id, int picture_bytes,
                                    const std::function<void(const Preset &)> &visit)
{
    // length() of a BLOB is taken from the row's header without loading the BLOB.
    Statement s(_db, "SELECT id, camera_id, name, number, length(img) FROM preset WHERE camera_id = ? ORDER BY id");
    s.bind(1, camera_id);

    // An open BLOB handle reads a piece of a picture from the first pages of its chain; it
    // is moved from row to row instead of opened anew.
    struct BlobCloser {
        void operator()(sqlite3_blob *blob) const { sqlite3_blob_close(blob); }
    };
    std::unique_ptr<sqlite3_blob, BlobCloser> handle;
    QByteArray head;
    while (s.step()) {
        Preset p;
        p.id = s.integer(0);
        p.camera_id = s.integer(1);
        p.name = s.text(2);
        p.number = s.integer(3);
        if (!s.is_null(4)) {
            const int bytes = std::min(s.integer(4), std::max(picture_bytes, 0));
            if (handle) {
                if (sqlite3_blob_reopen(handle.get(), p.id) != SQLITE_OK)
                    fail(_db);
            } else {
                sqlite3_blob *opened = nullptr;
                const int rc = sqlite3_blob_open(_db, "main", "preset", "img", p.id, 0, &opened);
                handle.reset(opened);
                if (rc != SQLITE_OK)
                    fail(_db);
            }
            head.resize(bytes);
            if (bytes > 0 && sqlite3_blob_read(handle.get(), head.data(), bytes, 0) != SQLITE_OK)
                fail(_db);
            p.img = bytes > 0 ? head : QByteArray("");
        }
        visit(p);
    }
}

QVector<int> Store::preset_numbers(int camera_id)
{
    // `number` lies before `img` in the row, so the pictures' overflow pages stay unread.
    Statement s(_db, "SELECT number FROM preset WHERE camera_id = ? ORDER BY id");
    s.bind(1, camera_id);
    QVector<int> numbers;
    while (s.step())
        numbers.append(s.integer(0));
    return numbers;
}

std::optional<Preset> Store::preset_by_id(int camera_id, int preset_id)
{
    Statement s(_db, "SELECT " PRESET_COLUMNS " FROM preset WHERE id = ? AND camera_id = ?");
    s.bind(1, preset_id).bind(2, camera_id);
    if (!s.step())
        return std::nullopt;
    return read_preset(s);
}

int Store::add_preset(const Preset &preset)
{
    Transaction t(_db);
    Statement s(_db, "INSERT INTO preset (camera_id, name, number, img, speed) VALUES (?, ?, ?, ?, ?)");
    s.bind(1, preset.camera_id)
        .bind(2, text_value(preset.name))
        .bind(3, preset.number)
        .bind_blob(4, preset.img, SQLITE_STATIC)  // `preset` outlives the step
        .bind(5, preset.speed);
    s.run();
    const auto id = int(sqlite3_last_insert_rowid(_db));
    t.commit();
    return id;
}

void Store::delete_preset(int preset_id)
{
    Transaction t(_db);
    Statement(_db, "DELETE FROM preset WHERE id = ?").bind(1, preset_id).run();
    t.commit();
}

std::optional<QString> Store::load_app_settings()
{
    Statement s(_db, "SELECT main_window FROM settings WHERE id = 1");
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

void Store::save_app_settings(const QString &main_window)
{
    Transaction t(_db);
    Statement s(_db,
                "INSERT INTO settings (id, main_window) VALUES (1, ?)"
                " ON CONFLICT (id) DO UPDATE SET main_window = excluded.main_window");
    s.bind(1, text_value(main_window));
    s.run();
    t.commit();
}

bool Store::_has_gamepad_table()
{
    Statement s(_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'gamepad'");
    return s.step();
}

std::optional<GamepadRow> Store::gamepad_settings(const QString &pad)
{
    if (!_has_gamepad_table())
        return std::nullopt;
    Statement s(_db, "SELECT pad, name, camera_id, settings FROM gamepad WHERE pad = ?");
    s.bind(1, QVariant(pad));
    if (!s.step())
        return std::nullopt;
    GamepadRow row;
    row.pad = s.text(0);
    row.name = s.text(1);
    // A camera id edited into text by hand names no camera.
    const QVariant camera = s.value(2);
    if (camera.userType() == QMetaType::Int)
        row.camera_id = camera.toInt();
    row.settings = s.text(3);
    return row;
}

void Store::save_gamepad_settings(const GamepadRow &row)
{
    Transaction t(_db);
    execute(_db,
            "CREATE TABLE IF NOT EXISTS gamepad ("
            " pad TEXT NOT NULL,"
            " name TEXT,"
            " camera_id INTEGER,"
            " settings TEXT,"
            " PRIMARY KEY (pad))");
    Statement s(_db,
                "INSERT INTO gamepad (pad, name, camera_id, settings) VALUES (?, ?, ?, ?)"
                " ON CONFLICT (pad) DO UPDATE SET name = excluded.name,"
                " camera_id = excluded.camera_id, settings = excluded.settings");
    s.bind(1, QVariant(row.pad))
        .bind(2, text_value(row.name))
        .bind(3, row.camera_id ? QVariant(*row.camera_id) : QVariant())
        .bind(4, text_value(row.settings));
    s.run();
    t.commit();
}

void Store::forget_gamepad_camera(int camera_id)
{
    if (!_has_gamepad_table())
        return;
    Transaction t(_db);
    Statement(_db, "UPDATE gamepad SET camera_id = NULL WHERE camera_id = ?").bind(1, camera_id).run();
    t.commit();
}

QString Store::legacy_password_key(int camera_id)
{
    return QStringLiteral("camera/") + QString::number(camera_id);
}

void Store::ensure_credential_column()
{
    if (_credential_column)
        return;
    bool present = false;
    {
        Statement s(_db, "SELECT count(*) FROM pragma_table_info('camera') WHERE name = 'credential_key'");
        present = s.step() && s.integer(0) > 0;
    }
    if (!present) {
        // A database made before the column: the column is added, nothing else changes,
        // and its rows find their passwords as before (see camera_password).
        Transaction t(_db);
        execute(_db, "ALTER TABLE camera ADD COLUMN credential_key TEXT");
        t.commit();
    }
    _credential_column = true;
}

namespace {
const QString moving_prefix = QStringLiteral("moving:");

QString entry_key_of(int camera_id, const QString &part)
{
    return QStringLiteral("camera/%1/%2").arg(camera_id).arg(part);
}
}  // namespace

QString Store::new_entry_part()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

std::optional<Store::EntryKey> Store::entry_key(int camera_id, QString *legacy_column, bool *row)
{
    ensure_credential_column();
    Statement s(_db, "SELECT password, credential_key FROM camera WHERE id = ?");
    s.bind(1, camera_id);
    const bool found = s.step();
    if (row)
        *row = found;
    if (!found)
        return std::nullopt;
    if (legacy_column)
        *legacy_column = s.text(0);
    EntryKey key;
    QString column = s.text(1);
    if (column.isEmpty()) {
        key.legacy = _takes_legacy_entries;
        return key;
    }
    if (column.startsWith(moving_prefix)) {
        // A copy of the file opened from elsewhere finishes no move: it never reads an
        // earlier version's entry.
        column.remove(0, moving_prefix.size());
        key.legacy = _takes_legacy_entries;
    }
    key.part = column;
    key.key = entry_key_of(camera_id, column);
    return key;
}

void Store::set_entry_key(int camera_id, const QString &value, const std::optional<QString> &only_if)
{
    Transaction t(_db);
    Statement s(_db, only_if ? "UPDATE camera SET credential_key = ? WHERE id = ? AND credential_key = ?"
                             : "UPDATE camera SET credential_key = ? WHERE id = ? AND credential_key IS NULL");
    s.bind(1, QVariant(value)).bind(2, camera_id);
    if (only_if)
        s.bind(3, QVariant(*only_if));
    s.run();
    t.commit();
}

std::optional<QString> Store::password_entry_key(int camera_id)
{
    const std::optional<EntryKey> key = entry_key(camera_id);
    if (!key || key->key.isEmpty())
        return std::nullopt;
    return key->key;
}

void Store::camera_password(int camera_id, QObject *context, std::function<void(const QString &)> done)
{
    QString legacy;
    bool row = false;
    std::optional<EntryKey> key;
    try {
        key = entry_key(camera_id, &legacy, &row);
    } catch (const StoreError &) {
        // No key column and none can be added (a full disk, a locked file): the row is
        // read as an earlier version left it.
        Statement s(_db, "SELECT password FROM camera WHERE id = ?");
        s.bind(1, camera_id);
        row = s.step();
        if (row) {
            legacy = s.text(0);
            key = EntryKey{QString(), _takes_legacy_entries, QString()};
        }
    }
    if (legacy.isEmpty())
        legacy = QStringLiteral("");
    QPointer<QObject> alive(context);
    auto answer = [alive, done = std::move(done)](const QString &password) {
        if (alive)
            done(password);
    };
    if (!key || (key->key.isEmpty() && !key->legacy)) {
        // No row, or a row of another database that no version of this one gave an entry.
        _credentials->in_turn([answer, legacy] { answer(legacy); });
        return;
    }
    if (key->key.isEmpty()) {
        // An earlier version's row in the default database: its entry may wait under the
        // old key. The row is given a key of its own only once there is something to move,
        // so that a row with nothing to move stays as it is.
        take_legacy_entry(camera_id, legacy, std::move(answer));
        return;
    }
    read_entry(camera_id, key->key, key->legacy, legacy, std::move(answer));
}

void Store::read_entry(int camera_id, const QString &key, bool moving, const QString &legacy,
                       std::function<void(const QString &)> done)
{
    // The Credentials object lives as long as this store and drops its callbacks with it.
    _credentials->read(key, [this, camera_id, key, moving, legacy, done](const Credentials::Answer &entry) {
        if (entry.found == Credentials::Found::yes) {
            if (moving)
                confirm_moved(camera_id, key);
            done(entry.text);
        } else if (entry.found == Credentials::Found::no && moving) {
            take_legacy_entry(camera_id, legacy, done);
        } else {
            done(legacy);
        }
    });
}

// The entry of an earlier version, for a row without an entry of its own or one marked as
// moving: copied to the row's own key, and removed once the copy is confirmed. Until then it
// stays where it was, so a failure loses nothing; the next read tries again.
void Store::take_legacy_entry(int camera_id, const QString &legacy, std::function<void(const QString &)> done)
{
    _credentials->read(legacy_password_key(camera_id), [this, camera_id, legacy, done](const Credentials::Answer &old) {
        const bool found = old.found == Credentials::Found::yes;
        // The row as it is now: another read may have begun the move meanwhile, or a new
        // password ended it.
        std::optional<EntryKey> now;
        try {
            now = entry_key(camera_id);
        } catch (const StoreError &) {
            done(found ? old.text : legacy);
            return;
        }
        if (!now) {
            done(legacy);
            return;
        }
        if (!now->key.isEmpty()) {
            // A password set meanwhile wins over the old one: it is stored, or waits in
            // memory to be.
            if (const std::optional<QString> newer = _credentials->unsaved(now->key)) {
                done(*newer);
                return;
            }
            if (!now->legacy) {
                read_entry(camera_id, now->key, false, legacy, done);
                return;
            }
        }
        if (old.found == Credentials::Found::no && !now->key.isEmpty())
            confirm_moved(camera_id, now->key, false);  // nothing left to move
        if (!found) {
            done(legacy);
            return;
        }
        QString key = now->key;
        if (key.isEmpty()) {
            try {
                set_entry_key(camera_id, moving_prefix + new_entry_part(), std::nullopt);
                now = entry_key(camera_id);
                key = now ? now->key : QString();
            } catch (const StoreError &) {
                // Cannot be marked now: the old entry serves, and is moved another time.
            }
        }
        if (!key.isEmpty()) {
            _credentials->write(key, old.text, [this, camera_id, key](bool saved) {
                if (saved)
                    confirm_moved(camera_id, key);
            });
        }
        done(old.text);
    });
}

void Store::confirm_moved(int camera_id, const QString &key, bool remove_old)
{
    std::optional<EntryKey> now;
    try {
        now = entry_key(camera_id);
        if (!now || now->key != key || !now->legacy)
            return;
        set_entry_key(camera_id, now->part, moving_prefix + now->part);
    } catch (const StoreError &) {
        // Still marked: the old entry stays until a later read confirms the move.
        return;
    }
    if (remove_old)
        _credentials->remove(legacy_password_key(camera_id));
}

void Store::set_camera_password(int camera_id, const QString &password)
{
    bool row = false;
    std::optional<EntryKey> key = entry_key(camera_id, nullptr, &row);
    if (!row) {
        _credentials->in_turn([this, camera_id] { emit password_stored(camera_id, false); });
        return;
    }
    if (key->key.isEmpty()) {
        // A row no version gave a key: it gets one now. In the default database an entry
        // of an earlier version may wait under the old key; it goes once the new one is
        // stored.
        const QString part = new_entry_part();
        set_entry_key(camera_id, key->legacy ? moving_prefix + part : part, std::nullopt);
        key = entry_key(camera_id);
    }
    const QString entry = key->key;
    _credentials->write(entry, password, [this, camera_id, entry](bool saved) {
        if (saved) {
            confirm_moved(camera_id, entry);
            // The password is safe in the credential store: an older copy in the clear goes.
            // Should the database refuse, the column keeps a copy that the entry outranks.
            try {
                Transaction t(_db);
                Statement(_db, "UPDATE camera SET password = NULL WHERE id = ? AND password IS NOT NULL")
                    .bind(1, camera_id)
                    .run();
                t.commit();
            } catch (const StoreError &) {
            }
        }
        emit password_stored(camera_id, saved);
    });
}

bool Store::passwords_busy() const
{
    return _credentials->busy();
}

QVector<int> Store::finish_passwords(int timeout_ms)
{
    const QStringList keys = _credentials->finish(timeout_ms);
    QVector<int> cameras;
    for (const QString &key : keys) {
        // "camera/<id>/<part>"
        const int id = key.section(QLatin1Char('/'), 1, 1).toInt();
        if (!cameras.contains(id))
            cameras.append(id);
    }
    std::sort(cameras.begin(), cameras.end());
    return cameras;
}
