/*
 * Plays a camera on UDP: a background thread polls a socket bound to an ephemeral port, together
 * with an eventfd used only to stop it. Each datagram it receives is recorded under _mutex,
 * waiters are woken, and answer() picks replies from the settings the test thread sets under that
 * same mutex. Replies can be wrapped in a header carrying the request's sequence number, and
 * either sent at once or queued with a due time that sets the loop's poll timeout. The test thread
 * reads copies of the records and can wait for counts while pumping the Qt event loop.
 */
#include "support/fake_camera.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray preset_speed_inquiry = QByteArray::fromHex("81090100ff");
const QByteArray acknowledgement = QByteArray::fromHex("9041ff");
const QByteArray completion = QByteArray::fromHex("9051ff");

// Port goes into network order; any text inet_pton rejects gives nullopt, which both the
// constructor and send_to treat as failure.
std::optional<sockaddr_in> ipv4(const QString &ip, quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, ip.toLatin1().constData(), &address.sin_addr) != 1)
        return std::nullopt;
    return address;
}

}  // namespace

// A command has a header of at least eight bytes that starts 0x01 0x00.
bool FakeCamera::Datagram::is_command() const
{
    return bytes.size() >= 8 && bytes[0] == 0x01 && bytes[1] == 0x00;
}

// Same header length as a command, but it starts 0x01 0x10.
bool FakeCamera::Datagram::is_inquiry() const
{
    return bytes.size() >= 8 && bytes[0] == 0x01 && bytes[1] == 0x10;
}

// Bytes 4 to 7 are read big-endian, so 00 00 01 02 gives 258; datagrams without either header give
// 0, and the numbering checks skip those.
quint32 FakeCamera::Datagram::sequence_number() const
{
    if (!is_command() && !is_inquiry())
        return 0;
    quint32 number = 0;
    for (int i = 4; i < 8; ++i)
        number = (number << 8) | static_cast<quint8>(bytes[i]);
    return number;
}

// Only commands and inquiries lose their eight-byte header; any other datagram comes back whole.
QByteArray FakeCamera::Datagram::payload() const
{
    return is_command() || is_inquiry() ? bytes.mid(8) : bytes;
}

// Binding to port 0 lets the kernel pick a free one, read back by getsockname; if any setup step
// fails, the constructor returns with the port unset and no thread started.
FakeCamera::FakeCamera(const QString &address) : _address(address)
{
    const std::optional<sockaddr_in> bind_to = ipv4(address, 0);
    _socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    _wake = ::eventfd(0, EFD_CLOEXEC);
    if (!bind_to || _socket < 0 || _wake < 0
        || ::bind(_socket, reinterpret_cast<const sockaddr *>(&*bind_to), sizeof *bind_to) != 0)
        return;
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    ::getsockname(_socket, reinterpret_cast<sockaddr *>(&bound), &size);
    _port = ntohs(bound.sin_port);
    // The thread is started last, since run() uses the socket, the eventfd and the port.
    _thread = std::thread([this] { run(); });
}

// Writing 1 to the eventfd wakes poll() on watched[1], so run() returns; the descriptors are
// closed only after the join, so the thread never polls a closed one.
FakeCamera::~FakeCamera()
{
    if (_thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(_wake, &one, sizeof one);
        _thread.join();
    }
    if (_socket >= 0)
        ::close(_socket);
    if (_wake >= 0)
        ::close(_wake);
}

void FakeCamera::set_inquiry_reply(const QList<QByteArray> &datagrams)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _inquiry_reply = datagrams;
}

void FakeCamera::set_inquiry_reply(const QByteArray &datagram)
{
    set_inquiry_reply(QList<QByteArray>{datagram});
}

void FakeCamera::set_acknowledge_commands(bool on)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _acknowledge = on;
}

void FakeCamera::set_wrap_replies(bool on)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _wrap = on;
}

void FakeCamera::set_answers(const QMap<QByteArray, QByteArray> &answers)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _answers = answers;
}

QMap<QByteArray, QByteArray> FakeCamera::plain_answers()
{
    return {{QByteArray::fromHex("81090400ff"), QByteArray::fromHex("905002ff")},
            {QByteArray::fromHex("81090002ff"), QByteArray::fromHex("9050 0020 0000 0100 02ff")},
            {QByteArray::fromHex("81090612ff"), QByteArray::fromHex("905000000000000000 00ff")},
            {QByteArray::fromHex("81090447ff"), QByteArray::fromHex("905000000000ff")}};
}

void FakeCamera::set_reply_delay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _delay = delay;
}

