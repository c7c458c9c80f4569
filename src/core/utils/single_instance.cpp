#include "utils/single_instance.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace {
const QByteArray activate_request = "activate\n";
constexpr int answer_timeout_ms = 1000;

QString canonical(const QString &path)
{
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    return resolved.isEmpty() ? info.absoluteFilePath() : resolved;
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
    const QByteArray hash = QCryptographicHash::hash(canonical(database_path).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("velmora-") + QString::fromLatin1(hash.toHex().left(24));
}

SingleInstance::Outcome SingleInstance::claim()
{
    if (_lock.tryLock(0)) {
        listen();
        return Outcome::first;
    }
    if (_lock.error() != QLockFile::LockFailedError)
        return Outcome::unguarded;
    if (ask_running_one())
        return Outcome::handed_over;
    // The lock names a process that is alive but is no controller (its number was given to
    // another program after a kill), or a controller that no longer answers: take it over.
    _lock.removeStaleLockFile();
    if (_lock.tryLock(0)) {
        listen();
        return Outcome::first;
    }
    return Outcome::unguarded;
}

bool SingleInstance::ask_running_one()
{
    QLocalSocket socket;
    socket.connectToServer(server_name(_database_path));
    if (!socket.waitForConnected(answer_timeout_ms))
        return false;
    socket.write(activate_request);
    return socket.waitForBytesWritten(answer_timeout_ms);
}

void SingleInstance::listen()
{
    _server = std::make_unique<QLocalServer>();
    // The lock is ours, so a socket of that name is a leftover of a killed controller.
    QLocalServer::removeServer(server_name(_database_path));
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(server_name(_database_path)))
        return;
    connect(_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = _server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Only the one request is known; anything else is read and dropped, and a
                // peer that sends more than a line is cut off.
                const QByteArray line = peer->readLine(64);
                if (line == activate_request)
                    emit activation_requested();
                peer->disconnectFromServer();
            });
        }
    });
}
