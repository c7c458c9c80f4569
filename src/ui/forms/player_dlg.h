#pragma once
// One live video window per camera. It owns the stream worker that reads the camera's RTSP
// stream, keeps its place in the camera's record when it closes, makes its camera the
// active one when it takes the focus, and passes its keys on to the main window. A line over
// the picture says what the stream is doing; a stream that failed, or never came, is opened
// again after a pause that doubles each time, until it plays or the window closes. Only a
// refused password is not tried again.

#include "models.h"
#include "utils/video_thread.h"

#include <QElapsedTimer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <memory>

class QLabel;

class VideoPlayer : public QWidget {
    Q_OBJECT
public:
    VideoPlayer(const Camera &camera, Store &store, QWidget *parent = nullptr);
    ~VideoPlayer() override;

    void update_property();
    // Asks the worker for its next frame, at full size; it comes as generate_screenshot,
    // within screenshot_wait_ms or not at all.
    void take_screenshot();
    static constexpr int screenshot_wait_ms = 2000;
    // Whether the window shows the camera's live picture now: false while it connects,
    // counts down to the next try, or after a refused password.
    bool has_picture() const { return _playing; }
    // Opens the camera's stream anew, as the camera now is (an edited address, port, user
    // name or password), under its current name; the window stays where it is.
    void reopen(const Camera &camera);

    // Where a window with a stored record (store/state_records.h) opens: the stored point is the client area.
    // Only a Windows build (and the DEBUG setting) moves it, by the frame that platform
    // adds when the window is placed.
    static QRect restored_geometry(const QRect &stored, bool debug, const QString &system);
    // The pause before the n-th reopening in a row (n from 0): 1 s, 2 s, 4 s … at most 30 s.
    static int reconnect_delay_s(int attempt);
    // The status line's text for a stream that ended so.
    static QString end_text(VideoThread::StreamEnd reason);

    // The camera's position, or that it does not answer, in the picture's lower right
    // corner; hidden while there is neither.
    void show_camera_state(const QString &position, const QString &problem);

    Camera cam;
    QLabel *display = nullptr;
    // Over the picture, hidden while pictures come.
    QLabel *status_line = nullptr;
    // The camera's own state, whatever the stream does.
    QLabel *state_line = nullptr;

signals:
    void generate_screenshot(int camera_id, Frame frame);
    void player_activate(int camera_id);
    void player_close(int camera_id);
    void player_key_press(QKeyEvent *event);
    void player_key_release(QKeyEvent *event);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void _ask_password_and_open();
    void _start_stream(const QString &password);
    void _open_stream();
    // Stops the worker, if any, and lets it go; nothing it still sends is looked at.
    void _retire_worker();
    void _show_status(const QString &text);
    void _place_status();
    void _place_state_line();
    // The label paints over what lies under it alone while its picture covers it whole.
    void _paint_only_the_picture();
    void on_picture(const QImage &picture);
    void on_screenshot(const Frame &frame);
    void on_stream_ended(VideoThread::StreamEnd reason);
    void on_retry_tick();

    Store &_store;
    // None until the camera's password has arrived, and between a failure and the reopening.
    std::unique_ptr<VideoThread> _thread;
    QString _password;
    bool _closed = false;
    // Counts the workers let go of (a stream that ended, the camera edited): what an earlier
    // worker, or a password request of an earlier stream, answers is dropped.
    int _generation = 0;
    bool _playing = false;
    QElapsedTimer _screenshot_asked;
    int _attempt = 0;
    int _retry_left_s = 0;
    QString _end_text;
    QTimer _retry_timer;
};
