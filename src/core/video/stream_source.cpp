/*
 * Opens stream sources through a video module that is loaded at most once per process. module()
 * loads it under std::call_once on first use and keeps either the checked factory or the reason it
 * failed, and both open() and unavailable() read that one record. A failed load is never tried
 * again.
 */
#include "video/stream_source.h"

#include "process/module_loader.h"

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
    // call_once makes concurrent first calls wait for one single load, which is what lets open()
    // be called from any thread.
    std::call_once(once, [] { loaded.make = load_video_module(velmora_video_module_path, &loaded.why); });
    return loaded;
}

}  // namespace

velmora_stream_source_factory load_video_module(const std::string &path, std::string *why)
{
    static const ModuleCheck video{"video module", VELMORA_VIDEO_MODULE_VERSION_FUNCTION, VELMORA_VIDEO_MODULE_VERSION,
                                   VELMORA_STREAM_SOURCE_FACTORY};
    return reinterpret_cast<velmora_stream_source_factory>(load_checked_module(path, video, why));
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
