#pragma once
// Keeps every camera's state (camera_state.h) up to date without ever making the window
// wait: it listens to what each client reads back (any reply says the camera is there;
// answers fill in position and lens values) and sends the state inquiries itself, at most
// one per tick for all cameras together, so that 50 cameras cost at most 10 datagrams a
// second. An inquiry goes to a camera only when it owes no answer (a command not yet
// completed, an inquiry not yet answered): more would only fill its command buffer.
//
// What goes out, first to last at each tick, camera by camera in turn:
//   - what was asked for: the position after a drive stopped, a home or a recall came to
//     its end, or the camera became active (and, once, the model, which tells the position's
//     scale); the lens and picture values while they are shown;
//   - the light inquiry (power) to a camera that has been quiet for 5 s, at most once every
//     5 s.

#include "camera_state/camera_health.h"
#include "camera_state/camera_state.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class ViscaClient;

class StateMonitor : public QObject {
    Q_OBJECT
public:
    // Every camera that has a client, with it. Asked at each tick: clients come and go as
    // cameras are added, edited and deleted.
    using Clients = std::function<std::vector<std::pair<int, ViscaClient *>>()>;
    // Whether a camera is being driven; its position is asked once it is at rest.
    using Moving = std::function<bool(int camera)>;

    struct Timing {
        int tick_ms = 100;
        int quiet_ms = CameraHealth::default_quiet_ms;
        // A camera told to stop still slows down for a moment.
        int settle_ms = 300;
    };

    explicit StateMonitor(Clients clients, QObject *parent = nullptr);
    StateMonitor(Clients clients, Timing timing, QObject *parent = nullptr);
    ~StateMonitor() override;

    void set_moving(Moving moving) { _moving = std::move(moving); }

    // None for a camera without a client.
    const CameraState *state(int camera) const;

    // Pan-tilt and zoom position, once the camera has settled.
    void ask_position(int camera);
    // Any state inquiries (protocols.h), in order; one already waiting is not asked twice.
    void ask(int camera, const QStringList &inquiries);
    // The camera's client was replaced or dropped: what was known of it is forgotten.
    void camera_changed(int camera);

    // Inquiries sent since the start, for the benchmarks.
    int sent() const { return _sent; }

signals:
    // Health, position or a lens value of the camera changed (or was read again).
    void changed(int camera);

private:
    struct Entry {
        explicit Entry(int quiet_ms) : health(quiet_ms) {}
        CameraHealth health;
        QPointer<ViscaClient> client;
        CameraState state;
        QStringList wanted;
        qint64 not_before = 0;
        qint64 in_flight_sent = 0;
        bool version_asked = false;
        std::vector<QMetaObject::Connection> connections;
    };

    void _sync();
    void _attach(int camera, Entry &entry, ViscaClient *client);
    void _on_tick();
    // False when nothing went out (the client cannot send).
    bool _send(int camera, Entry &entry, const QString &inquiry, qint64 now);
    void _on_heard(int camera);
    void _on_answer(int camera, const QString &inquiry, const QByteArray &answer, bool answered);
    void _note_health(int camera, Entry &entry);
    // With the client list looked at first, or as it stands (in a client's signal).
    Entry *_entry(int camera);
    Entry *_attached(int camera);

    Clients _clients;
    Moving _moving;
    Timing _timing;
    QElapsedTimer _clock;
    QTimer _tick;
    std::map<int, Entry> _entries;
    int _last_served = -1;
    int _sent = 0;
};
