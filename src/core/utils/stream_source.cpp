/*
 * Loads the video module at most once per process and hands out its stream sources. module() runs
 * load_video_module on the first call only and keeps either the factory or the reason it failed.
 * open() makes a source through that factory, or returns null with that reason; unavailable()
 * gives the reason alone, which is empty when the module loaded.
 */
#include "utils/stream_source.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <mutex>

namespace {

struct Module {
    velmora_stream_source_factory make = nullptr;
    std::string why;
};

const Module &module()
{
    static Module loaded;
    static std::once_flag once;
    // call_once makes concurrent first callers wait for the one load, so the library is never
    // loaded twice.
    std::call_once(once, [] { loaded.make = load_video_module(velmora_video_module_path, &loaded.why); });
    return loaded;
}

}  // namespace

velmora_stream_source_factory load_video_module(const std::string &path, std::string *why)
{
    // A relative path is taken from the program's folder, not the working directory.
    const QString file = QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromStdString(path));
    const auto refuse = [&](const QString &reason) -> velmora_stream_source_factory {
        if (why)
            *why = QString(QStringLiteral("the video module %1 ").arg(QDir::cleanPath(file)) + reason).toStdString();
        return nullptr;
    };
    if (!QFileInfo::exists(file))
        return refuse(QStringLiteral("is not installed"));
    // Never unloaded: GStreamer keeps threads and types registered to the end.
    QLibrary library(file);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load())
        return refuse(QStringLiteral("cannot be loaded: ") + library.errorString());
    const auto version =
        reinterpret_cast<velmora_video_module_version_function>(library.resolve(VELMORA_VIDEO_MODULE_VERSION_FUNCTION));
    if (!version)
        return refuse(QStringLiteral("names no version; this program needs %1").arg(VELMORA_VIDEO_MODULE_VERSION));
    const QString found = QString::fromUtf8(version());
    // The version must match exactly as text, and a module of another version is refused before
    // its factory is resolved.
    if (found != QLatin1String(VELMORA_VIDEO_MODULE_VERSION))
        return refuse(QStringLiteral("is version %1; this program needs %2").arg(found, VELMORA_VIDEO_MODULE_VERSION));
    const auto make = reinterpret_cast<velmora_stream_source_factory>(library.resolve(VELMORA_STREAM_SOURCE_FACTORY));
    if (!make)
        return refuse(QStringLiteral("has no stream source"));
    return make;
}

std::string StreamSource::unavailable()
{
    return module().why;
}

std::unique_ptr<StreamSource> StreamSource::open(const std::string &location, const std::string &user,
                                                 const std::string &password, std::string *why)
{
    const Module &m = module();
    if (!m.make) {
        if (why)
            *why = m.why;
        return nullptr;
    }
    return std::unique_ptr<StreamSource>(m.make(location.c_str(), user.c_str(), password.c_str()));
}
