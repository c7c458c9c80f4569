#include "forms/player_dlg.h"

#include "forms/camera_items.h"

#include "forms/screen_fit.h"
#include "forms/store_guard.h"
#include "settings.h"
#include "utils/state_records.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>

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

    // The stream starts once the password has come from the credential store; the window
    // shows its logo meanwhile.
    const bool asked = store_guarded(this, [&] {
        _store.camera_password(cam.id, this, [this](const QString &password) { _start_stream(password); });
    });
    if (!asked)
        _start_stream(QString());
}

void VideoPlayer::_start_stream(const QString &password)
{
    // A player closed while its password was on the way starts nothing.
    if (_closed || _thread)
        return;
    const QString url = rtsp_url(cam.user_name, password, cam.ip_address, cam.rtsp_port);
    _thread = std::make_unique<VideoThread>(url, 1200, 600);
    connect(_thread.get(), &VideoThread::draw, this,
            [this](const QImage &picture) { display->setPixmap(QPixmap::fromImage(picture)); });
    connect(_thread.get(), &VideoThread::generate_screenshot, this,
            [this](const Frame &frame) { emit generate_screenshot(cam.id, frame); });
    // Resize events before this point found no worker: give it the window's size now.
    _thread->screen_resize(width(), height());
    if (_screenshot_wanted)
        _thread->take_screenshot();
    _thread->start();
    _thread->pause(false);
}

VideoPlayer::~VideoPlayer()
{
    // The worker must not be destroyed while its thread runs; the capture's time-outs
    // bound this wait.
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
    // Asked for before the password came: the worker takes it when it starts.
    if (_thread)
        _thread->take_screenshot();
    else
        _screenshot_wanted = true;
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
    if (_thread)
        _thread->screen_resize(width(), height());
}

void VideoPlayer::closeEvent(QCloseEvent *event)
{
    _closed = true;
    if (_thread)
        _thread->stop();
    store_guarded(this, [&] {
        CameraChanges changes;
        changes.player_settings = state_records::player_state_record(geometry());
        _store.update_camera(cam.id, changes);
    });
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
