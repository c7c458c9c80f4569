#include "camera_state/state_monitor.h"

#include "visca/answers.h"
#include "visca/protocols.h"
#include "visca/visca.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

// Fills in what an inquiry's answer says. An error (the camera does not know the inquiry)
// or a reply of the wrong shape leaves what was known as it was.
void read_answer(CameraState &state, const QString &inquiry, const QByteArray &answer)
{
    using Reader = std::function<void(CameraState &, const QByteArray &)>;
    auto into = [](auto field, auto read) -> Reader {
        return [field, read](CameraState &s, const QByteArray &bytes) {
            if (const auto value = read(bytes))
                s.*field = value;
        };
    };
    // Made at the first answer: the vocabulary's texts are statics of another file.
    static const std::map<QString, Reader> readers = {
        {protocols::power_inquiry,
         [](CameraState &s, const QByteArray &bytes) {
             if (const auto power = answers::power(bytes))
                 s.standby = *power == answers::Power::Standby;
         }},
        {protocols::version_inquiry, into(&CameraState::version, answers::version)},
        {protocols::pan_position, into(&CameraState::pan_tilt, answers::pan_tilt_position)},
        {protocols::zoom_position_inquiry, into(&CameraState::zoom, answers::four_nibbles)},
        {protocols::focus_mode_inquiry, into(&CameraState::focus_mode, answers::focus_mode)},
        {protocols::focus_position_inquiry, into(&CameraState::focus_position, answers::four_nibbles)},
        {protocols::exposure_mode_inquiry, into(&CameraState::exposure, answers::exposure_mode)},
        {protocols::iris_inquiry, into(&CameraState::iris, answers::two_nibble_step)},
        {protocols::gain_inquiry, into(&CameraState::gain, answers::two_nibble_step)},
        {protocols::white_balance_inquiry, into(&CameraState::white_balance, answers::white_balance)},
    };
    const auto reader = readers.find(inquiry);
    if (reader != readers.end())
        reader->second(state, answer);
}

}  // namespace

StateMonitor::StateMonitor(Clients clients, QObject *parent) : StateMonitor(std::move(clients), Timing{}, parent) {}

StateMonitor::StateMonitor(Clients clients, Timing timing, QObject *parent)
    : QObject(parent), _clients(std::move(clients)), _timing(timing)
{
    _clock.start();
    // Each turn starts a full tick after the last one ended, so that a late turn never has
    // the next follow closer than a tick: two inquiries are always a tick apart. A precise
    // timer, since a coarse one may fire early.
    _tick.setTimerType(Qt::PreciseTimer);
    _tick.setSingleShot(true);
    _tick.setInterval(_timing.tick_ms);
    connect(&_tick, &QTimer::timeout, this, [this] {
        _on_tick();
        _tick.start();
    });
    _tick.start();
}

StateMonitor::~StateMonitor()
{
    for (auto &[camera, entry] : _entries)
        for (const QMetaObject::Connection &connection : entry.connections)
            disconnect(connection);
}

const CameraState *StateMonitor::state(int camera) const
{
    const auto found = _entries.find(camera);
    return found == _entries.end() || !found->second.client ? nullptr : &found->second.state;
}

StateMonitor::Entry *StateMonitor::_entry(int camera)
{
    _sync();
    const auto found = _entries.find(camera);
    return found == _entries.end() ? nullptr : &found->second;
}

void StateMonitor::ask_position(int camera)
{
    Entry *entry = _entry(camera);
    if (!entry)
        return;
    QStringList inquiries;
    // The model, once: it says whether the position can be shown in degrees.
    if (!entry->version_asked)
        inquiries << protocols::version_inquiry;
    entry->version_asked = true;
    inquiries << protocols::pan_position << protocols::zoom_position_inquiry;
    entry->not_before = _clock.elapsed() + _timing.settle_ms;
    ask(camera, inquiries);
}

void StateMonitor::ask(int camera, const QStringList &inquiries)
{
    Entry *entry = _entry(camera);
    if (!entry)
        return;
    for (const QString &inquiry : inquiries)
        if (!entry->wanted.contains(inquiry))
            entry->wanted << inquiry;
}

void StateMonitor::camera_changed(int camera)
{
    const auto found = _entries.find(camera);
    if (found == _entries.end())
        return;
    for (const QMetaObject::Connection &connection : found->second.connections)
        disconnect(connection);
    _entries.erase(found);
    emit changed(camera);
    _sync();
}