// Builds an eight-byte header: 0x01 0x11, the reply length in two big-endian bytes, then the
// sequence number in four. A 3-byte reply to number 5 becomes 01 11 00 03 00 00 00 05 followed by
// the reply.
QByteArray FakeCamera::wrap(const QByteArray &reply, quint32 sequence_number)
{
    QByteArray bytes;
    bytes.append(char(0x01)).append(char(0x11));
    bytes.append(char((reply.size() >> 8) & 0xFF)).append(char(reply.size() & 0xFF));
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((sequence_number >> shift) & 0xFF));
    return bytes + reply;
}

void FakeCamera::set_on_datagram(std::function<void(const Datagram &)> hook)
{
    // Waits out a hook that is running, so what the old one touched may go away on return.
    std::lock_guard<std::mutex> running(_hook_running);
    // Locks in the same order as answer(), _hook_running before _mutex, so the two cannot
    // deadlock.
    std::lock_guard<std::mutex> lock(_mutex);
    _on_datagram = std::move(hook);
}

// Sends from the camera's own bound socket, so the receiver sees the camera's port as the source;
// a partial send counts as failure.
bool FakeCamera::send_to(const QByteArray &bytes, const QString &ip, quint16 port)
{
    const std::optional<sockaddr_in> to = ipv4(ip, port);
    if (!to || _socket < 0)
        return false;
    const ssize_t sent = ::sendto(_socket, bytes.constData(), bytes.size(), 0,
                                  reinterpret_cast<const sockaddr *>(&*to), sizeof *to);
    return sent == bytes.size();
}

bool FakeCamera::reply_to(const Datagram &to, const QByteArray &bytes)
{
    return send_to(bytes, to.sender_ip, to.sender_port);
}

bool FakeCamera::wait_for(int count, int timeout_ms) { return wait_until(_received, count, timeout_ms); }

bool FakeCamera::wait_for_inquiries(int count, int timeout_ms) { return wait_until(_inquiries, count, timeout_ms); }

// `record` is a member guarded by _mutex, so its size is read only with the lock held. The lock is
// dropped around processEvents so that event-loop work calling back into this camera cannot
// deadlock, and each 5 ms slice brings the deadline check round again.
bool FakeCamera::wait_until(const QList<Datagram> &record, int count, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> lock(_mutex);
    while (record.size() < count) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Short slices, so that sends the event loop makes (timers, queued signals) happen.
        if (QCoreApplication::instance()) {
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            lock.lock();
        }
        _arrived.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
}

// Returns once count() has stayed the same for quiet_ms; every new datagram restarts the period.
// Only _received is counted, so inquiries never delay the return.
void FakeCamera::settle(int quiet_ms)
{
    int seen = count();
    auto quiet_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - quiet_since < std::chrono::milliseconds(quiet_ms)) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int now = count();
        if (now != seen) {
            seen = now;
            quiet_since = std::chrono::steady_clock::now();
        }
    }
}

QList<FakeCamera::Datagram> FakeCamera::received() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _received;
}

QList<QByteArray> FakeCamera::payloads() const
{
    QList<QByteArray> result;
    for (const Datagram &datagram : received())
        result.append(datagram.payload());
    return result;
}

// Looks at payloads, so wrapped and bare datagrams both count; inquiries are already absent from
// _received.
QList<QByteArray> FakeCamera::commands() const
{
    QList<QByteArray> result;
    for (const QByteArray &payload : payloads())
        if (payload.size() > 1 && payload.at(1) == 0x01)
            result.append(payload);
    return result;
}

int FakeCamera::count() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _received.size();
}

QList<FakeCamera::Datagram> FakeCamera::inquiries() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _inquiries;
}

QList<FakeCamera::Datagram> FakeCamera::everything() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _everything;
}

// Takes the last datagram equal to the reset bytes; every command or inquiry after it must be
// numbered 1, 2, 3 in turn. A run of 1, 2, 4 fails at 4, and no reset at all gives false.
bool FakeCamera::numbered_from_reset() const
{
    const QList<Datagram> all = everything();
    const QByteArray reset = QByteArray::fromHex("020000010000000101");
    int from = -1;
    for (int i = 0; i < all.size(); ++i)
        if (all[i].bytes == reset)
            from = i;
    if (from < 0)
        return false;
    quint32 expected = 1;
    for (int i = from + 1; i < all.size(); ++i)
        if ((all[i].is_command() || all[i].is_inquiry()) && all[i].sequence_number() != expected++)
            return false;
    return true;
}

