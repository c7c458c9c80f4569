#pragma once
// Secrets in the operating system's credential store (the Secret Service on Linux, through
// QtKeychain), one entry per key under a service name ("velmora" in the program). Every
// call returns at once; its answer comes later from the event loop, never from inside the
// call, and nothing here runs a loop of its own except finish(), which is meant for exit.
//
// Requests run one at a time, in the order they were made, so a read asked for after a
// write sees that write and a removal never overtakes the write before it.
//
// Each request is bounded: a credential store that does not answer in time fails that
// request alone, and the next request asks it again (a keyring waiting to be unlocked
// answers late once and then at once). A write that fails is kept in memory: reads of that
// key answer it for the rest of the run, and finish() tries it once more. A secret is never
// logged.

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
    enum class Found { yes, no, unknown };
    struct Answer {
        // unknown: the credential store failed or did not answer in time.
        Found found = Found::unknown;
        QString text;
    };
    using ReadDone = std::function<void(const Answer &)>;
    // True when the credential store took the text; false when it is kept in memory only.
    using WriteDone = std::function<void(bool saved)>;
    // True when the entry is gone or was never there.
    using RemoveDone = std::function<void(bool removed)>;

    explicit Credentials(QString service = QStringLiteral("velmora"), QObject *parent = nullptr);
    // Requests still waiting are dropped unanswered; one that is running is left to
    // QtKeychain, which frees it when the backend is done with it.
    ~Credentials() override;

    void read(const QString &key, ReadDone done);
    void write(const QString &key, const QString &secret, WriteDone done = {});
    void remove(const QString &key, RemoveDone done = {});
    // Runs `done` in its turn among the requests, without asking the credential store: an
    // answer known at once still comes after the answers asked for before it.
    void in_turn(std::function<void()> done);

    // The secret this run wrote for the key and could not store yet, if any.
    std::optional<QString> unsaved(const QString &key) const;

    // True while requests are waiting or running.
    bool busy() const { return _running || !_queue.empty(); }

    // For the end of the run: writes every secret kept in memory once more and waits, at
    // most `timeout_ms`, until nothing is waiting or running. Returns the keys whose secret
    // is still not in the credential store (failed again, or still waiting at the end).
    QStringList finish(int timeout_ms);

    // How long one request may take.
    static constexpr int request_timeout_ms = 4000;

signals:
    // A request failed after the one before it had worked (or was the first): the
    // credential store is not answering for now. Not repeated while it keeps failing.
    void failing();
    // The last waiting request has been answered.
    void idle();

private:
    enum class Kind { read, write, remove, turn };
    enum class Outcome { done, not_found, failed };
    struct Request {
        Kind kind;
        QString key;
        QString text;
        ReadDone read_done;
        WriteDone write_done;
        RemoveDone remove_done;
        std::function<void()> turn_done;
        quint64 write = 0;  // the number of a write, counted from 1
    };

    void enqueue(Request request);
    void post_next();
    void next();
    void on_job_finished();
    void on_timeout();
    void finish_request(Outcome outcome, const QString &text);

    QString _service;
    std::deque<Request> _queue;
    // The job of the request at the queue's head, while it runs.
    QKeychain::Job *_running = nullptr;
    QTimer _timeout;
    bool _next_posted = false;
    bool _failing = false;
    // Secrets whose write failed, by key: newer than what the credential store holds. Each
    // with the number of the write that set it, so that a later write's text is never put
    // back by an earlier one's failure.
    struct Unsaved {
        QString text;
        quint64 write = 0;
    };
    QHash<QString, Unsaved> _unsaved;
    quint64 _writes = 0;
};
