/*
 * Points HOME at a temporary folder with a Documents subfolder, and puts the saved value back on
 * destruction.
 */
#include "support/temp_home.h"

#include <QDir>
#include <QtGlobal>

TempHome::TempHome() : _old_home(qgetenv("HOME"))
{
    qputenv("HOME", _dir.path().toLocal8Bit());
    QDir(_dir.path()).mkpath("Documents");
}

TempHome::~TempHome()
{
    qputenv("HOME", _old_home);
}

QString TempHome::db_path() const
{
    return _dir.path() + "/Documents/velmora.db";
}
