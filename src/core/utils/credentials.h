#pragma once
// Camera passwords in the operating system's credential store (the Secret Service on
// Linux, through QtKeychain), one entry per camera under a service name ("velmora" in the
// program) and the key "camera/<id>". Every call returns at once; its answer comes later
// from the event loop, never from inside the call, and nothing here runs a loop of its own.
//
// Requests run one at a time, in the order they were made, so a read asked for after a
// write sees that write and a removal never overtakes the write before it.
//
// When no credential store answers, the first failure marks the store unavailable for
// the rest of the run (unavailable() is emitted once): passwords written from then on live
// in memory only, and nothing asks the backend again, so a missing D-Bus session costs one
// bounded wait, not one per call. A password is never logged.

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>

namespace QKeychain {
class Job;
}

class Credentials : public QObject {
    Q_OBJECT
public:
    // The camera's entry, or none when it has none (or the store is unavailable and this
    // run has not set one).
    using ReadDone = std::function<void(const std::optional<QString> &)>;
    // True when the credential store took the text; false when it is kept in memory only.
    using WriteDone = std::function<void(bool saved)>;

    explicit Credentials(QString service = QStringLiteral("velmora"), QObject *parent = nullptr);
    // Requests still waiting are dropped unanswered; one that is running is left to
    // QtKeychain, which frees it when the backend is done with it.
    ~Credentials() override;

    void read(int camera_id, ReadDone done);
    void write(int camera_id, const QString &password, WriteDone done = {});
    void remove(int camera_id);

    bool available() const { return _available; }
    // True while requests are waiting or running.
    bool busy() const { return _running || !_queue.empty(); }

    static QString key_of(int camera_id);

signals:
    void unavailable();
    // The last waiting request has been answered.
    void idle();

private:
    enum class Kind { read, write, remove };
    enum class Outcome { done, not_found, failed };
    struct Request {
        Kind kind;
        int camera_id;
        QString text;
        ReadDone read_done;
        WriteDone write_done;
    };

    void enqueue(Request request);
    void next();
    void on_job_finished();
    void on_timeout();
    void finish(Outcome outcome, const QString &text);
    void answer_from_memory(const Request &request);

    QString _service;
    bool _available = true;
    std::deque<Request> _queue;
    // The job of the request at the queue's head, while it runs.
    QKeychain::Job *_running = nullptr;
    QTimer _timeout;
    bool _next_posted = false;
    // Only used once the store is unavailable: what this run set, by camera id.
    QHash<int, QString> _unsaved;
};
