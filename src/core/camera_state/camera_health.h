#pragma once
// Whether one camera answers, from what it sends back and from the light inquiries sent to
// it when it has been quiet. Plain logic on a millisecond clock that the caller passes in,
// so that a test can run it on any clock.
//
//   Unknown       nothing asked of it has been settled yet
//   Answering     something came back since the last inquiry that went unanswered
//   NotAnswering  an inquiry went unanswered and nothing has come back since it was sent;
//                 since() is when that inquiry went out

#include <QtGlobal>

#include <optional>

enum class Health { Unknown, Answering, NotAnswering };

class CameraHealth {
public:
    // A camera that has sent nothing for quiet_ms is asked whether it is there, and asked
    // again no sooner than quiet_ms later. Some cameras' command buffers overflow under
    // constant polling, and 50 cameras asked every 5 s already make 10 datagrams a second.
    static constexpr int default_quiet_ms = 5000;

    explicit CameraHealth(int quiet_ms = default_quiet_ms) : _quiet_ms(quiet_ms) {}

    // Any reply from the camera.
    void heard(qint64 now);
    // An inquiry sent at `sent_at` was given up on.
    void unanswered(qint64 sent_at);
    // A light inquiry went out (or could not: the camera's address cannot be sent to).
    void probed(qint64 now);
    bool wants_probe(qint64 now) const;

    Health health() const { return _health; }
    std::optional<qint64> since() const { return _since; }

private:
    int _quiet_ms;
    Health _health = Health::Unknown;
    std::optional<qint64> _last_heard;
    std::optional<qint64> _last_probe;
    std::optional<qint64> _since;
};
