#include "forms/player_dlg.h"

#include "forms/camera_items.h"

#include "forms/screen_fit.h"
#include "forms/store_guard.h"
#include "settings.h"
#include "store/state_records.h"
#include "video/stream_source.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace {
const QRect first_geometry(40, 10, 640, 480);
}  // namespace

VideoPlayer::VideoPlayer(const Camera &camera, Store &store, QWidget *parent)
    : QWidget(parent), cam(camera), _store(store)
{
    // generate_screenshot carries a Frame: queued connections and spies on it need the type
    // registered from the start, not only once the worker exists.
    qRegisterMetaType<Frame>("Frame");
    setWindowTitle(shown_name(cam.name));
    QIcon icon;
    icon.addPixmap(QPixmap(":/img/i18.svg"), QIcon::Normal, QIcon::Off);
    setWindowIcon(icon);
    setFocusPolicy(Qt::StrongFocus);

    // A record with no area (another writer's, or a window shrunk to nothing) restores
    // nothing: the player opens at the first place.
    const auto stored = state_records::parse_player_state(cam.player_settings);
    const bool usable = stored && stored->width() > 0 && stored->height() > 0;
    setGeometry(fit_on_screen(usable ? restored_geometry(*stored, settings::DEBUG, settings::SYSTEM)
                                     : first_geometry));

    display = new QLabel(this);
    display->setGeometry(0, 0, width(), height());
    display->setScaledContents(true);
    display->setPixmap(QPixmap(":/logo/TARNWICK_logo_tagline (R)(TM).png"));

    // From here on the label draws the logo and every picture at its own size.
    display->setScaledContents(false);

    status_line = new QLabel(this);
    status_line->setObjectName(QStringLiteral("status_line"));
    status_line->setAlignment(Qt::AlignCenter);
    status_line->setWordWrap(true);
    status_line->setStyleSheet(
        QStringLiteral("QLabel { color: white; background: rgba(0, 0, 0, 160); padding: 6px; font-weight: bold; }"));
    status_line->hide();

    state_line = new QLabel(this);
    state_line->setObjectName(QStringLiteral("state_line"));
    state_line->setStyleSheet(
        QStringLiteral("QLabel { color: white; background: rgba(0, 0, 0, 140); padding: 2px 6px; }"));
    state_line->hide();

    _retry_timer.setInterval(1000);
    connect(&_retry_timer, &QTimer::timeout, this, &VideoPlayer::on_retry_tick);

    _ask_password_and_open();
}

void VideoPlayer::_ask_password_and_open()
{
    // The stream starts once the password has come from the credential store; the window
    // shows its logo meanwhile. An answer to an earlier request (the camera edited since)
    // starts nothing.
    const int generation = _generation;
    const bool asked = store_guarded(this, [&] {
        _store.camera_password(cam.id, this, [this, generation](const QString &password) {
            if (generation == _generation)
                _start_stream(password);
        });
    });
    if (!asked)
        _start_stream(QString());
}

void VideoPlayer::_start_stream(const QString &password)
{
    // A player closed while its password was on the way starts nothing.
    if (_closed || _thread)
        return;
    _password = password;
    _open_stream();
}

void VideoPlayer::_open_stream()
{
    _show_status(tr("Connecting\u2026"));
    _thread = std::make_unique<VideoThread>(rtsp_location(cam.ip_address, cam.rtsp_port), cam.user_name,
                                            _password, 1200, 600);
    // What a worker sends after the camera was edited belongs to the old stream.
    const int generation = _generation;
    connect(_thread.get(), &VideoThread::draw, this, [this, generation](const QImage &picture) {
        if (generation == _generation)
            on_picture(picture);
    });
    connect(_thread.get(), &VideoThread::stream_ended, this, [this, generation](VideoThread::StreamEnd reason) {
        if (generation == _generation)
            on_stream_ended(reason);
    });
    connect(_thread.get(), &VideoThread::generate_screenshot, this, [this, generation](const Frame &frame) {
        if (generation == _generation)
            on_screenshot(frame);
    });
    // Resize events before this point found no worker: give it the window's size now.
    _thread->screen_resize(width(), height());
    _thread->start();
    _thread->pause(false);
}

