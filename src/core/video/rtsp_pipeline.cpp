#include "video/rtsp_pipeline.h"

#include "video/rtsp_guard.h"
#include "video/yuv_frame.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/rtsp/gstrtspurl.h>
#include <gst/video/video.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

// GST_RTSP_LOWER_TRANS_TCP, a flag of the RTSP library that the pipeline needs nothing else from.
constexpr guint rtsp_over_tcp = 4;

// GStreamer starts with the first stream, not with the program: a controller that never opens
// a player never loads a plug-in.
void init_gstreamer_once()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

struct Decoding {
    const char *depayloader;
    const char *parser;
    const char *decoder;
};

// Cameras send H.264 or H.265; the RTP caps' encoding-name tells which, only once rtspsrc has
// read the camera's session description.
const Decoding *decoding_for(const char *encoding_name)
{
    static const Decoding h264{"rtph264depay", "h264parse", "avdec_h264"};
    static const Decoding h265{"rtph265depay", "h265parse", "avdec_h265"};
    if (!encoding_name)
        return nullptr;
    if (g_ascii_strcasecmp(encoding_name, "H264") == 0)
        return &h264;
    if (g_ascii_strcasecmp(encoding_name, "H265") == 0)
        return &h265;
    return nullptr;
}

// Called on rtspsrc's streaming thread for each stream of the session. The first video stream
// in a known encoding gets its decoder chain, linked in front of videoconvert; audio and
// anything else stay unlinked (rtspsrc goes on as long as one stream flows).
void on_pad_added(GstElement *source, GstPad *pad, gpointer user_data)
{
    auto *pipeline = GST_BIN(user_data);
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure *structure = gst_caps_get_structure(caps, 0);
    const char *media = gst_structure_get_string(structure, "media");
    const Decoding *decoding = decoding_for(gst_structure_get_string(structure, "encoding-name"));
    const bool video = media && std::strcmp(media, "video") == 0;
    gst_caps_unref(caps);
    if (!video || !decoding)
        return;

    GstElement *convert = gst_bin_get_by_name(pipeline, "convert");
    GstPad *convert_sink = gst_element_get_static_pad(convert, "sink");
    const bool taken = gst_pad_is_linked(convert_sink);
    gst_object_unref(convert_sink);
    if (!taken) {
        GstElement *depay = gst_element_factory_make(decoding->depayloader, nullptr);
        GstElement *parse = gst_element_factory_make(decoding->parser, nullptr);
        GstElement *decode = gst_element_factory_make(decoding->decoder, nullptr);
        if (depay && parse && decode) {
            gst_bin_add_many(pipeline, depay, parse, decode, nullptr);
            gst_element_link_many(depay, parse, decode, convert, nullptr);
            gst_element_sync_state_with_parent(decode);
            gst_element_sync_state_with_parent(parse);
            gst_element_sync_state_with_parent(depay);
            GstPad *depay_sink = gst_element_get_static_pad(depay, "sink");
            gst_pad_link(pad, depay_sink);
            gst_object_unref(depay_sink);
        } else {
            // A plug-in is missing: nothing flows, and the caller's open time-out ends it.
            for (GstElement *e : {depay, parse, decode})
                if (e)
                    gst_object_unref(e);
        }
    }
    gst_object_unref(convert);
    (void)source;
}

}  // namespace

RtspPipeline::RtspPipeline(const std::string &location, const std::string &user, const std::string &password)
    : _location(location), _user(user), _password(password), _mapped(std::make_unique<GstVideoFrame>())
{
    init_gstreamer_once();
}

RtspPipeline::~RtspPipeline()
{
    release_picture();
    // First the camera goes: a read rtspsrc is blocked in returns, and the state change
    // below, which joins rtspsrc's threads, waits for nothing the camera does.
    if (_guard)
        _guard->cut();
    if (_pipeline) {
        gst_element_set_state(_pipeline, GST_STATE_NULL);
        gst_object_unref(_pipeline);
    }
    if (_sink)
        gst_object_unref(_sink);
}

