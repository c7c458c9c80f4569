#pragma once
// One camera's RTSP stream decoded by GStreamer into blue-green-red frames, built into the
// video module (see stream_source.h):
//   rtspsrc → depayloader → parser → decoder (H.264 or H.265, chosen when the camera's
//   stream shows up) → videoconvert → I420 → appsink that keeps only the newest frame,
// and from there to blue-green-red in the caller's thread (yuv_frame.h).
// No Qt here; the caller's thread pulls the frames and decides what a silence means.

#include "utils/stream_source.h"

#include <string>
#include <vector>

typedef struct _GstElement GstElement;

class RtspPipeline : public StreamSource {
public:
    // The location carries no credentials: they go to rtspsrc's own properties, so no
    // address that GStreamer parses, logs or reports ever holds the password.
    RtspPipeline(const std::string &location, const std::string &user, const std::string &password);
    ~RtspPipeline() override;
    RtspPipeline(const RtspPipeline &) = delete;
    RtspPipeline &operator=(const RtspPipeline &) = delete;

    bool start() override;
    Result next(int wait_ms, Frame &frame) override;

private:
    Result bus_result();

    std::string _location;
    std::string _user;
    std::string _password;
    GstElement *_pipeline = nullptr;
    GstElement *_sink = nullptr;
    Frame _bgr;                           // the frame handed out, rewritten in place by each call
    std::vector<unsigned char> _scratch;  // the planes packed for the conversion, when the decoder pads them
};
