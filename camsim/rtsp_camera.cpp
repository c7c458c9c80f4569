// GLib's headers come before Qt's: GIO names a field "signals", which Qt defines as a macro.
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include "rtsp_camera.h"

#include "stamp.h"

#include <chrono>
#include <condition_variable>

namespace camsim {

namespace {

// Seconds on the steady clock, passed to the view source as the current time. The epoch of
// steady_clock is unspecified, so only differences between two calls mean anything.
double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Caps for raw BGRx frames of the stream's size and rate. On a little-endian host, BGRx is the
// byte order of QImage's RGB32 pixels, so the renderer can draw straight into buffer memory. The
// same caps are given to the buffer pool and to every appsrc, which keeps the two in agreement.
GstCaps *frame_caps(const StreamSettings &s)
{
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT,
                               s.width, "height", G_TYPE_INT, s.height, "framerate",
                               GST_TYPE_FRACTION, s.fps, 1, nullptr);
}

}  // namespace

// The context is private to this loop rather than GLib's global default, so the sources that
// servers attach to it run only on the loop's own thread.
RtspLoop::RtspLoop() : _context(g_main_context_new()), _loop(g_main_loop_new(_context, FALSE)) {}

// Only a started loop has a thread to stop. Quitting makes g_main_loop_run return so the join can
// finish, and the loop and context are unreferenced only after the thread is gone.
RtspLoop::~RtspLoop()
{
    if (_thread.joinable()) {
        g_main_loop_quit(_loop);
        _thread.join();
    }
    g_main_loop_unref(_loop);
    g_main_context_unref(_context);
}

// Call this once: assigning to a std::thread that is still joinable terminates the program. While
// it runs, the thread makes the context its thread default, so sources that callbacks create on
// the thread-default context land on this loop too.
void RtspLoop::start()
{
    _thread = std::thread([this] {
        g_main_context_push_thread_default(_context);
        g_main_loop_run(_loop);
        g_main_context_pop_thread_default(_context);
    });
}

// The Call record lives on this stack frame. That works because the caller blocks until the
// callback has set done under the mutex. The predicate wait also covers a notify that arrives
// before the wait begins, and spurious wakeups.
void RtspLoop::run_and_wait(const std::function<void()> &work)
{
    if (!_thread.joinable()) {  // not started (a failed start-up): nothing else runs there
        work();
        return;
    }
    struct Call {
        const std::function<void()> *work;
        std::mutex mutex;
        std::condition_variable done_signal;
        bool done = false;
    } call{&work, {}, {}, false};
    g_main_context_invoke(
        _context,
        [](gpointer data) -> gboolean {
            auto *c = static_cast<Call *>(data);
            (*c->work)();
            std::lock_guard<std::mutex> lock(c->mutex);
            c->done = true;
            c->done_signal.notify_one();
            return G_SOURCE_REMOVE;
        },
        &call);
    std::unique_lock<std::mutex> lock(call.mutex);
    call.done_signal.wait(lock, [&call] { return call.done; });
}

