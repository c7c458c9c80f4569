/*
 * Runs the hostile RTSP peers. The constructor binds a listening socket on the loopback address at
 * a port the system picks, opens a wake pipe and starts serve() on its own thread. serve() polls
 * the pipe, the listening socket and every connection, gathers request heads up to their blank
 * line, queues replies by kind and sends what is queued until the per-connection byte cap. The
 * destructor writes a byte to the pipe, joins the thread and closes the descriptors, while the
 * tests read the atomic counters from their own thread.
 */
#include "support/hostile_rtsp.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <cerrno>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Poll timeout and trickle period together: each trickling connection gets at most 300 bytes per
// 20 ms, about 15,000 bytes a second.
constexpr int trickle_ms = 20;
constexpr int trickle_bytes = 300;

void set_nonblocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A reply head as a camera writes it, echoing the request's sequence number.
QByteArray head(const QByteArray &request, const QByteArray &headers)
{
    // Case-insensitive and multi-line, so a CSeq header on any line of the request matches;
    // without one the reply carries CSeq 1.
    const QRegularExpressionMatch cseq =
        QRegularExpression(QStringLiteral("(?im)^CSeq:\\s*(\\d+)")).match(QString::fromLatin1(request));
    // Headers are appended as given: callers add the blank line that ends the head, except
    // EndlessHeader, which leaves its last header open.
    return "RTSP/1.0 200 OK\r\nCSeq: " + (cseq.hasMatch() ? cseq.captured(1).toLatin1() : QByteArray("1"))
           + "\r\n" + headers;
}

// 64 KiB of session description lines, sent again and again.
QByteArray sdp_lines()
{
    // Each line is 11 + 87 + 2 = 100 bytes, so the loop stops at 656 lines, 65,600 bytes, the
    // first multiple of 100 not below 65,536.
    const QByteArray line = "a=x-filler:" + QByteArray(87, 'x') + "\r\n";
    QByteArray block;
    while (block.size() < 64 * 1024)
        block += line;
    return block;
}

}  // namespace

struct HostileRtspServer::Connection {
    explicit Connection(int socket) : fd(socket) {}
    int fd = -1;
    QByteArray request;     // what came since the last complete request
    QByteArray out;         // queued, not yet sent
    // How much of out has gone; both are reset once out is fully sent.
    int out_offset = 0;
    bool endless = false;   // HugeDescription: SDP lines follow whenever the queue is empty
    bool trickling = false; // EndlessHeader: a few hundred bytes every trickle_ms
    // Bytes sent on this connection, checked against _max_bytes before each send.
    long long sent = 0;
};

HostileRtspServer::HostileRtspServer(Kind kind, int lifetime_ms, long long max_bytes)
    : _kind(kind), _lifetime_ms(lifetime_ms), _max_bytes(max_bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed port lets bind pick a free one, which getsockname reads back; on any failure
    // _listening_fd stays -1 and no thread starts.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0 || ::listen(fd, 16) != 0
        || ::pipe2(_wake, O_CLOEXEC) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    set_nonblocking(fd);
    _listening_fd = fd;
    _port = ntohs(address.sin_port);
    _thread = std::thread([this] { serve(); });
}

HostileRtspServer::~HostileRtspServer()
{
    // One byte on the pipe makes poll report fds[0], and serve() returns at once.
    if (_thread.joinable()) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(_wake[1], &byte, 1);
        _thread.join();
    }
    for (int fd : {_listening_fd, _wake[0], _wake[1]})
        if (fd >= 0)
            ::close(fd);
}

