#pragma once
// The arrow keys and W A S D as the operator holds them. Held keys combine: Right and Up
// held together aim up-right, and letting go of Up aims right again.
//
// X11 repeats a held key as release/press pairs, and Qt flags them as repeats only when
// the press is already queued, so on a busy machine most come unflagged. A release
// therefore counts only when no press of the same key follows within a short grace; a
// press of another key in between settles it at once, since the server repeats only the
// last key pressed.
//
// A key can also go stale: held when its drive was taken away (another camera made
// active, the keyboard lost). It aims nowhere, and its repeats start nothing, until it has
// been let go.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <map>

class HeldKeys : public QObject {
    Q_OBJECT
public:
    // X11's repeat comes every 40 ms at 25 per second; its pairs come back to back.
    static constexpr int release_grace_ms = 40;

    // Where the live keys aim: pan -1 left, +1 right; tilt +1 up, -1 down; and the last
    // of them pressed (0 when none is held).
    struct Aim {
        int pan = 0;
        int tilt = 0;
        int last_key = 0;
        bool operator==(const Aim &o) const { return pan == o.pan && tilt == o.tilt && last_key == o.last_key; }
        bool operator!=(const Aim &o) const { return !(*this == o); }
    };

    explicit HeldKeys(QObject *parent = nullptr);

    static bool is_motion_key(int key);

    // A press of any key (others settle pending releases). `may_start`: a key not held yet
    // becomes live; false for a press seen outside the controller's windows, which only
    // shows that a held key is still held.
    void press(int key, bool auto_repeat, bool may_start = true);
    void release(int key, bool auto_repeat);
    // Every key held now goes stale.
    void make_stale();
    // Stale keys whose release was never seen (it went to another program) are forgotten.
    void forget_stale();

    Aim aim() const;
    // A release is waiting to see whether it was a repeat.
    bool releasing() const { return _grace.isActive(); }

signals:
    void changed(HeldKeys::Aim aim);

private:
    struct Key {
        bool live = true;
        quint64 pressed = 0;
        qint64 release_due = -1;  // ms on _clock; -1 while no release is pending
    };

    void _settle_releases(int except_key);
    void _on_grace_end();
    void _arm();
    void _emit_if_changed(const Aim &before);

    std::map<int, Key> _held;
    quint64 _presses = 0;
    QElapsedTimer _clock;
    QTimer _grace;
};