// The server, factory, authentication and buffer pool are all set up before the producer thread
// starts on the last line, so every member _produce reads already holds its value.
RtspCamera::RtspCamera(RtspLoop &loop, const Panorama &panorama, const StreamSettings &settings,
                       ViewSource view_source)
    : _loop(loop), _settings(settings), _view_source(std::move(view_source)),
      _renderer(panorama, settings.width, settings.height)
{
    _server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(_server, settings.address.toUtf8().constData());
    // With port 0 the service string is "0", which lets the system pick a free port; the real one
    // is read back after attaching.
    gst_rtsp_server_set_service(_server, QByteArray::number(settings.port).constData());

    GstRTSPMediaFactory *factory = gst_rtsp_media_factory_new();
    _factory = factory;
    // x264 with zerolatency keeps no frames back; a key frame every second lets a player
    // that joins late start within a second.
    const QByteArray launch = QStringLiteral(
        "( appsrc name=src is-live=true format=time do-timestamp=true ! videoconvert ! "
        "video/x-raw,format=I420 ! x264enc tune=zerolatency speed-preset=ultrafast "
        "key-int-max=%1 bitrate=%2 ! rtph264pay name=pay0 pt=96 config-interval=1 )")
        .arg(settings.fps).arg(settings.height >= 1080 ? 6000 : 3000).toUtf8();
    gst_rtsp_media_factory_set_launch(factory, launch.constData());
    // The handler receives this object as its data, which is what lets the destructor disconnect
    // it with g_signal_handlers_disconnect_by_data.
    g_signal_connect(factory, "media-configure", G_CALLBACK(&RtspCamera::on_media_configure), this);

    GstRTSPAuth *auth = gst_rtsp_auth_new();
    // Basic and Digest logins with the same user name and password both yield a token with the
    // "viewer" role. The factory grants that role access and construct permission, so only a
    // client that has logged in can open the mount.
    GstRTSPToken *token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "viewer", nullptr);
    const QByteArray user = settings.user.toUtf8(), password = settings.password.toUtf8();
    gchar *basic = gst_rtsp_auth_make_basic(user.constData(), password.constData());
    gst_rtsp_auth_add_basic(auth, basic, token);
    g_free(basic);
    gst_rtsp_auth_add_digest(auth, user.constData(), password.constData(), token);
    gst_rtsp_auth_set_supported_methods(auth, GstRTSPAuthMethod(GST_RTSP_AUTH_BASIC | GST_RTSP_AUTH_DIGEST));
    gst_rtsp_token_unref(token);
    gst_rtsp_media_factory_add_role(factory, "viewer", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN,
                                    TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
    gst_rtsp_server_set_auth(_server, auth);
    g_object_unref(auth);

    GstRTSPMountPoints *mounts = gst_rtsp_server_get_mount_points(_server);
    gst_rtsp_mount_points_add_factory(mounts, "/live/av1", factory);
    g_object_unref(mounts);

    // Buffers come back to the pool when the encoder is done with them: touching fresh
    // memory for every frame would cost more than drawing it.
    _pool = gst_buffer_pool_new();
    GstStructure *config = gst_buffer_pool_get_config(_pool);
    GstCaps *caps = frame_caps(settings);
    // Each buffer holds one RGB32 frame: at 1280×720 that is 1280·720·4 = 3,686,400 bytes. The
    // pool keeps at least 4 buffers, and a maximum of 0 leaves the count unbounded.
    gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(settings.width * settings.height * 4), 4, 0);
    gst_caps_unref(caps);
    gst_buffer_pool_set_config(_pool, config);
    gst_buffer_pool_set_active(_pool, TRUE);

    GError *error = nullptr;
    // gst_rtsp_server_attach returns the new source's id, or 0 when it fails, in which case port()
    // reports 0. The producer thread starts either way.
    if (gst_rtsp_server_attach(_server, _loop.context()) == 0) {
        g_clear_error(&error);
        _port = 0;
    } else {
        _port = gst_rtsp_server_get_bound_port(_server);
    }
    _producer = std::thread([this] { _produce(); });
}

// The producer is stopped and joined first, so no frame is pushed while the feeds are released.
// The pool is deactivated only after the last pipeline has let go of its appsrc.
RtspCamera::~RtspCamera()
{
    _running = false;
    _producer.join();
    // Signals are emitted on the loop's thread: cut them there, so that none is half way
    // through a handler of this object while it goes.
    _loop.run_and_wait([this] {
        g_signal_handlers_disconnect_by_data(_factory, this);
        std::lock_guard<std::mutex> lock(_feeds_mutex);
        for (const Feed &feed : _feeds)
            _release(feed, this);
        _feeds.clear();
    });
    gst_buffer_pool_set_active(_pool, FALSE);
    gst_object_unref(_pool);
    g_object_unref(_server);
}

// Undoes on_media_configure: it disconnects the "unprepared" handler and drops the media and
// appsrc references that the feed held.
void RtspCamera::_release(const Feed &feed, void *self)
{
    g_signal_handlers_disconnect_by_data(feed.media, self);
    g_object_unref(feed.media);
    gst_object_unref(feed.appsrc);
}

// The server was attached on the loop's context, so its client list is walked on the loop thread.
// Returning REMOVE for every client drops them all.
void RtspCamera::close_clients()
{
    _loop.run_and_wait([this] {
        gst_rtsp_server_client_filter(
            _server,
            [](GstRTSPServer *, GstRTSPClient *, gpointer) { return GST_RTSP_FILTER_REMOVE; },
            nullptr);
    });
}

