#pragma once
// The stream worker: reads one camera's RTSP stream on a thread of its own, turns every
// frame into a picture that fits the player's box and hands it to the GUI thread; on
// request it also hands over one frame at full resolution for a preset picture.

#include <QImage>
#include <QMetaType>
#include <QPixmap>
#include <QString>
#include <QThread>
#include <QVariant>

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

// One decoded picture at the stream's full resolution, 8-bit blue-green-red as OpenCV's
// capture delivers it. Copies share the pixels, so a frame handed out is never written again.
using Frame = cv::Mat;
Q_DECLARE_METATYPE(cv::Mat)

// The camera's stream address. User name and password are percent-encoded (everything but
// the unreserved characters), so "@", ":" and "/" in a password cannot break the address;
// the port is written in decimal when it is a number and as typed when it is text.
QString rtsp_url(const QString &user, const QString &password, const QString &ip, const QVariant &port);

class VideoThread : public QThread {
    Q_OBJECT

public:
    // Both bound a capture that hangs: an address that accepts and never answers, or a
    // camera that stops sending. A stop() waits for them at worst.
    static constexpr int open_timeout_ms = 5000;
    static constexpr int read_timeout_ms = 5000;

    VideoThread(const QString &rtsp_url, int width, int height);
    // Stops the worker and waits for its thread: the object never dies under a running loop.
    ~VideoThread() override;

    // Ends the worker at its next frame or wake-up; asked before the thread has begun, the
    // worker ends as soon as it does. A stopped worker is not started again.
    void stop();
    void pause(bool flag);
    void screen_resize(int width, int height);
    void take_screenshot();

    // For callers on the GUI thread. The returned pixmap shares nothing with the frame.
    static QPixmap convert_cv_qt(const Frame &frame, int width, int height);
    // The same picture as an image, safe on any thread; this is what the worker hands over.
    static QImage convert_to_image(const Frame &frame, int width, int height);

signals:
    void draw(QImage picture);
    void generate_screenshot(Frame frame);

protected:
    void run() override;

private:
    void wake();
    void wait_while_paused();
    std::pair<int, int> box() const;

    const QString _rtsp_url;
    // The box is written on the GUI thread and read by the worker as one pair, so a picture
    // never mixes the width of one resize with the height of another.
    mutable std::mutex _box_mutex;
    int _width;
    int _height;
    std::atomic<bool> _stop_requested{false};
    std::atomic<bool> _is_pause{true};
    std::atomic<bool> _asked_screenshot{false};
    cv::VideoCapture _capture;  // the worker thread's alone

    std::mutex _wake_mutex;
    std::condition_variable _wake_up;
};