void HostileRtspServer::serve()
{
    const QByteArray filler = sdp_lines();
    std::vector<Connection> connections;
    QElapsedTimer alive, since_trickle;
    alive.start();
    since_trickle.start();

    // Also used when a send fails, so closed_by_client() counts connections the peer reset too.
    auto drop = [&](std::size_t i) {
        ::close(connections[i].fd);
        connections.erase(connections.begin() + long(i));
        ++_closed_by_client;
    };

    while (!alive.hasExpired(_lifetime_ms)) {
        // fds[0] is the pipe, fds[1] the listening socket and fds[i + 2] connection i.
        std::vector<pollfd> fds{{_wake[0], POLLIN, 0}, {_listening_fd, POLLIN, 0}};
        for (Connection &c : connections) {
            // A drained endless connection under its cap gets the filler again, so it always has
            // bytes to write.
            if (c.endless && c.out_offset >= c.out.size() && c.sent < _max_bytes) {
                c.out = filler;
                c.out_offset = 0;
            }
            // A capped connection is still polled for input, so the client closing it is still
            // seen.
            const bool pending = c.out_offset < c.out.size() && c.sent < _max_bytes;
            fds.push_back({c.fd, short(POLLIN | (pending ? POLLOUT : 0)), 0});
        }
        // The timeout wakes the loop without traffic, for trickling and the lifetime check.
        if (::poll(fds.data(), nfds_t(fds.size()), trickle_ms) < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;  // destroyed
        const bool trickle_now = since_trickle.hasExpired(trickle_ms);
        if (trickle_now)
            since_trickle.restart();
        // Backwards, so that a dropped connection does not shift the ones still to look at.
        for (std::size_t i = connections.size(); i-- > 0;) {
            Connection &c = connections[i];
            const short revents = fds[i + 2].revents;
            // On POLLHUP or POLLERR the recv returns 0 or an error and the connection is dropped.
            if (revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[4096];
                const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                    drop(i);
                    continue;
                }
                // Silent reads and discards; a further complete request left in c.request waits
                // until more bytes arrive.
                if (got > 0 && _kind != Kind::Silent) {
                    c.request.append(buffer, int(got));
                    const int end = c.request.indexOf("\r\n\r\n");
                    if (end >= 0) {
                        const QByteArray request = c.request.left(end + 4);
                        c.request.remove(0, end + 4);
                        // Only the first request is answered: "X-Endless: " has no line end and
                        // the trickle extends it.
                        if (_kind == Kind::EndlessHeader && !c.trickling) {
                            c.out += head(request, "X-Endless: ");
                            c.trickling = true;
                        } else if (_kind == Kind::HugeDescription && request.startsWith("OPTIONS")) {
                            // Any other method under HugeDescription gets no reply.
                            c.out += head(request, "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n");
                        } else if (_kind == Kind::HugeDescription && request.startsWith("DESCRIBE")) {
                            c.out += head(request, "Content-Type: application/sdp\r\nContent-Length: 2000000000\r\n\r\n"
                                                   "v=0\r\n");
                            // From now on the top of the loop refills out whenever it drains.
                            c.endless = true;
                        }
                    }
                    // A client that never ends its request costs this fixture nothing either.
                    if (c.request.size() > 65536)
                        c.request.clear();
                }
            }
            if (c.trickling && trickle_now)
                c.out += QByteArray(trickle_bytes, 'a');
            // Tried every pass: a full socket gives EAGAIN and the bytes wait; one send may carry
            // sent past the cap by what was queued.
            if (c.out_offset < c.out.size() && c.sent < _max_bytes) {
                const ssize_t put = ::send(c.fd, c.out.constData() + c.out_offset,
                                           std::size_t(c.out.size() - c.out_offset), MSG_NOSIGNAL);
                if (put > 0) {
                    c.out_offset += int(put);
                    c.sent += put;
                    _bytes_sent += put;
                    if (c.out_offset == c.out.size()) {
                        c.out.clear();
                        c.out_offset = 0;
                    }
                } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                    drop(i);
                }
            }
        }
        // Last, so that the connections above line up with their entries in fds.
        if (fds[1].revents & POLLIN) {
            // Non-blocking, so recv and send on it return EAGAIN instead of stalling the loop.
            const int fd = ::accept4(_listening_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                connections.emplace_back(fd);
                ++_accepted;
            }
        }
    }
    // Closed without counting, so closed_by_client() keeps counting the client's closes only.
    for (Connection &c : connections)
        ::close(c.fd);
}
