#pragma once
// One live video window per camera. It owns the stream worker that reads the camera's RTSP
// stream, keeps its place in the camera's record when it closes, makes its camera the
// active one when it takes the focus, and passes its keys on to the main window.

#include "models.h"
#include "utils/video_thread.h"

#include <QRect>
#include <QWidget>

#include <memory>

class QLabel;

class VideoPlayer : public QWidget {
    Q_OBJECT
public:
    VideoPlayer(const Camera &camera, Store &store, QWidget *parent = nullptr);
    ~VideoPlayer() override;

    void update_property();
    void take_screenshot();

    // Where a window with a stored record (utils/state_records.h) opens: the stored point is the client area.
    // Only a Windows build (and the DEBUG setting) moves it, by the frame that platform
    // adds when the window is placed.
    static QRect restored_geometry(const QRect &stored, bool debug, const QString &system);

    Camera cam;
    QLabel *display = nullptr;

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
    void _start_stream(const QString &password);

    Store &_store;
    // None until the camera's password has arrived.
    std::unique_ptr<VideoThread> _thread;
    bool _closed = false;
    bool _screenshot_wanted = false;
};