void VideoPlayer::_retire_worker()
{
    ++_generation;
    _playing = false;
    _screenshot_asked.invalidate();
    if (!_thread)
        return;
    VideoThread *worker = _thread.release();
    worker->stop();
    // It goes once its thread has finished, at the latest with this window: its last
    // picture may still be on its way.
    worker->setParent(this);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    if (worker->isFinished())
        worker->deleteLater();
}

void VideoPlayer::reopen(const Camera &camera)
{
    if (_closed)
        return;
    _retire_worker();
    _retry_timer.stop();
    _attempt = 0;
    cam = camera;
    setWindowTitle(shown_name(cam.name));
    _show_status(tr("Connecting\u2026"));
    _ask_password_and_open();
}

void VideoPlayer::_show_status(const QString &text)
{
    status_line->setText(text);
    _place_status();
    status_line->show();
    status_line->raise();
}

void VideoPlayer::_place_status()
{
    // Across the middle, as many lines high as the text takes at the window's width.
    const int h = status_line->heightForWidth(width());
    status_line->setGeometry(0, (height() - h) / 2, width(), h);
}

void VideoPlayer::show_camera_state(const QString &position, const QString &problem)
{
    if (position.isEmpty() && problem.isEmpty()) {
        state_line->hide();
        return;
    }
    // A camera that does not answer may point anywhere by now: its last position is kept
    // out of sight until it answers again.
    state_line->setText(problem.isEmpty() ? position : problem);
    state_line->setStyleSheet(problem.isEmpty()
        ? QStringLiteral("QLabel { color: white; background: rgba(0, 0, 0, 140); padding: 2px 6px; }")
        : QStringLiteral("QLabel { color: white; background: rgba(160, 20, 20, 190); padding: 2px 6px; }"));
    _place_state_line();
    state_line->show();
    state_line->raise();
}

void VideoPlayer::_place_state_line()
{
    // In the lower right corner: cameras write their own text at the lower left.
    state_line->adjustSize();
    state_line->move(width() - state_line->width(), height() - state_line->height());
}

void VideoPlayer::_paint_only_the_picture()
{
    // A picture that covers the whole window hides the window's background: filling it first
    // wrote 8 MB (full HD) for every picture, as much as drawing the picture itself. Where
    // the picture leaves bars (a window of other proportions, the logo, a picture of the
    // size before a resize), the background is filled as before.
    const QPixmap shown = display->pixmap(Qt::ReturnByValue);
    display->setAttribute(Qt::WA_OpaquePaintEvent, !shown.isNull() && shown.size() == display->size());
}

void VideoPlayer::on_picture(const QImage &picture)
{
    // The pixmap shares the picture's pixels (32 bits a pixel, as the X server's are): no copy
    // and no conversion here. The last one goes first, so that the worker may draw into its
    // picture again, rather than into a fresh 8 MB (full HD) that the system faults in anew.
    display->clear();
    display->setPixmap(QPixmap::fromImage(picture));
    _paint_only_the_picture();
    _playing = true;
    _attempt = 0;
    status_line->hide();
}

void VideoPlayer::on_screenshot(const Frame &frame)
{
    // A frame that comes long after the request (a stream that stalled and came back) is
    // not what the operator asked for: the preset dialog would open by itself over live work.
    if (!_screenshot_asked.isValid() || _screenshot_asked.hasExpired(screenshot_wait_ms))
        return;
    _screenshot_asked.invalidate();
    emit generate_screenshot(cam.id, frame);
}

