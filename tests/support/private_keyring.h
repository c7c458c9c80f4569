#pragma once
// A secret service of one test's own: a D-Bus session bus and gnome-keyring on it, started
// with the object and ended with it. The session of scripts/with-keyring.sh is shared by
// every test of a run; this one may be held still (the keyring process stopped) to play a
// credential store that answers late, without keeping any other test waiting.
//
// Make it before anything in the process talks to D-Bus: the address of the session bus is
// read once, at the first call.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class PrivateKeyring {
public:
    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;

    // True once the keyring answers on the bus.
    bool running() const { return _running; }
    // What went wrong when it is not running.
    QString problem() const { return _problem; }

    // Stops the keyring process: calls to it wait in the bus until resume().
    void pause();
    void resume();

private:
    QTemporaryDir _dir;
    QProcess _bus;
    QProcess _keyring;
    bool _running = false;
    bool _paused = false;
    QString _problem;
};
