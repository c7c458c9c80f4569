#include "camera_state/camera_health.h"

void CameraHealth::heard(qint64 now)
{
    _last_heard = now;
    _health = Health::Answering;
    _since.reset();
}

void CameraHealth::unanswered(qint64 sent_at)
{
    // Something that came back after the inquiry went out says the camera is there: the
    // inquiry itself was lost, or the camera does not know it.
    if (_last_heard && *_last_heard >= sent_at)
        return;
    if (_health != Health::NotAnswering)
        _since = sent_at;
    _health = Health::NotAnswering;
}

void CameraHealth::probed(qint64 now) { _last_probe = now; }

bool CameraHealth::wants_probe(qint64 now) const
{
    const bool quiet = !_last_heard || now - *_last_heard >= _quiet_ms;
    const bool asked_lately = _last_probe && now - *_last_probe < _quiet_ms;
    return quiet && !asked_lately;
}
