#pragma once
// One controller per database. Two controllers on the same cameras would each number their
// VISCA commands from 1 after their own RESET, and the cameras would drop one of them as
// repeats; so a second start hands over to the first one and ends.
//
// The first start holds a lock file beside the database (readable by its owner only) and
// listens on a local socket named after the database's path, in the user's runtime folder
// ($XDG_RUNTIME_DIR, which only the user can enter: no other user can take the name first,
// and no cleaner of /tmp removes it). A later start finds the lock held, connects, asks the
// first to show its window and waits for it to say it did. A start that gets no such answer,
// or cannot make the lock file at all, does not run: a second controller is never started
// unguarded on the same database. A lock left by a killed program (its process is gone) is
// taken over.

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        first,        // this process holds the lock; it listens unless problem() says why not
        handed_over,  // a controller runs on this database and brought its window forward
        no_answer,    // the lock is held, and nothing answered as a controller does
        no_lock,      // the lock file cannot be made (a folder that cannot be written, a full disk)
    };

    explicit SingleInstance(const QString &database_path, QObject *parent = nullptr);
    ~SingleInstance() override;

    Outcome claim();
    // What went wrong, as a sentence: why a start gave up (no_answer, no_lock), or why a
    // first controller cannot be reached by a later start. Empty when all went well.
    QString problem() const { return _problem; }

    // The local socket's full path for a database, in the user's runtime folder: the same
    // path always gives the same name. Empty where there is no private runtime folder.
    static QString server_name(const QString &database_path);
    QString lock_path() const { return _database_path + QStringLiteral(".lock"); }

    // How long a later start waits for the running controller's answer.
    static constexpr int answer_timeout_ms = 5000;

signals:
    // A later start asked this controller to show its window.
    void activation_requested();

private:
    bool ask_running_one();
    void listen();
    void serve();

    QString _database_path;
    QLockFile _lock;
    std::unique_ptr<QLocalServer> _server;
    QString _problem;
};
