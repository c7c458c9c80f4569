#pragma once
// Where the stream worker's frames come from, without a GStreamer header in sight. The
// GStreamer pipeline (rtsp_pipeline.h) lives in a module of its own that is loaded when the
// first player opens: the libraries it brings (GStreamer, GLib's object system, ORC and
// more) are a good part of the program's start-up otherwise, and a controller used without
// video never loads them.

#include "video/frame.h"
#include "process/module_export.h"

#include <cstddef>
#include <memory>
#include <string>

class StreamSource {
public:
    enum class Result {
        Picture,       // the stream's next picture is held (see below)
        Nothing,       // no frame within the wait; the stream may still come
        Unauthorized,  // the camera answered 401 to the user name and password
        Failed,        // anything else went wrong (refused, not found, cut off, bad data)
        Ended,         // the camera ended the stream
    };

    virtual ~StreamSource() = default;
    // False when an element is missing (a plug-in not installed) or the pipeline refuses to
    // start; the connection itself happens in the background after this returns.
    virtual bool start() = 0;
    // Waits at most wait_ms for the stream's next picture. The source holds it, in the
    // decoder's own memory, until the next call; the calls below read it.
    virtual Result next(int wait_ms) = 0;

    // The held picture's size in pixels.
    virtual int width() const = 0;
    virtual int height() const = 0;
    // The held picture as a blue-green-red frame at full resolution, in memory of its own.
    virtual Frame frame() = 0;
    // Draws the held picture, scaled to width × height by the nearest pixel, into 32-bit
    // pixels (QImage::Format_RGB32, opaque), rows `step` bytes apart.
    virtual void draw(unsigned char *rgb32, std::size_t step, int width, int height) = 0;

    // A source for the address (without credentials: they go apart, to the RTSP source's own
    // properties). Null when the video module cannot be used; `why` then says why. Safe from
    // any thread; the module is loaded once, on the first call.
    static std::unique_ptr<StreamSource> open(const std::string &location, const std::string &user,
                                              const std::string &password, std::string *why = nullptr);
    // Why open() gives no source: the module's problem, or empty while there is none (or
    // open() was not called yet).
    static std::string unavailable();
};

// The one entry point of the video module, and the one thing asked of it before that: the
// version it was built as. A module of another version is never called into (its
// StreamSource may not be this program's), nor is a library that does not say.
extern "C" {
using velmora_stream_source_factory = StreamSource *(*)(const char *location, const char *user,
                                                        const char *password);
using velmora_video_module_version_function = const char *(*)();
}
#define VELMORA_STREAM_SOURCE_FACTORY "velmora_make_stream_source"
#define VELMORA_VIDEO_MODULE_VERSION_FUNCTION "velmora_video_module_version"
// The release, and the revision of the StreamSource interface above: a build between two
// releases that changes the interface counts it up.
#define VELMORA_VIDEO_MODULE_VERSION VELMORA_VERSION_FOR_MODULE " (stream source 4)"

// The video module at `path` (relative paths from the program's folder), checked: its
// factory, or null with `why` saying what is wrong. Each call loads the library anew.
velmora_stream_source_factory load_video_module(const std::string &path, std::string *why);
// Where this build loads its module from, fixed when it was configured: the build folder,
// or the install's library folder relative to the program (see src/core/CMakeLists.txt).
extern const char velmora_video_module_path[];
