#include "motion/held_keys.h"

#include <algorithm>

namespace {
// -1, 0, +1 on each axis; {0, 0} for a key that does not drive.
struct Way {
    int pan = 0;
    int tilt = 0;
};

Way way_of(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_A: return {-1, 0};
    case Qt::Key_Right:
    case Qt::Key_D: return {1, 0};
    case Qt::Key_Up:
    case Qt::Key_W: return {0, 1};
    case Qt::Key_Down:
    case Qt::Key_S: return {0, -1};
    default: return {};
    }
}
}  // namespace

HeldKeys::HeldKeys(QObject *parent) : QObject(parent)
{
    _clock.start();
    _grace.setSingleShot(true);
    connect(&_grace, &QTimer::timeout, this, &HeldKeys::_on_grace_end);
}

bool HeldKeys::is_motion_key(int key)
{
    const Way way = way_of(key);
    return way.pan != 0 || way.tilt != 0;
}

void HeldKeys::press(int key, bool auto_repeat, bool may_start)
{
    // Releases settled by this press take effect first: a key let go and another pressed
    // is a stop and a new drive, not a turn.
    Aim before = aim();
    _settle_releases(key);
    _emit_if_changed(before);
    before = aim();
    auto held = _held.find(key);
    if (held != _held.end()) {
        // Its own repeat: a release waiting for it was not one.
        held->second.release_due = -1;
    } else if (is_motion_key(key) && may_start && !auto_repeat) {
        // A flagged repeat of a key not held was pressed before this program saw it.
        _held[key] = Key{true, ++_presses, -1};
    }
    _arm();
    _emit_if_changed(before);
}

void HeldKeys::release(int key, bool auto_repeat)
{
    auto held = _held.find(key);
    if (auto_repeat || held == _held.end())
        return;
    held->second.release_due = _clock.elapsed() + release_grace_ms;
    _arm();
}

void HeldKeys::make_stale()
{
    const Aim before = aim();
    for (auto &[key, state] : _held)
        state.live = false;
    _emit_if_changed(before);
}

void HeldKeys::forget_stale()
{
    for (auto it = _held.begin(); it != _held.end();)
        it = it->second.live ? std::next(it) : _held.erase(it);
    _arm();
}

HeldKeys::Aim HeldKeys::aim() const
{
    Aim aim;
    bool left = false, right = false, up = false, down = false;
    quint64 newest = 0;
    for (const auto &[key, state] : _held) {
        if (!state.live)
            continue;
        const Way way = way_of(key);
        left |= way.pan < 0;
        right |= way.pan > 0;
        up |= way.tilt > 0;
        down |= way.tilt < 0;
        if (state.pressed > newest) {
            newest = state.pressed;
            aim.last_key = key;
        }
    }
    // Opposite keys held together cancel out.
    aim.pan = int(right) - int(left);
    aim.tilt = int(up) - int(down);
    return aim;
}

void HeldKeys::_settle_releases(int except_key)
{
    for (auto it = _held.begin(); it != _held.end();)
        it = (it->first != except_key && it->second.release_due >= 0) ? _held.erase(it) : std::next(it);
}

void HeldKeys::_on_grace_end()
{
    const Aim before = aim();
    const qint64 now = _clock.elapsed();
    for (auto it = _held.begin(); it != _held.end();)
        it = (it->second.release_due >= 0 && it->second.release_due <= now) ? _held.erase(it) : std::next(it);
    _arm();
    _emit_if_changed(before);
}

void HeldKeys::_arm()
{
    qint64 next = -1;
    for (const auto &[key, state] : _held)
        if (state.release_due >= 0 && (next < 0 || state.release_due < next))
            next = state.release_due;
    if (next < 0) {
        _grace.stop();
        return;
    }
    _grace.start(int(std::max<qint64>(0, next - _clock.elapsed())));
}

void HeldKeys::_emit_if_changed(const Aim &before)
{
    const Aim now = aim();
    if (now != before)
        emit changed(now);
}
