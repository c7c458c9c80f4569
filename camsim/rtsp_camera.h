#pragma once
// The picture side of one simulated camera: a GStreamer RTSP server on its own port that
// serves "/live/av1" behind a user name and password (Basic and Digest), and a producer
// thread that draws 30 frames a second from the camera's current view and pushes them into
// each served pipeline's appsrc (live, timestamped as pushed). With no client connected
// there is no pipeline and the producer draws nothing.
//
// Every RTSP server of the program runs on one GLib main loop, in a thread of its own
// (RtspLoop), so that Qt's event loop and GStreamer's never wait on each other.

#include "panorama.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GstRTSPServer GstRTSPServer;
typedef struct _GstRTSPMedia GstRTSPMedia;
typedef struct _GstRTSPMediaFactory GstRTSPMediaFactory;
typedef struct _GstElement GstElement;
typedef struct _GstBufferPool GstBufferPool;

namespace camsim {

class RtspLoop {
public:
    RtspLoop();
    ~RtspLoop();
    RtspLoop(const RtspLoop &) = delete;
    RtspLoop &operator=(const RtspLoop &) = delete;

    GMainContext *context() const { return _context; }
    void start();
    // Runs `work` on the loop's thread and waits for it.
    void run_and_wait(const std::function<void()> &work);

private:
    GMainContext *_context;
    GMainLoop *_loop;
    std::thread _thread;
};

struct StreamSettings {
    QString address = QStringLiteral("127.0.0.1");
    int port = 0;  // 0: a free one
    QString user, password;
    int width = 1280, height = 720, fps = 30;
    bool stamp = false;  // see stamp.h
};

class RtspCamera {
public:
    using ViewSource = std::function<View(double now)>;

    RtspCamera(RtspLoop &loop, const Panorama &panorama, const StreamSettings &settings,
               ViewSource view_source);
    ~RtspCamera();
    RtspCamera(const RtspCamera &) = delete;
    RtspCamera &operator=(const RtspCamera &) = delete;

    // 0 when the server could not take the port.
    int port() const { return _port; }
    // Closes every client connection; the producer stops with the destructor.
    void close_clients();

private:
    struct Feed {
        GstRTSPMedia *media;
        GstElement *appsrc;
    };

    static void on_media_configure(GstRTSPMediaFactory *factory, GstRTSPMedia *media, void *self);
    static void on_media_unprepared(GstRTSPMedia *media, void *self);
    void _produce();
    std::vector<GstElement *> _take_appsrcs();
    static void _release(const Feed &feed, void *self);

    RtspLoop &_loop;
    StreamSettings _settings;
    ViewSource _view_source;
    ViewRenderer _renderer;
    GstRTSPServer *_server = nullptr;
    GstBufferPool *_pool = nullptr;
    int _port = 0;

    GstRTSPMediaFactory *_factory = nullptr;  // owned by the mount points
    // One pipeline per player, each with its own appsrc (references of ours): a shared one
    // would answer 503 to a player that comes while the last one's pipeline goes down.
    // Each frame is drawn once and handed to all of them.
    std::mutex _feeds_mutex;
    std::vector<Feed> _feeds;
    std::atomic<bool> _running{true};
    std::thread _producer;
};

}  // namespace camsim
