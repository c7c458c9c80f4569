#pragma once
// RTSP peers that mean harm, on 127.0.0.1: what a broken or malicious camera can send a
// player. Each answers every connection the same way, on a thread of its own, and is
// bounded: it stops by itself after `lifetime_ms`, sends at most `max_bytes` on one
// connection, and ends at once when destroyed.

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class HostileRtspServer {
public:
    enum class Kind {
        // OPTIONS is answered as a camera would; DESCRIBE with "Content-Length: 2000000000"
        // and then session description lines without end, as fast as the client reads.
        HugeDescription,
        // The first reply's status line comes, then a header line that never ends, a few
        // hundred bytes at a time: every read the client makes gets something.
        EndlessHeader,
        // Accepts the connection, reads what comes and never sends a byte.
        Silent,
    };

    explicit HostileRtspServer(Kind kind, int lifetime_ms = 60000, long long max_bytes = 3'000'000'000LL);
    ~HostileRtspServer();
    HostileRtspServer(const HostileRtspServer &) = delete;
    HostileRtspServer &operator=(const HostileRtspServer &) = delete;

    bool is_listening() const { return _listening_fd >= 0; }
    int port() const { return _port; }

    // Connections accepted so far; of those, the ones the client closed (the server never
    // closes one itself before its lifetime ends); and the bytes sent on all of them.
    int accepted() const { return _accepted; }
    int closed_by_client() const { return _closed_by_client; }
    long long bytes_sent() const { return _bytes_sent; }
    // Connections open right now.
    int open_now() const { return _accepted - _closed_by_client; }

private:
    struct Connection;
    void serve();

    const Kind _kind;
    const int _lifetime_ms;
    const long long _max_bytes;
    int _listening_fd = -1;
    int _wake[2] = {-1, -1};
    int _port = 0;
    std::atomic<int> _accepted{0};
    std::atomic<int> _closed_by_client{0};
    std::atomic<long long> _bytes_sent{0};
    std::thread _thread;
};
