#pragma once
// The stream worker: reads one camera's RTSP stream on a thread of its own (GStreamer, see
// rtsp_pipeline.h), turns every frame into a picture that fits the player's box (as
// convert_to_image in frame_convert.h would) and hands it to the GUI thread; on request it also hands over one frame at full resolution for a preset
// picture. When it ends it says why.

#include <QImage>
#include <QMetaType>
#include <QString>
#include <QThread>
#include <QVariant>

#include "video/frame.h"
#include "video/stream_address.h"

#include <atomic>
#include <mutex>
#include <utility>

Q_DECLARE_METATYPE(Frame)

class VideoThread : public QThread {
    Q_OBJECT

public:
    // Both bound a stream that hangs: an address that accepts and never answers, or a
    // camera that stops sending. A stop() never waits for them: it is seen within poll_ms.
    static constexpr int open_timeout_ms = 5000;
    static constexpr int read_timeout_ms = 5000;
    static constexpr int poll_ms = 50;

    enum class StreamEnd {
        Stopped,       // stop() was called
        Unauthorized,  // the camera refused the user name or password (401)
        Unreachable,   // no stream came: refused, not found, no answer within open_timeout_ms
        Ended,         // the stream played, then ended, broke off or fell silent
        NoVideo,       // the video module cannot be used (StreamSource::unavailable says why)
    };
    Q_ENUM(StreamEnd)

    // `location` as rtsp_location makes it (stream_address.h); any other address is refused
    // and ends the worker as Unreachable, so the password can never travel inside an
    // address that something prints.
    VideoThread(const QString &location, const QString &user, const QString &password, int width, int height);
    // Stops the worker and waits for its thread: the object never dies under a running loop.
    ~VideoThread() override;

    // Ends the worker within poll_ms; asked before the thread has begun, the
    // worker ends as soon as it does. A stopped worker is not started again.
    void stop();
    void pause(bool flag);
    void screen_resize(int width, int height);
    void take_screenshot();
    // How many frames the worker has read from the stream so far, paused or not: a paused
    // worker reads on (so that a dead stream is noticed) and hands nothing out.
    int frames_read() const { return _frames_read; }

signals:
    // Emitted on the thread that owns this object, at most one picture waiting: while that
    // thread is busy, a newer picture replaces the one not yet delivered.
    void draw(QImage picture);
    void generate_screenshot(Frame frame);
    // The worker's last word, queued from its thread just before run() returns.
    void stream_ended(VideoThread::StreamEnd reason);

protected:
    void run() override;

private:
    StreamEnd play();
    void post_picture(QImage picture);
    void deliver_picture();
    std::pair<int, int> box() const;

    const QString _location;
    const QString _user;
    const QString _password;
    // The box is written on the GUI thread and read by the worker as one pair, so a picture
    // never mixes the width of one resize with the height of another.
    mutable std::mutex _box_mutex;
    int _width;
    int _height;
    std::atomic<bool> _stop_requested{false};
    std::atomic<bool> _is_pause{true};
    std::atomic<bool> _asked_screenshot{false};
    std::atomic<int> _frames_read{0};

    // The newest picture not yet taken by the owner's thread; a notification is posted only
    // when it goes from empty to full.
    std::mutex _picture_mutex;
    QImage _pending_picture;
};
