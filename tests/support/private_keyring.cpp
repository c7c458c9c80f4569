/*
 * Builds a throwaway secret service in a temporary folder: an owner-only runtime folder, a data
 * folder and a bus socket. This process's DBUS_SESSION_BUS_ADDRESS points at that socket before
 * dbus-daemon starts there; gnome-keyring-daemon then runs with HOME and the XDG folders inside
 * the temporary folder. Any failure stops there and records a problem. pause() and resume() send
 * SIGSTOP and SIGCONT.
 */
#include "support/private_keyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <sys/types.h>

PrivateKeyring::PrivateKeyring()
{
    if (!_dir.isValid()) {
        _problem = QStringLiteral("no temporary folder");
        return;
    }
    const QString runtime = _dir.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(_dir.filePath(QStringLiteral("data")));
    const QString address = QStringLiteral("unix:path=") + _dir.filePath(QStringLiteral("bus"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit());

    _bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _bus.start(QStringLiteral("dbus-daemon"),
               {"--session", "--nofork", "--nopidfile", "--address=" + address, "--print-address=1"});
    // --print-address=1 writes the address once the bus listens, so waiting for output waits until
    // it accepts connections.
    if (!_bus.waitForStarted() || !_bus.waitForReadyRead(10000)) {
        _problem = QStringLiteral("dbus-daemon did not start");
        return;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("XDG_DATA_HOME", _dir.filePath(QStringLiteral("data")));
    env.insert("HOME", _dir.path());
    _keyring.setProcessEnvironment(env);
    _keyring.start(QStringLiteral("gnome-keyring-daemon"),
                   {"--foreground", "--unlock", "--components=secrets"});
    if (!_keyring.waitForStarted()) {
        _problem = QStringLiteral("gnome-keyring-daemon did not start");
        return;
    }
    // The login keyring is made with this password, unlocked.
    _keyring.write("velmora-private-keyring");
    // Closing stdin ends the password that --unlock reads.
    _keyring.closeWriteChannel();

    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    // The secrets name appears only once the keyring has joined the private bus.
    _running = bus && QTest::qWaitFor([bus] { return bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")); },
                                      10000);
    if (!_running)
        _problem = QStringLiteral("the keyring did not take its name on the bus");
}

PrivateKeyring::~PrivateKeyring()
{
    // A stopped keyring would not act on terminate until continued, leaving the wait to run out.
    resume();
    for (QProcess *process : {&_keyring, &_bus}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000))
            process->kill();
        process->waitForFinished(5000);
    }
}

void PrivateKeyring::pause()
{
    // Only a running, unpaused keyring is stopped, and _paused is set only when kill succeeds.
    if (_keyring.state() == QProcess::Running && !_paused)
        _paused = ::kill(pid_t(_keyring.processId()), SIGSTOP) == 0;
}

void PrivateKeyring::resume()
{
    if (_paused)
        ::kill(pid_t(_keyring.processId()), SIGCONT);
    _paused = false;
}