// The first numbered datagram sets the start; an empty record gives true.
bool FakeCamera::numbered_consecutively() const
{
    std::optional<quint32> last;
    for (const Datagram &datagram : everything()) {
        if (!datagram.is_command() && !datagram.is_inquiry())
            continue;
        if (last && datagram.sequence_number() != *last + 1)
            return false;
        last = datagram.sequence_number();
    }
    return true;
}

// Replies still pending and the reply settings are kept.
void FakeCamera::clear()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _received.clear();
    _inquiries.clear();
    _everything.clear();
}

void FakeCamera::run()
{
    // Larger than any datagram the client sends, so that what it sent arrives whole.
    QByteArray buffer(65536, '\0');
    // Slot 0 is the camera socket and slot 1 is the wake eventfd; run() reads their revents by
    // these positions.
    pollfd watched[2] = {{_socket, POLLIN, 0}, {_wake, POLLIN, 0}};
    for (;;) {
        int timeout_ms = -1;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (!_pending.isEmpty()) {
                const auto left = _pending.first().due - std::chrono::steady_clock::now();
                // Rounded up so poll does not wake just before the reply is due; clamped at 0 so
                // an overdue reply is sent at once. With nothing pending the wait is unbounded.
                timeout_ms = std::max<int>(
                    0, int(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
            }
        }
        const int ready = ::poll(watched, 2, timeout_ms);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // A wake stops the loop even if datagrams are still waiting.
        if (watched[1].revents != 0)
            return;
        // Runs on every wake, both timeouts and arrivals, so due replies go out while datagrams
        // keep coming.
        send_due();
        if (ready == 0)
            continue;
        sockaddr_in sender{};
        socklen_t size = sizeof sender;
        const ssize_t n = ::recvfrom(_socket, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr *>(&sender), &size);
        // MSG_DONTWAIT keeps a spurious readiness from blocking the thread where the eventfd could
        // no longer stop it.
        if (n < 0)
            continue;
        Datagram datagram;
        datagram.arrived = std::chrono::steady_clock::now();
        datagram.bytes = buffer.left(static_cast<int>(n));
        char ip[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &sender.sin_addr, ip, sizeof ip);
        datagram.sender_ip = QString::fromLatin1(ip);
        datagram.sender_port = ntohs(sender.sin_port);
        {
            std::lock_guard<std::mutex> lock(_mutex);
            (datagram.is_inquiry() ? _inquiries : _received).append(datagram);
            _everything.append(datagram);
        }
        // Notified after the lock is released, so woken waiters can take it at once.
        _arrived.notify_all();
        answer(datagram);
    }
}

void FakeCamera::answer(const Datagram &datagram)
{
    // The lock is taken before reading the hook, so set_on_datagram cannot swap the hook out while
    // it runs.
    std::unique_lock<std::mutex> running(_hook_running);
    std::function<void(const Datagram &)> hook;
    QList<QByteArray> replies;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        hook = _on_datagram;
        // Precedence: the exact preset speed inquiry first, then any command when acknowledging,
        // then an inquiry whose payload is in _answers; anything else gets no reply.
        if (datagram.bytes == preset_speed_inquiry)
            replies = _inquiry_reply;
        else if (_acknowledge && datagram.is_command())
            replies = {acknowledgement, completion};
        else if (datagram.is_inquiry() && _answers.contains(datagram.payload()))
            replies = {_answers.value(datagram.payload())};
        if (_wrap)
            for (QByteArray &reply : replies)
                reply = wrap(reply, datagram.sequence_number());
    }
    // The hook runs outside _mutex, so it may call the setters or reply_to. The replies are
    // already chosen, but the delay is read afterwards, so a hook that changes the delay affects
    // this datagram.
    if (hook)
        hook(datagram);
    running.unlock();
    std::chrono::milliseconds delay;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        delay = _delay;
        // The due time counts from arrival, not from now, so time spent in the hook does not
        // lengthen the delay.
        if (delay.count() > 0) {
            for (const QByteArray &reply : replies)
                _pending.append({datagram.arrived + delay, datagram, reply});
            return;
        }
    }
    for (const QByteArray &reply : replies)
        reply_to(datagram, reply);
}

// Entries are taken from the front until the first one not yet due. Sending happens outside the
// lock, so sendto never holds _mutex.
void FakeCamera::send_due()
{
    QList<Pending> due;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto now = std::chrono::steady_clock::now();
        while (!_pending.isEmpty() && _pending.first().due <= now)
            due.append(_pending.takeFirst());
    }
    for (const Pending &reply : due)
        reply_to(reply.to, reply.bytes);
}
