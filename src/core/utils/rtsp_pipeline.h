#pragma once
// One camera's RTSP stream decoded by GStreamer into blue-green-red frames:
//   rtspsrc → depayloader → parser → decoder (H.264 or H.265, chosen when the camera's
//   stream shows up) → videoconvert → I420 → appsink that keeps only the newest frame,
// and from there to blue-green-red in the caller's thread (yuv_frame.h).
// No Qt here; the caller's thread pulls the frames and decides what a silence means.

#include <opencv2/core/mat.hpp>

#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstSample GstSample;

class RtspPipeline {
public:
    enum class Result {
        Frame,         // the next frame is in `frame`
        Nothing,       // no frame within the wait; the stream may still come
        Unauthorized,  // the camera answered 401 to the user name and password
        Failed,        // anything else went wrong (refused, not found, cut off, bad data)
        Ended,         // the camera ended the stream
    };

    // The location carries no credentials: they go to rtspsrc's own properties, so no
    // address that GStreamer parses, logs or reports ever holds the password.
    RtspPipeline(const std::string &location, const std::string &user, const std::string &password);
    ~RtspPipeline();
    RtspPipeline(const RtspPipeline &) = delete;
    RtspPipeline &operator=(const RtspPipeline &) = delete;

    // False when an element is missing (a plug-in not installed) or the pipeline refuses to
    // start; the connection itself happens in the background after this returns.
    bool start();

    // Waits at most wait_ms for a frame. `frame` views the pipeline's own frame, which the
    // next call overwrites: clone what must outlive that.
    Result next(int wait_ms, cv::Mat &frame);

    // Whether the GStreamer elements this pipeline needs are installed.
    static bool elements_available();

private:
    void release_sample();
    Result bus_result();

    std::string _location;
    std::string _user;
    std::string _password;
    GstElement *_pipeline = nullptr;
    GstElement *_sink = nullptr;
    GstSample *_sample = nullptr;
    cv::Mat _bgr;      // the frame handed out, rewritten in place by each call
    cv::Mat _scratch;  // the planes packed for the conversion, when the decoder pads them
};