bool RtspPipeline::start()
{
    // The guard goes where rtspsrc itself would connect: the host and port of the address as
    // GStreamer reads it.
    GstRTSPUrl *url = nullptr;
    if (gst_rtsp_url_parse(_location.c_str(), &url) != GST_RTSP_OK)
        return false;
    _guard = std::make_unique<RtspGuard>(url->host ? url->host : "", int(url->port));
    gst_rtsp_url_free(url);
    if (!_guard->start())
        return false;

    _pipeline = gst_pipeline_new(nullptr);
    GstElement *source = gst_element_factory_make("rtspsrc", nullptr);
    GstElement *convert = gst_element_factory_make("videoconvert", "convert");
    GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement *sink = gst_element_factory_make("appsink", nullptr);
    if (!source || !convert || !filter || !sink) {
        for (GstElement *e : {source, convert, filter, sink})
            if (e)
                gst_object_unref(e);
        return false;
    }

    // latency=0: no jitter buffer delay, a picture is shown as soon as it is decoded.
    // TCP: interleaved on the RTSP connection, so no packet is lost to a full socket buffer
    // (1080p key frames are hundreds of packets at once) and no firewall stands between
    // the camera's UDP ports and ours. tcp-timeout bounds each blocking exchange (µs).
    // The guard is rtspsrc's proxy: rtspsrc connects to it and names the camera in its
    // requests, and the guard alone talks to the camera.
    const std::string proxy = "127.0.0.1:" + std::to_string(_guard->port());
    g_object_set(source, "location", _location.c_str(), "latency", guint(0), "protocols",
                 rtsp_over_tcp, "tcp-timeout", guint64(5000000), "proxy", proxy.c_str(), nullptr);
    if (!_user.empty() || !_password.empty())
        g_object_set(source, "user-id", _user.c_str(), "user-pw", _password.c_str(), nullptr);

    // The decoders' own layout: videoconvert passes it through untouched, and changes only
    // what a camera sends otherwise (4:4:4, 10-bit). The frame is made from it below.
    GstCaps *i420 = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", nullptr);
    g_object_set(filter, "caps", i420, nullptr);
    gst_caps_unref(i420);
    // Only the newest frame waits; an older one is dropped rather than shown late. No clock
    // sync: a frame goes out the moment it is decoded.
    g_object_set(sink, "drop", TRUE, "max-buffers", guint(1), "sync", FALSE, "enable-last-sample", FALSE,
                 "emit-signals", FALSE, nullptr);

    gst_bin_add_many(GST_BIN(_pipeline), source, convert, filter, sink, nullptr);
    if (!gst_element_link_many(convert, filter, sink, nullptr))
        return false;
    _sink = GST_ELEMENT(gst_object_ref(sink));
    g_signal_connect(source, "pad-added", G_CALLBACK(on_pad_added), _pipeline);

    return gst_element_set_state(_pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

StreamSource::Result RtspPipeline::bus_result()
{
    GstBus *bus = gst_element_get_bus(_pipeline);
    GstMessage *message =
        gst_bus_pop_filtered(bus, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    gst_object_unref(bus);
    if (!message)
        return Result::Nothing;
    Result result = Result::Ended;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        result = g_error_matches(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_AUTHORIZED)
                     ? Result::Unauthorized
                     : Result::Failed;
        g_clear_error(&error);
    }
    gst_message_unref(message);
    // The camera broke a bound and the guard cut it off: say which, once per stream.
    const std::string why = _guard ? _guard->why() : std::string();
    if (!why.empty() && !_said_why) {
        std::fprintf(stderr, "velmora: camera at %s cut off: %s\n", _location.c_str(), why.c_str());
        _said_why = true;
    }
    return result;
}

void RtspPipeline::release_picture()
{
    if (_is_mapped) {
        gst_video_frame_unmap(_mapped.get());
        _is_mapped = false;
    }
    if (_sample) {
        gst_sample_unref(_sample);
        _sample = nullptr;
    }
    _planes = YuvPlanes();
}

StreamSource::Result RtspPipeline::next(int wait_ms)
{
    // The last picture goes back to the decoder's pool before the next one is waited for.
    release_picture();
    if (!_pipeline)
        return Result::Failed;
    if (const Result r = bus_result(); r != Result::Nothing)
        return r;

    GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(_sink), GstClockTime(wait_ms) * GST_MSECOND);
    if (!sample) {
        const Result r = bus_result();
        if (r == Result::Nothing && gst_app_sink_is_eos(GST_APP_SINK(_sink)))
            return Result::Ended;
        return r;
    }

    _sample = sample;
    _guard->picture_arrived();
    GstVideoInfo info;
    _is_mapped = gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
                 && GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_I420
                 && gst_video_frame_map(_mapped.get(), &info, gst_sample_get_buffer(sample), GST_MAP_READ);
    if (!_is_mapped) {
        release_picture();
        return Result::Failed;
    }
    _planes.width = GST_VIDEO_FRAME_WIDTH(_mapped.get());
    _planes.height = GST_VIDEO_FRAME_HEIGHT(_mapped.get());
    _planes.y = static_cast<const unsigned char *>(GST_VIDEO_FRAME_PLANE_DATA(_mapped.get(), 0));
    _planes.u = static_cast<const unsigned char *>(GST_VIDEO_FRAME_PLANE_DATA(_mapped.get(), 1));
    _planes.v = static_cast<const unsigned char *>(GST_VIDEO_FRAME_PLANE_DATA(_mapped.get(), 2));
    _planes.y_stride = std::size_t(GST_VIDEO_FRAME_PLANE_STRIDE(_mapped.get(), 0));
    _planes.u_stride = std::size_t(GST_VIDEO_FRAME_PLANE_STRIDE(_mapped.get(), 1));
    _planes.v_stride = std::size_t(GST_VIDEO_FRAME_PLANE_STRIDE(_mapped.get(), 2));
    return Result::Picture;
}

Frame RtspPipeline::frame()
{
    Frame bgr;
    yuv_to_bgr(_planes, bgr);
    return bgr;
}

void RtspPipeline::draw(unsigned char *rgb32, std::size_t step, int width, int height)
{
    yuv_to_rgb32(_planes, rgb32, step, width, height, _scaled);
}

extern "C" VELMORA_MODULE_EXPORT const char *velmora_video_module_version()
{
    return VELMORA_VIDEO_MODULE_VERSION;
}

extern "C" VELMORA_MODULE_EXPORT StreamSource *velmora_make_stream_source(const char *location, const char *user,
                                                                         const char *password)
{
    return new RtspPipeline(location, user, password);
}
