#pragma once
// Starting the real program as a user starts it, with HOME in a temporary folder: on a
// private Xvfb display, or with no display at all; and seeding its database the way an
// earlier run would have left it.

#include "support/xvfb.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// The program without a display, as on a machine with no desktop.
QProcessEnvironment headless_env(const QString &home);

// The real program on `xvfb` with HOME at `home`, waited for until its main window shows.
// Returns the window's id, or "" (and the test has failed) when it never showed.
QString start_on(Xvfb &xvfb, QProcess &program, const QString &home, const QStringList &args = {});

// A camera on 127.0.0.1. By default nothing streams at its RTSP port: the player shows its
// logo.
void seed_camera(const QString &db, const QString &name, quint16 visca_port,
                 const QString &player_settings = QString(), int rtsp_port = 1);
