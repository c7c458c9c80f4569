#pragma once
// Points HOME (and the XDG folders Qt consults) at a throw-away folder for the life of
// the object, so a test never reads or writes the real ~/Documents.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString path() const { return _dir.path(); }
    // <home>/Documents/velmora.db; Documents is created by the constructor.
    QString db_path() const;

private:
    QTemporaryDir _dir;
    QByteArray _old_home;
};
