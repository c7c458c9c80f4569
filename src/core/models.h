#pragma once
// The camera store: one SQLite file, ~/Documents/velmora.db, opened once at start and
// used from the GUI thread only. Every change commits before the call returns, and an
// update writes only the columns its caller names, so a record kept for a long time (a
// player keeps its camera's) never puts back stale values of other columns.
//
// Failures throw StoreError; the caller decides how to tell the operator.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

struct sqlite3;
class Credentials;

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Port columns have INTEGER affinity but keep whatever the operator typed: a whole
// number comes back as an int, anything else as the typed text, a NULL as an invalid
// QVariant.
struct Camera {
    int id = 0;
    QString name;
    QString ip_address;
    QVariant visca_port;
    QVariant rtsp_port;
    QString user_name;
    QString password;  // only what an older database may still hold; see camera_password
    QVariant speed;
    QString player_settings;
    QString sub_stream;
    QString main_stream;
};

// The columns a caller may change on an existing camera; unset members are left alone.
struct CameraChanges {
    std::optional<QString> name;
    std::optional<QString> ip_address;
    std::optional<QVariant> visca_port;
    std::optional<QVariant> rtsp_port;
    std::optional<QString> user_name;
    std::optional<QString> player_settings;
};

struct Preset {
    int id = 0;
    int camera_id = 0;
    QString name;
    int number = 0;
    QByteArray img;
    int speed = 0;
};

struct AppSettings {
    int id = 1;
    QString main_window;
};

// One game controller's settings (table `gamepad`, one row per pad): the pad's camera, or
// none for the active camera, and the rest as the JSON text gamepad/pad_settings.h reads.
struct GamepadRow {
    QString pad;   // the pad's key: its model and serial number or place
    QString name;  // the pad's name when it was stored, for a reader of the file
    std::optional<int> camera_id;
    QString settings;
};

class Store : public QObject {
    Q_OBJECT
public:
    // Opens (creating when absent or empty) the database at `path`. A file that is not an
    // SQLite database, or that cannot be read or written, throws StoreError and is left
    // exactly as it was. Passwords go to the credential store under `credential_service`.
    explicit Store(const QString &path, const QString &credential_service = QStringLiteral("velmora"),
                   QObject *parent = nullptr);
    ~Store() override;

    // "~/Documents/velmora.db" with ~ expanded from HOME; creates Documents (owner only)
    // when it is missing.
    static QString default_path();

    QString path() const { return _path; }

    QVector<Camera> all_cameras();
    std::optional<Camera> camera_by_id(int id);
    std::optional<Camera> camera_by_name(const QString &name);
    int add_camera(const Camera &camera);
    void update_camera(int id, const CameraChanges &changes);
    // Deletes the camera and its presets (in the same transaction) and returns; the removal
    // of its password entry is started, not waited for.
    void delete_camera(int id);

    QVector<Preset> presets_of_camera(int camera_id);
    // The same presets one at a time, each picture read in place: `img` is only valid
    // inside the call. Copying thirty full frames out first costs more than decoding them.
    void visit_presets_of_camera(int camera_id, const std::function<void(const Preset &)> &visit);
    // The same, with only the first `picture_bytes` bytes of each picture in `img` (all of a
    // shorter one), read without loading the rest: a list of thumbnails stored at the head of
    // the pictures reads kilobytes per preset instead of megabytes. `speed`, which lies behind
    // the picture in the row, is not read and stays 0.
    void visit_presets_of_camera(int camera_id, int picture_bytes, const std::function<void(const Preset &)> &visit);
    QVector<int> preset_numbers(int camera_id);
    std::optional<Preset> preset_by_id(int camera_id, int preset_id);
    int add_preset(const Preset &preset);
    void delete_preset(int preset_id);

    std::optional<QString> load_app_settings();
    void save_app_settings(const QString &main_window);

    // The gamepad table is made by the first save, in databases of any age; a database
    // without it reads as no settings, and versions that know nothing of it ignore it.
    std::optional<GamepadRow> gamepad_settings(const QString &pad);
    void save_gamepad_settings(const GamepadRow &row);
    // Pads given to the camera go back to following the active camera.
    void forget_gamepad_camera(int camera_id);

    // Passwords live in the credential store; both calls return at once.
    //
    // `done` gets the credential-store entry, else the legacy `password` column, else "",
    // later, from the event loop; it is never called once `context` is destroyed. The
    // legacy column is read at the call, so a broken database throws here.
    void camera_password(int camera_id, QObject *context, std::function<void(const QString &)> done);
    // Stores the text (also "") in the credential store. Only once the credential store has
    // confirmed it is the legacy column emptied: where no credential store answers, the text
    // is kept in memory for this run and a password the column holds stays there for the
    // next. password_stored() tells which happened.
    void set_camera_password(int camera_id, const QString &password);

    // True while password requests are waiting or running.
    bool passwords_busy() const;

signals:
    // The credential store failed (a write or a read): passwords are kept for this run
    // only. Emitted once per run.
    void passwords_unsaved();
    void password_stored(int camera_id, bool saved);
    // The last waiting password request has been answered.
    void passwords_idle();

private:
    bool _has_gamepad_table();

    QString _path;
    sqlite3 *_db = nullptr;
    std::unique_ptr<Credentials> _credentials;
};
