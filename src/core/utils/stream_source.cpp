#include "utils/stream_source.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

#include <mutex>

namespace {

struct Module {
    velmora_stream_source_factory make = nullptr;
    std::string why;
};

// Beside the program in a build tree (tests and benchmarks one folder down), and in the
// package's private library folder once installed. Only places tied to the program's own
// folder: a module is code run with the operator's rights.
QStringList module_candidates()
{
    const QString here = QCoreApplication::applicationDirPath();
    const QString name = QStringLiteral(VELMORA_VIDEO_MODULE_NAME);
    return {QDir(here).filePath(QStringLiteral(VELMORA_VIDEO_MODULE_INSTALLED) + QLatin1Char('/') + name),
            QDir(here).filePath(name), QDir(here).filePath(QStringLiteral("../") + name)};
}

const Module &module()
{
    static Module loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        QStringList tried;
        for (const QString &path : module_candidates()) {
            if (!QFileInfo::exists(path))
                continue;
            // Never unloaded: GStreamer keeps threads and types registered to the end.
            QLibrary library(path);
            library.setLoadHints(QLibrary::PreventUnloadHint);
            auto make = reinterpret_cast<velmora_stream_source_factory>(library.resolve(VELMORA_STREAM_SOURCE_FACTORY));
            if (make) {
                loaded.make = make;
                return;
            }
            tried << library.errorString();
        }
        loaded.why = tried.isEmpty() ? "the video module " VELMORA_VIDEO_MODULE_NAME " is not installed"
                                     : tried.join(QStringLiteral("; ")).toStdString();
    });
    return loaded;
}

}  // namespace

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