void StateMonitor::_sync()
{
    std::set<int> present;
    for (const auto &[camera, client] : _clients()) {
        present.insert(camera);
        Entry &entry = _entries.try_emplace(camera, _timing.quiet_ms).first->second;
        if (entry.client != client)
            _attach(camera, entry, client);
    }
    for (auto entry = _entries.begin(); entry != _entries.end();) {
        if (present.count(entry->first)) {
            ++entry;
            continue;
        }
        const int camera = entry->first;
        for (const QMetaObject::Connection &connection : entry->second.connections)
            disconnect(connection);
        entry = _entries.erase(entry);
        emit changed(camera);
    }
}

void StateMonitor::_attach(int camera, Entry &entry, ViscaClient *client)
{
    for (const QMetaObject::Connection &connection : entry.connections)
        disconnect(connection);
    // A new client (the camera edited) may reach another camera: nothing known carries over.
    entry = Entry(_timing.quiet_ms);
    entry.client = client;
    entry.connections = {
        connect(client, &ViscaClient::reply_heard, this, [this, camera] { _on_heard(camera); }),
        connect(client, &ViscaClient::inquiry_done, this,
                [this, camera](const QString &inquiry, const QByteArray &answer, bool answered) {
                    _on_answer(camera, inquiry, answer, answered);
                }),
        connect(client, &ViscaClient::travel_done, this, [this, camera] {
            ask_position(camera);
            // The head has arrived: nothing to wait for.
            if (Entry *arrived = _attached(camera))
                arrived->not_before = 0;
        }),
    };
}

void StateMonitor::_on_tick()
{
    _sync();
    const qint64 now = _clock.elapsed();
    // Cameras take turns from the one after the last served, so that one camera with much
    // to ask (a lens panel read) does not keep the others from their turn.
    std::vector<std::pair<const int, Entry> *> order;
    for (auto &pair : _entries)
        order.push_back(&pair);
    const auto after = std::find_if(order.begin(), order.end(),
                                    [this](const auto *pair) { return pair->first > _last_served; });
    std::rotate(order.begin(), after, order.end());

    // What was asked for goes before the light inquiries.
    for (auto *pair : order) {
        Entry &entry = pair->second;
        if (!entry.client || entry.wanted.isEmpty() || now < entry.not_before
            || (_moving && _moving(pair->first)) || entry.client->waiting())
            continue;
        if (_send(pair->first, entry, entry.wanted.takeFirst(), now))
            return;
    }
    for (auto *pair : order) {
        Entry &entry = pair->second;
        if (!entry.client || !entry.health.wants_probe(now) || entry.client->waiting())
            continue;
        if (_send(pair->first, entry, protocols::power_inquiry, now))
            return;
    }
}

bool StateMonitor::_send(int camera, Entry &entry, const QString &inquiry, qint64 now)
{
    _last_served = camera;
    // Any inquiry tells whether the camera is there: no light one is needed soon after.
    entry.health.probed(now);
    if (!entry.client->inquire(inquiry)) {
        // An address or port that cannot be sent to: nothing will ever come back.
        entry.wanted.clear();
        if (!entry.state.cannot_send) {
            entry.state.cannot_send = true;
            emit changed(camera);
        }
        return false;
    }
    entry.in_flight_sent = now;
    ++_sent;
    return true;
}

StateMonitor::Entry *StateMonitor::_attached(int camera)
{
    const auto found = _entries.find(camera);
    return found == _entries.end() ? nullptr : &found->second;
}

void StateMonitor::_on_heard(int camera)
{
    Entry *entry = _attached(camera);
    if (!entry)
        return;
    const Health before = entry->health.health();
    entry->health.heard(_clock.elapsed());
    if (before != Health::Answering)
        _note_health(camera, *entry);
}

void StateMonitor::_note_health(int camera, Entry &entry)
{
    entry.state.health = entry.health.health();
    if (const std::optional<qint64> since = entry.health.since())
        entry.state.silent_since = QDateTime::currentDateTime().addMSecs(*since - _clock.elapsed());
    else
        entry.state.silent_since = QDateTime();
    emit changed(camera);
}

void StateMonitor::_on_answer(int camera, const QString &inquiry, const QByteArray &answer, bool answered)
{
    Entry *entry = _attached(camera);
    if (!entry)
        return;
    if (!answered) {
        const Health before = entry->health.health();
        entry->health.unanswered(entry->in_flight_sent);
        if (entry->health.health() != before)
            _note_health(camera, *entry);
        return;
    }
    read_answer(entry->state, inquiry, answer);
    emit changed(camera);
}
