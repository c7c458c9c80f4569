/*
 * Relays bytes between rtspsrc and the camera on one background thread. Client bytes go to the
 * camera as they come, and camera bytes go back only through the RtspReplyCheck of their Pair.
 * start() takes the numeric camera address, opens a loopback listening socket and launches run().
 * run() polls a wake pipe, the listening socket and both sockets of every Pair. It stops on cut(),
 * or when a check or the shared no-picture byte count gives up, and then closes every socket.
 * why() reads, under a mutex, the first reason that give_up() stored.
 */
#include "video/rtsp_guard.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// rtspsrc makes one connection; a few more cover a retry while the first is closing.
constexpr std::size_t max_pairs = 4;
// What waits to be sent, each way. Reading stops while it is full: the slower side sets the
// pace, and the guard's memory stays this small.
constexpr std::size_t to_client_cap = 256 * 1024;
constexpr std::size_t to_camera_cap = 64 * 1024;

// Setting fd to -1 makes a second call harmless, as when the destructor meets a listening socket
// that run() already closed.
void close_fd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

// One accepted client and the camera connection opened for it. The sent counters mark how much of
// each queue has gone out, so a partial send leaves the string as it is instead of erasing its
// front.
struct RtspGuard::Pair {
    Pair(int client_fd, const RtspLimits &limits) : client(client_fd), check(limits) {}

    int client = -1;  // rtspsrc's connection to the guard
    int camera = -1;  // the guard's connection to the camera
    bool connected = false;
    bool camera_closed = false;  // what it sent still goes out, then the client's end closes
    std::string to_camera;
    std::size_t to_camera_sent = 0;
    std::string to_client;
    std::size_t to_client_sent = 0;
    RtspReplyCheck check;

    void close() {
        close_fd(client);
        close_fd(camera);
    }
};

namespace {

// Sends what it can of `pending` without waiting; false when the connection failed.
bool send_some(int fd, std::string &pending, std::size_t &sent)
{
    const ssize_t n = ::send(fd, pending.data() + sent, pending.size() - sent, MSG_NOSIGNAL);
    // A full socket buffer or an interrupted call counts as success with nothing sent, and the
    // bytes wait for the next POLLOUT.
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    sent += std::size_t(n);
    // Example: with 10 bytes queued and 4 sent earlier, sending 6 now brings sent to 10, so the
    // queue empties and the offset returns to 0.
    if (sent == pending.size()) {
        pending.clear();
        sent = 0;
    }
    return true;
}

// Reads what has come without waiting: the byte count, 0 for nothing yet, -1 for a closed
// or failed connection.
ssize_t receive_some(int fd, char *buffer, std::size_t size)
{
    const ssize_t n = ::recv(fd, buffer, size, 0);
    if (n == 0)
        return -1;
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    return n;
}

}  // namespace

RtspGuard::RtspGuard(const std::string &host, int port, const RtspLimits &limits, std::size_t without_picture)
    : _host(host), _camera_port(port), _limits(limits), _without_picture_limit(without_picture)
{
}

RtspGuard::~RtspGuard()
{
    cut();
    close_fd(_listen_fd);
    close_fd(_wake[0]);
    close_fd(_wake[1]);
}

