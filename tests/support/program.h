#pragma once
// The real program as a user starts it, on a private X display with HOME in a temporary
// folder, and the cameras a previous run would have left in its store.

#include <QProcess>
#include <QString>
#include <QStringList>

class Xvfb;

// The real program on `xvfb` with HOME at `home`, waited for until its main window shows.
// Returns the window's id, or "" (and the test has failed) when it never showed.
QString start_on(Xvfb &xvfb, QProcess &program, const QString &home, const QStringList &args = {});

// A camera at 127.0.0.1. By default nothing streams at its RTSP port: its player shows the
// logo. Returns its id.
int seed_camera(const QString &db, const QString &name, quint16 visca_port,
                const QString &player_settings = QString(), int rtsp_port = 1);
