#include "process/single_instance.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace {
const QByteArray activate_request = "activate\n";
const QByteArray activated_answer = "activated\n";
constexpr int connect_timeout_ms = 1000;

QString canonical(const QString &path)
{
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    return resolved.isEmpty() ? info.absoluteFilePath() : resolved;
}

// The runtime folder, only when no one but this user can reach into it.
QString private_runtime_folder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return QString();
    const QFileInfo info(folder);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                      | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (!info.isDir() || info.ownerId() != uint(::geteuid()) || (info.permissions() & others))
        return QString();
    return folder;
}
}  // namespace

SingleInstance::SingleInstance(const QString &database_path, QObject *parent)
    : QObject(parent), _database_path(canonical(database_path)), _lock(_database_path + ".lock")
{
    // Only a dead owner makes a lock stale, never its age: a controller runs for days.
    _lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::server_name(const QString &database_path)
{
    const QString folder = private_runtime_folder();
    if (folder.isEmpty())
        return QString();
    const QByteArray hash = QCryptographicHash::hash(canonical(database_path).toUtf8(), QCryptographicHash::Sha256);
    return folder + QStringLiteral("/velmora-") + QString::fromLatin1(hash.toHex().left(24));
}

SingleInstance::Outcome SingleInstance::claim()
{
    if (_lock.tryLock(0)) {
        // The lock names this process and its host; only its owner needs to read it.
        QFile::setPermissions(lock_path(), QFile::ReadOwner | QFile::WriteOwner);
        listen();
        return Outcome::first;
    }
    if (_lock.error() != QLockFile::LockFailedError) {
        _problem = tr("the lock file %1 cannot be made (%2), and without it a second controller "
                      "could run on the same database")
                       .arg(lock_path(),
                            _lock.error() == QLockFile::PermissionError
                                ? tr("its folder cannot be written")
                                : tr("writing it failed; the disk may be full"));
        return Outcome::no_lock;
    }
    if (ask_running_one())
        return Outcome::handed_over;
    qint64 pid = 0;
    QString host, application;
    _lock.getLockInfo(&pid, &host, &application);
    _problem = tr("the database is in use by another controller (process %1, lock file %2), "
                  "which did not answer")
                   .arg(pid)
                   .arg(lock_path());
    return Outcome::no_answer;
}

bool SingleInstance::ask_running_one()
{
    const QString name = server_name(_database_path);
    if (name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(connect_timeout_ms))
        return false;
    socket.write(activate_request);
    if (!socket.waitForBytesWritten(connect_timeout_ms))
        return false;
    // Only the controller's own answer counts: a connection alone could be anyone's.
    QByteArray answer;
    QElapsedTimer waited;
    waited.start();
    while (answer.size() < activated_answer.size() && waited.elapsed() < answer_timeout_ms) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(answer_timeout_ms - waited.elapsed())))
            break;
        answer += socket.read(activated_answer.size() - answer.size());
    }
    return answer == activated_answer;
}

void SingleInstance::listen()
{
    const QString name = server_name(_database_path);
    if (name.isEmpty()) {
        _problem = tr("there is no private runtime folder ($XDG_RUNTIME_DIR) for the socket that a "
                      "second start asks this controller through");
        return;
    }
    _server = std::make_unique<QLocalServer>();
    // The lock is ours, so a socket of that name is a leftover of a killed controller, or
    // anything else that took the name: this controller is the one to answer on it.
    QLocalServer::removeServer(name);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(name)) {
        _problem = tr("the socket %1 cannot be made (%2)").arg(name, _server->errorString());
        _server.reset();
        return;
    }
    connect(_server.get(), &QLocalServer::newConnection, this, &SingleInstance::serve);
}

void SingleInstance::serve()
{
    while (QLocalSocket *peer = _server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            if (!peer->canReadLine() && peer->bytesAvailable() < activate_request.size())
                return;
            // Only the one request is known; anything else is read and dropped, and a peer
            // that sends more than a line is cut off.
            const QByteArray line = peer->readLine(64);
            if (line == activate_request) {
                emit activation_requested();
                peer->write(activated_answer);
            }
            peer->disconnectFromServer();
        });
    }
}