bool RtspGuard::start()
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    // AI_NUMERICHOST makes a host that is not a numeric address fail here instead of starting a
    // name lookup.
    if (_camera_port < 1 || _camera_port > 65535
        || ::getaddrinfo(_host.c_str(), std::to_string(_camera_port).c_str(), &hints, &found) != 0)
        return false;
    std::memcpy(&_camera_address, found->ai_addr, found->ai_addrlen);
    _camera_address_size = found->ai_addrlen;
    _camera_family = found->ai_family;
    ::freeaddrinfo(found);

    // The zeroed address has port 0, so the system picks a free port, and getsockname then reads
    // which one.
    _listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (_listen_fd < 0 || ::bind(_listen_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(_listen_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || ::listen(_listen_fd, 4) != 0 || ::pipe2(_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    _port = ntohs(address.sin_port);
    _thread = std::thread([this] { run(); });
    return true;
}

void RtspGuard::cut()
{
    if (!_thread.joinable())
        return;
    const char byte = 1;
    // One byte on the wake pipe ends run()'s poll with fds[0] set, and the loop breaks without
    // draining it.
    [[maybe_unused]] const ssize_t written = ::write(_wake[1], &byte, 1);
    _thread.join();
}

std::string RtspGuard::why() const
{
    std::lock_guard<std::mutex> lock(_why_mutex);
    return _why;
}

void RtspGuard::give_up(const std::string &why)
{
    std::lock_guard<std::mutex> lock(_why_mutex);
    if (_why.empty())
        _why = why;
}

void RtspGuard::run()
{
    std::vector<Pair> pairs;
    pairs.reserve(max_pairs);
    std::vector<char> buffer(64 * 1024);
    bool going = true;
    while (going) {
        // fds holds the wake pipe at 0 and the listening socket at 1, then pair i's client at 2 +
        // 2i and its camera at 3 + 2i.
        std::vector<pollfd> fds{{_wake[0], POLLIN, 0},
                                {_listen_fd, short(pairs.size() < max_pairs ? POLLIN : 0), 0}};
        for (const Pair &p : pairs) {
            short client = 0, camera = 0;
            // Each side is read only while the queue it feeds is under its cap, which lets the
            // slower side hold back the faster.
            if (p.to_camera.size() < to_camera_cap)
                client |= POLLIN;
            if (!p.to_client.empty())
                client |= POLLOUT;
            if (!p.connected || !p.to_camera.empty())
                camera |= POLLOUT;
            if (p.connected && !p.camera_closed && p.to_client.size() < to_client_cap)
                camera |= POLLIN;
            fds.push_back({p.client, client, 0});
            // poll skips a negative fd, so a closed camera is no longer watched while its last
            // bytes drain to the client.
            fds.push_back({p.camera_closed ? -1 : p.camera, camera, 0});
        }
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;  // cut

        // Backwards, so that closing a pair does not move the ones still to look at.
        for (std::size_t i = pairs.size(); i-- > 0;) {
            Pair &p = pairs[i];
            const short client = fds[2 + 2 * i].revents;
            const short camera = fds[3 + 2 * i].revents;
            bool alive = true;

            // A nonzero SO_ERROR drops the pair. In the round the connect completes, the camera is
            // not read.
            if (!p.connected && (camera & (POLLOUT | POLLERR | POLLHUP))) {
                int error = 0;
                socklen_t size = sizeof error;
                ::getsockopt(p.camera, SOL_SOCKET, SO_ERROR, &error, &size);
                p.connected = error == 0;
                alive = p.connected;
            } else if (p.connected && (camera & (POLLIN | POLLERR | POLLHUP))) {
                const ssize_t n = receive_some(p.camera, buffer.data(), buffer.size());
                if (n < 0) {
                    p.camera_closed = true;
                } else if (n > 0) {
                    // Only what the check lets through reaches to_client. A refusal ends the whole
                    // guard once this round is done, not just this pair.
                    if (!p.check.take(buffer.data(), std::size_t(n), p.to_client)) {
                        give_up(p.check.why());
                        going = false;
                    } else if ((_without_picture += std::size_t(n)) > _without_picture_limit) {
                        give_up(std::to_string(_without_picture_limit >> 20) + " MiB from the camera without a picture");
                        going = false;
                    }
                }
            }
            if (alive && p.connected && !p.to_camera.empty() && (camera & POLLOUT))
                alive = send_some(p.camera, p.to_camera, p.to_camera_sent);

            if (alive && (client & (POLLIN | POLLERR | POLLHUP))) {
                const ssize_t n = receive_some(p.client, buffer.data(), buffer.size());
                if (n < 0)
                    alive = false;
                else
                    p.to_camera.append(buffer.data(), std::size_t(n));
            }
            if (alive && !p.to_client.empty() && (client & POLLOUT))
                alive = send_some(p.client, p.to_client, p.to_client_sent);
            // A camera that closed ends the pair only once everything it sent has reached the
            // client.
            if (p.camera_closed && p.to_client.empty())
                alive = false;

            if (!alive) {
                p.close();
                pairs.erase(pairs.begin() + long(i));
            }
        }

        // Accepting waits until after the pair loop because fds was built for the earlier pairs,
        // so the new pair is first polled next round.
        if (going && (fds[1].revents & POLLIN)) {
            const int client = ::accept4(_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                pairs.emplace_back(client, _limits);
                Pair &p = pairs.back();
                p.camera = ::socket(_camera_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                // EINPROGRESS is the normal answer of a non-blocking connect, whose completion
                // then shows as POLLOUT.
                if (p.camera < 0
                    || (::connect(p.camera, reinterpret_cast<const sockaddr *>(&_camera_address), _camera_address_size) != 0
                        && errno != EINPROGRESS)) {
                    p.close();
                    pairs.pop_back();
                }
            }
        }
    }
    // A cut, a camera that broke a rule: every connection closes, the listening one too, so
    // that rtspsrc's reads end and a new attempt of it is refused at once.
    for (Pair &p : pairs)
        p.close();
    close_fd(_listen_fd);
}
