#pragma once
// Reads the game controllers on a thread of its own and hands what changed to the thread
// that made the reader (the GUI thread) through queued calls: a pad plugged in or out, and a
// pad's state whenever an axis or a button changed. A pad held still posts nothing.
//
// The thread loads the gamepad module (SDL) first, so neither the module's libraries nor
// SDL's start-up cost the window anything.

#include "gamepad/pad_backend.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

class PadReader : public QObject {
    Q_OBJECT
public:
    // A pad plugged in is read this often: one period plus the send is the delay from a
    // stick's move to the camera.
    static constexpr int poll_ms = 4;
    // With no pad plugged in only hot-plugging is watched for.
    static constexpr int idle_poll_ms = 50;

    explicit PadReader(QObject *parent = nullptr);
    ~PadReader() override;

    // Returns at once; started() or unavailable() follows. A second call does nothing.
    void start();

signals:
    void started();
    void unavailable(const QString &why);
    void pad_added(const PadInfo &info);
    void pad_removed(int instance_id);
    void pad_state(const PadState &state);

private:
    void run();
    // False when the reader is being destroyed.
    bool wait(int ms);

    std::thread _thread;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stop = false;
};
