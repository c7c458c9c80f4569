/*
 * Loads a plug-in library, keeps it loaded for the life of the process, and returns its factory
 * only once the library's exported version function returns exactly the expected string. The
 * checks run in a fixed order: the file exists, the library loads, the version function is found,
 * the version matches, and the factory is found. Any failed step returns null and, if `why` is
 * given, fills it with the module kind, the cleaned path and the reason.
 */
#include "process/module_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QString>

QFunctionPointer load_checked_module(const std::string &path, const ModuleCheck &check, std::string *why)
{
    // QDir::filePath leaves an absolute path as it is, so only a relative path is joined to the
    // program's folder.
    const QString file = QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromStdString(path));
    const auto refuse = [&](const QString &reason) -> QFunctionPointer {
        if (why)
            *why = QStringLiteral("the %1 %2 ").arg(QLatin1String(check.what), QDir::cleanPath(file)).toStdString() +
                   reason.toStdString();
        return nullptr;
    };
    if (!QFileInfo::exists(file))
        return refuse(QStringLiteral("is not installed"));
    // Never unloaded: GStreamer and SDL keep threads and state to the end of the process.
    QLibrary library(file);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load())
        return refuse(QStringLiteral("cannot be loaded: ") + library.errorString());
    using Version = const char *(*)();
    const auto version = reinterpret_cast<Version>(library.resolve(check.version_function));
    if (!version)
        return refuse(QStringLiteral("names no version; this program needs %1").arg(QLatin1String(check.version)));
    const QString found = QString::fromUtf8(version());
    // The match must be exact: any other string refuses the module before its factory is looked
    // up.
    if (found != QLatin1String(check.version))
        return refuse(QStringLiteral("is version %1; this program needs %2").arg(found, QLatin1String(check.version)));
    const QFunctionPointer make = library.resolve(check.factory);
    if (!make)
        return refuse(QStringLiteral("has no entry point %1").arg(QLatin1String(check.factory)));
    return make;
}
