#pragma once
// The real program as a user starts it, with HOME in a temporary folder: on a private X
// display, or with no display at all; and the cameras a previous run would have left in
// its store.

#include <QProcess>
#include <QString>
#include <QStringList>

class Xvfb;

// The program without a display, as on a machine with no desktop.
QProcessEnvironment headless_env(const QString &home);

// The real program on `xvfb` with HOME at `home`, waited for until its main window shows.
// Returns the window's id, or "" (and the test has failed) when it never showed.
QString start_on(Xvfb &xvfb, QProcess &program, const QString &home, const QStringList &args = {});

// A camera at 127.0.0.1. By default nothing streams at its RTSP port: its player shows the
// logo. Returns its id.
int seed_camera(const QString &db, const QString &name, quint16 visca_port,
                const QString &player_settings = QString(), int rtsp_port = 1);
