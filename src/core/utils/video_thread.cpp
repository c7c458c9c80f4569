#include "utils/video_thread.h"

#include <QUrl>

#include <opencv2/core/utils/logger.hpp>

#include <vector>

namespace {

// FFmpeg's messages about a failed open ("401 Unauthorized" and the like) may carry the
// address and with it the password, and OpenCV's warnings may quote it too. Failures stay
// quiet anyway, so both are silenced before the first capture. OpenCV reads the FFmpeg level
// from the environment at every open; -8 is AV_LOG_QUIET.
void silence_capture_logging()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qputenv("OPENCV_FFMPEG_LOGLEVEL", "-8");
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    });
}

void register_frame_type()
{
    static std::once_flag once;
    std::call_once(once, [] { qRegisterMetaType<Frame>("Frame"); });
}

QString userinfo_part(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

}  // namespace

QString rtsp_url(const QString &user, const QString &password, const QString &ip, const QVariant &port)
{
    return QStringLiteral("rtsp://") + userinfo_part(user) + QLatin1Char(':') + userinfo_part(password)
           + QLatin1Char('@') + ip + QLatin1Char(':') + port.toString() + QStringLiteral("/live/av1");
}

VideoThread::VideoThread(const QString &rtsp_url, int width, int height)
    : _rtsp_url(rtsp_url), _width(width), _height(height)
{
    register_frame_type();
    silence_capture_logging();
}

VideoThread::~VideoThread()
{
    stop();
    wait();
}

void VideoThread::stop()
{
    _stop_requested = true;
    wake();
}

void VideoThread::pause(bool flag)
{
    _is_pause = flag;
    wake();
}

void VideoThread::screen_resize(int width, int height)
{
    std::lock_guard<std::mutex> lock(_box_mutex);
    _width = width;
    _height = height;
}

void VideoThread::take_screenshot()
{
    _asked_screenshot = true;
}

std::pair<int, int> VideoThread::box() const
{
    std::lock_guard<std::mutex> lock(_box_mutex);
    return {_width, _height};
}

void VideoThread::wake()
{
    // Taking the mutex between the flag change and the notification closes the gap in
    // which the worker has tested the flags but is not yet waiting.
    { std::lock_guard<std::mutex> lock(_wake_mutex); }
    _wake_up.notify_all();
}

void VideoThread::wait_while_paused()
{
    std::unique_lock<std::mutex> lock(_wake_mutex);
    _wake_up.wait(lock, [this] { return !_is_pause || _stop_requested; });
}

void VideoThread::run()
{
    // A failed open is not looked at: the first read fails and ends the loop.
    const std::vector<int> params{cv::CAP_PROP_OPEN_TIMEOUT_MSEC, open_timeout_ms,
                                  cv::CAP_PROP_READ_TIMEOUT_MSEC, read_timeout_ms};
    _capture.open(_rtsp_url.toStdString(), cv::CAP_FFMPEG, params);

    while (!_stop_requested) {
        if (_is_pause) {
            wait_while_paused();
            continue;
        }
        // A new buffer for every frame: a screenshot frame handed out keeps its pixels.
        Frame frame;
        if (!_capture.read(frame))
            break;
        if (_asked_screenshot.exchange(false))
            emit generate_screenshot(frame);
        const auto [width, height] = box();
        emit draw(convert_to_image(frame, width, height));
    }
    _capture.release();
}
