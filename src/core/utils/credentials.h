#pragma once
// Camera passwords in the operating system's credential store (the Secret Service on
// Linux, through QtKeychain), one entry per camera under the service "velmora" and the
// key "camera/<id>". Each job runs to its end in a local event loop, so callers see a
// plain synchronous call; it needs a Qt application object.
//
// When no credential store answers, the first failure marks the store unavailable for
// the rest of the run: passwords written from then on live in memory only, and nothing
// asks the backend again, so a missing D-Bus session costs one bounded wait, not one per
// call. A password is never logged.

#include <QHash>
#include <QString>

#include <optional>

namespace QKeychain {
class Job;
}

class Credentials {
public:
    explicit Credentials(QString service = QStringLiteral("velmora"));

    // The camera's entry, or none when it has none (or the store is unavailable and this
    // run has not set one).
    std::optional<QString> read(int camera_id);
    // True when the credential store took the text; false when it is kept in memory only.
    bool write(int camera_id, const QString &password);
    void remove(int camera_id);

    bool available() const { return _available; }

    static QString key_of(int camera_id);

private:
    enum class Outcome { done, not_found, failed };
    Outcome run(QKeychain::Job &job);

    QString _service;
    bool _available = true;
    // Only used once the store is unavailable: what this run set, by camera id.
    QHash<int, QString> _unsaved;
};
