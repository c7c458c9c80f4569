#include "utils/video_thread.h"

#include "video/frame_convert.h"
#include "video/stream_source.h"

#include <QElapsedTimer>

#include <array>
#include <cstdio>

namespace {

void register_types()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<Frame>("Frame");
        qRegisterMetaType<VideoThread::StreamEnd>("VideoThread::StreamEnd");
    });
}

}  // namespace

VideoThread::VideoThread(const QString &location, const QString &user, const QString &password, int width,
                         int height)
    : _location(location), _user(user), _password(password), _width(width), _height(height)
{
    register_types();
}

VideoThread::~VideoThread()
{
    stop();
    wait();
}

void VideoThread::stop()
{
    _stop_requested = true;
}

void VideoThread::pause(bool flag)
{
    _is_pause = flag;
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

void VideoThread::post_picture(QImage picture)
{
    bool was_empty;
    {
        std::lock_guard<std::mutex> lock(_picture_mutex);
        was_empty = _pending_picture.isNull();
        _pending_picture = std::move(picture);
    }
    // One notification per empty-to-full change: however long the owner's thread is busy,
    // one event and one picture wait for it. Posted events die with this object.
    if (was_empty)
        QMetaObject::invokeMethod(this, [this] { deliver_picture(); }, Qt::QueuedConnection);
}

void VideoThread::deliver_picture()
{
    QImage picture;
    {
        std::lock_guard<std::mutex> lock(_picture_mutex);
        std::swap(picture, _pending_picture);
    }
    if (!picture.isNull())
        emit draw(picture);
}

void VideoThread::run()
{
    const StreamEnd reason = play();
    emit stream_ended(_stop_requested ? StreamEnd::Stopped : reason);
}

VideoThread::StreamEnd VideoThread::play()
{
    if (!is_stream_location(_location))
        return StreamEnd::Unreachable;
    std::string why;
    const std::unique_ptr<StreamSource> source =
        StreamSource::open(_location.toStdString(), _user.toStdString(), _password.toStdString(), &why);
    if (!source) {
        static std::once_flag said;
        std::call_once(said, [&why] { std::fprintf(stderr, "velmora: no video: %s\n", why.c_str()); });
        return StreamEnd::NoVideo;
    }
    if (!source->start())
        return StreamEnd::Unreachable;

    // Until the first frame, silence means the camera never answered; after it, that the
    // stream was lost. A paused worker still pulls frames, so a dead stream is noticed.
    bool playing = false;
    QElapsedTimer since_frame;
    since_frame.start();
    // Pictures drawn again once the player let go of them: a new 8 MB picture thirty times a
    // second is thirty fresh mappings for the system to fault in. Two cover the one on
    // screen (the player's pixmap shares its pixels until the next picture replaces it) and
    // the one being drawn. Only while the GUI thread falls behind and holds both is a fresh
    // one drawn, and the one it replaces goes when the player lets go. A third kept for those
    // moments stayed resident for good: one full-HD player, bench_latency, three runs each,
    // 142 MB with three, 136 MB with two; CPU the same, delay to the GUI thread 7.7 ms median
    // against 7.3.
    std::array<QImage, 2> pictures;
    std::size_t next_picture = 0;
    while (!_stop_requested) {
        switch (source->next(poll_ms)) {
        case StreamSource::Result::Picture:
            break;
        case StreamSource::Result::Nothing:
            if (since_frame.hasExpired(playing ? read_timeout_ms : open_timeout_ms))
                return playing ? StreamEnd::Ended : StreamEnd::Unreachable;
            continue;
        case StreamSource::Result::Unauthorized:
            return StreamEnd::Unauthorized;
        case StreamSource::Result::Failed:
        case StreamSource::Result::Ended:
            return playing ? StreamEnd::Ended : StreamEnd::Unreachable;
        }
        playing = true;
        since_frame.restart();
        ++_frames_read;
        if (_is_pause)
            continue;
        if (_asked_screenshot.exchange(false))
            emit generate_screenshot(source->frame());
        const auto [width, height] = box();
        const QSize size = picture_size(QSize(source->width(), source->height()), width, height);
        if (size.isEmpty())
            continue;
        QImage *reuse = &pictures[next_picture];
        for (QImage &spare : pictures)
            if (spare.isDetached()) {
                reuse = &spare;
                break;
            }
        next_picture = (next_picture + 1) % pictures.size();
        QImage fresh;
        QImage *picture = picture_to_draw(size, QImage::Format_RGB32, reuse, fresh);
        if (!picture)
            continue;
        // Straight from the decoder's planes: only the pixels the player shows are converted.
        source->draw(picture->bits(), std::size_t(picture->bytesPerLine()), size.width(), size.height());
        post_picture(*picture);
    }
    return StreamEnd::Stopped;
}
