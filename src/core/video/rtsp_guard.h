#pragma once
// Stands between rtspsrc and the camera, as the RTSP proxy that rtspsrc is told to use: it
// connects here and sends its requests unchanged (they name the camera's own address, as
// requests to a proxy do), the guard passes them on to the camera, and it passes the
// camera's bytes back only once they are checked. A reply's head goes line by line, each
// line whole and within its bound, its body only up to a size, and interleaved media
// frame by frame (their 16-bit length bounds them already). A camera that breaks a bound
// is cut off: both connections close, so a read rtspsrc is blocked in returns at once with
// an error, and nothing unchecked ever reaches the pipeline. The same cut ends everything
// when the worker stops, whatever the camera is doing.
//
// rtspsrc has no setting for any of this: its per-read time-out never fires while bytes
// keep coming, it believes a reply's Content-Length (2 GB of session description fill the
// memory as fast as they arrive), and a header line that never ends keeps its read, and a
// stop that waits for it, going as long as the camera likes.
//
// Only what a camera that follows RTSP sends passes: CRLF or LF line ends (a lone CR, or a
// head line folded onto the next, could make rtspsrc see message boundaries the guard does
// not, and is refused), one Content-Length of plain digits.

#include "video/rtsp_reply_check.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include <sys/socket.h>

class RtspGuard {
public:
    // Bytes from the camera with no picture to show for them. A key frame of a 4K camera
    // is a few MB; this is several seconds of any camera's stream. It backs the checks of
    // RtspReplyCheck: whatever rtspsrc is made to read, it cannot read more than this
    // without a picture coming out.
    static constexpr std::size_t without_picture_limit = std::size_t(64) << 20;

    // `host` must be a numeric address: a name lookup could hold the stop up, and
    // cameras are given by address.
    RtspGuard(const std::string &host, int port, const RtspLimits &limits = RtspLimits(),
              std::size_t without_picture = without_picture_limit);
    ~RtspGuard();
    RtspGuard(const RtspGuard &) = delete;
    RtspGuard &operator=(const RtspGuard &) = delete;

    // Listens on 127.0.0.1, on a port the system chooses, and starts the guard's thread.
    // False when it cannot (the host is not a numeric address, no socket).
    bool start();
    // Where rtspsrc's "proxy" points.
    int port() const { return _port; }
    // A picture came out of the pipeline: what the camera sent so far was worth it.
    void picture_arrived() { _without_picture = 0; }
    // Closes every connection and ends the guard's thread before it returns.
    void cut();
    // Why the guard cut the camera off; empty while it has not.
    std::string why() const;

private:
    struct Pair;
    void run();
    void give_up(const std::string &why);

    const std::string _host;
    const int _camera_port;
    const RtspLimits _limits;
    const std::size_t _without_picture_limit;
    sockaddr_storage _camera_address{};
    socklen_t _camera_address_size = 0;
    int _camera_family = AF_INET;
    int _listen_fd = -1;
    int _wake[2] = {-1, -1};
    int _port = 0;
    std::atomic<std::size_t> _without_picture{0};
    std::atomic<bool> _cutting{false};
    mutable std::mutex _why_mutex;
    std::string _why;
    std::thread _thread;
};