// Runs on the loop thread once for each new pipeline, that is, once per player.
// gst_bin_get_by_name_recurse_up returns a new reference, and the Feed keeps it; a launch line
// without an element named "src" adds no feed.
void RtspCamera::on_media_configure(GstRTSPMediaFactory *, GstRTSPMedia *media, void *self)
{
    auto *camera = static_cast<RtspCamera *>(self);
    GstElement *bin = gst_rtsp_media_get_element(media);
    GstElement *appsrc = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "src");
    gst_object_unref(bin);
    if (!appsrc)
        return;
    GstCaps *caps = frame_caps(camera->_settings);
    gst_app_src_set_caps(GST_APP_SRC(appsrc), caps);
    gst_caps_unref(caps);
    // A slow encoder drops the oldest frames rather than falling ever further behind.
    gst_app_src_set_max_buffers(GST_APP_SRC(appsrc), 2);
    gst_app_src_set_leaky_type(GST_APP_SRC(appsrc), GST_APP_LEAKY_TYPE_DOWNSTREAM);
    g_signal_connect(media, "unprepared", G_CALLBACK(&RtspCamera::on_media_unprepared), self);
    std::lock_guard<std::mutex> lock(camera->_feeds_mutex);
    camera->_feeds.push_back({GST_RTSP_MEDIA(g_object_ref(media)), appsrc});
}

// Only the feed of the pipeline going down is released. Erasing invalidates the iterator, which is
// why the function returns straight after.
void RtspCamera::on_media_unprepared(GstRTSPMedia *media, void *self)
{
    auto *camera = static_cast<RtspCamera *>(self);
    std::lock_guard<std::mutex> lock(camera->_feeds_mutex);
    for (auto feed = camera->_feeds.begin(); feed != camera->_feeds.end(); ++feed) {
        if (feed->media == media) {
            _release(*feed, self);
            camera->_feeds.erase(feed);
            return;
        }
    }
}

// Each appsrc gets its own reference, taken under the lock. The producer can then push without
// holding the mutex, and a feed released meanwhile still leaves a live element behind.
std::vector<GstElement *> RtspCamera::_take_appsrcs()
{
    std::lock_guard<std::mutex> lock(_feeds_mutex);
    std::vector<GstElement *> appsrcs;
    for (const Feed &feed : _feeds)
        appsrcs.push_back(GST_ELEMENT(gst_object_ref(feed.appsrc)));
    return appsrcs;
}

void RtspCamera::_produce()
{
    using clock = std::chrono::steady_clock;
    // At 30 fps the integer division gives 33,333,333 ns per frame.
    const auto period = std::chrono::nanoseconds(1000000000 / _settings.fps);
    auto next = clock::now();
    while (_running) {
        next += period;
        // After a stall (no client, a slow machine) start afresh instead of catching up.
        if (next < clock::now())
            next = clock::now() + period;
        std::this_thread::sleep_until(next);
        // With no client there is no feed, so nothing is drawn.
        const std::vector<GstElement *> appsrcs = _take_appsrcs();
        if (appsrcs.empty())
            continue;
        GstBuffer *buffer = nullptr;
        if (gst_buffer_pool_acquire_buffer(_pool, &buffer, nullptr) == GST_FLOW_OK) {
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
                // The time is taken before rendering, so the stamp records when drawing of this
                // frame began.
                const uint64_t created = stamp::now_us();
                // The QImage wraps the mapped memory without copying. Its stride is width·4 bytes,
                // the same as the pool's buffer layout.
                QImage frame(map.data, _settings.width, _settings.height, _settings.width * 4, QImage::Format_RGB32);
                _renderer.render(_view_source(now_seconds()), frame);
                if (_settings.stamp)
                    stamp::write(map.data, _settings.width, _settings.height, static_cast<size_t>(_settings.width) * 4, 4, created);
                gst_buffer_unmap(buffer, &map);
                // Only the duration is set here; presentation times come from appsrc's
                // do-timestamp.
                GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(period.count());
                // Every pipeline reads the same frame; it goes back to the pool after the last.
                for (GstElement *appsrc : appsrcs)
                    gst_app_src_push_buffer(GST_APP_SRC(appsrc), gst_buffer_ref(buffer));
            }
            gst_buffer_unref(buffer);
        }
        // Drops the references that _take_appsrcs added.
        for (GstElement *appsrc : appsrcs)
            gst_object_unref(appsrc);
    }
}

}  // namespace camsim