void VideoPlayer::on_stream_ended(VideoThread::StreamEnd reason)
{
    if (_closed || reason == VideoThread::StreamEnd::Stopped)
        return;
    // The worker emitted its last signal; its thread ends right after it.
    _retire_worker();
    _end_text = end_text(reason);
    // A camera that is not up yet comes back as one that went away does: cameras boot
    // slower than computers. Retrying a refused password only fills the camera's log with
    // failed logins, and a video module that cannot be used stays so until the next start.
    if (reason == VideoThread::StreamEnd::Unauthorized || reason == VideoThread::StreamEnd::NoVideo) {
        _show_status(_end_text);
        return;
    }
    _retry_left_s = reconnect_delay_s(_attempt++);
    _show_status(_end_text + QLatin1Char('\n') + tr("Reconnecting in %1 s").arg(_retry_left_s));
    _retry_timer.start();
}

void VideoPlayer::on_retry_tick()
{
    if (_closed) {
        _retry_timer.stop();
        return;
    }
    if (--_retry_left_s > 0) {
        _show_status(_end_text + QLatin1Char('\n') + tr("Reconnecting in %1 s").arg(_retry_left_s));
        return;
    }
    _retry_timer.stop();
    _open_stream();
}

int VideoPlayer::reconnect_delay_s(int attempt)
{
    return attempt >= 5 ? 30 : std::min(30, 1 << attempt);
}

QString VideoPlayer::end_text(VideoThread::StreamEnd reason)
{
    switch (reason) {
    case VideoThread::StreamEnd::Unauthorized: return tr("Wrong user name or password");
    case VideoThread::StreamEnd::Unreachable: return tr("Camera not reachable");
    case VideoThread::StreamEnd::Ended: return tr("Stream ended");
    case VideoThread::StreamEnd::NoVideo:
        return tr("No video: %1").arg(QString::fromStdString(StreamSource::unavailable()));
    case VideoThread::StreamEnd::Stopped: break;
    }
    return QString();
}

VideoPlayer::~VideoPlayer()
{
    // The worker must not be destroyed while its thread runs; it sees the stop within one
    // poll, so this wait is short.
    if (_thread) {
        _thread->stop();
        _thread->wait();
    }
}

void VideoPlayer::update_property()
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

void VideoPlayer::take_screenshot()
{
    if (!_thread)
        return;
    _screenshot_asked.start();
    _thread->take_screenshot();
}

QRect VideoPlayer::restored_geometry(const QRect &stored, bool debug, const QString &system)
{
    if (debug)
        return QRect(stored.x() - 1, stored.y() - 31, stored.width(), stored.height());
    if (system == "win")
        return QRect(stored.x() - 4, stored.y() - 27, stored.width(), stored.height());
    // X11 and Wayland give back the client area exactly where it was set: any shift here
    // would make the window creep by that much at every opening.
    return stored;
}

void VideoPlayer::keyPressEvent(QKeyEvent *event)
{
    emit player_key_press(event);
}

void VideoPlayer::keyReleaseEvent(QKeyEvent *event)
{
    emit player_key_release(event);
}

void VideoPlayer::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    emit player_activate(cam.id);
}

void VideoPlayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    display->resize(width(), height());
    _paint_only_the_picture();
    if (status_line->isVisible())
        _place_status();
    _place_state_line();
    if (_thread)
        _thread->screen_resize(width(), height());
}

void VideoPlayer::closeEvent(QCloseEvent *event)
{
    _closed = true;
    _retry_timer.stop();
    if (_thread)
        _thread->stop();
    store_guarded(
        this,
        [&] {
            CameraChanges changes;
            changes.player_settings = state_records::player_state_record(geometry());
            _store.update_camera(cam.id, changes);
        },
        tr("the place of the video window of %1 was not saved").arg(shown_name(cam.name)));
    emit player_close(cam.id);
    event->accept();

    // A closed player is never shown again; it goes once its worker has finished. Connected
    // before the check, so a worker that finishes in between still deletes it (a second
    // deleteLater is harmless).
    if (_thread)
        connect(_thread.get(), &QThread::finished, this, &QObject::deleteLater);
    if (!_thread || _thread->isFinished())
        deleteLater();
}
