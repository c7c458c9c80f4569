#pragma once
// One controller per database. Two controllers on the same cameras would each number their
// VISCA commands from 1 after their own RESET, and the cameras would drop one of them as
// repeats; so a second start hands over to the first one and ends.
//
// The first start holds a lock file beside the database and listens on a local socket
// named after the database's path; a later start finds the lock held, connects and asks the
// first to show its window. A lock left by a killed program is found stale (its process is
// gone, or nothing answers on the socket) and taken over.

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        first,      // this process holds the lock and listens
        handed_over,  // another controller runs on this database and was asked to come forward
        unguarded,  // no lock could be made there (e.g. a folder that cannot be written)
    };

    explicit SingleInstance(const QString &database_path, QObject *parent = nullptr);
    ~SingleInstance() override;

    Outcome claim();

    // The local socket's name for a database: the same path always gives the same name.
    static QString server_name(const QString &database_path);

signals:
    // A later start asked this controller to show its window.
    void activation_requested();

private:
    bool ask_running_one();
    void listen();

    QString _database_path;
    QLockFile _lock;
    std::unique_ptr<QLocalServer> _server;
};
