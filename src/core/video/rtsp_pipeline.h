#pragma once
// One camera's RTSP stream decoded by GStreamer, built into the video module (see
// stream_source.h):
//   camera → guard (rtsp_guard.h) → rtspsrc → depayloader → parser → decoder (H.264 or
//   H.265, chosen when the camera's stream shows up) → videoconvert → I420 → appsink that
//   keeps only the newest frame,
// and from there to the player's picture, or to a blue-green-red frame, in the caller's
// thread (yuv_frame.h, libyuv).
// No Qt here; the caller's thread pulls the pictures and decides what a silence means.

#include "video/stream_source.h"
#include "video/rtsp_guard.h"
#include "video/yuv_frame.h"

#include <memory>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstSample GstSample;
typedef struct _GstVideoFrame GstVideoFrame;

class RtspPipeline : public StreamSource {
public:
    // The location carries no credentials: they go to rtspsrc's own properties, so no
    // address that GStreamer parses, logs or reports ever holds the password.
    RtspPipeline(const std::string &location, const std::string &user, const std::string &password);
    ~RtspPipeline() override;
    RtspPipeline(const RtspPipeline &) = delete;
    RtspPipeline &operator=(const RtspPipeline &) = delete;

    bool start() override;
    Result next(int wait_ms) override;
    int width() const override { return _planes.width; }
    int height() const override { return _planes.height; }
    Frame frame() override;
    void draw(unsigned char *rgb32, std::size_t step, int width, int height) override;

private:
    Result bus_result();
    void release_picture();

    std::string _location;
    std::string _user;
    std::string _password;
    GstElement *_pipeline = nullptr;
    GstElement *_sink = nullptr;
    // The held picture: the decoder's buffer, mapped, and its planes.
    GstSample *_sample = nullptr;
    std::unique_ptr<GstVideoFrame> _mapped;  // made once; holds a mapping while _sample does
    bool _is_mapped = false;
    YuvPlanes _planes;
    std::vector<unsigned char> _scaled;  // the planes scaled to the player's picture
    // Between rtspsrc and the camera (rtsp_guard.h); made by start().
    std::unique_ptr<RtspGuard> _guard;
    bool _said_why = false;
};
