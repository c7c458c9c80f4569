#pragma once
// A real RTSP camera stream on 127.0.0.1 for the video tests: GStreamer's RTSP server run by
// tests/support/rtsp_server.py with Debian's python3, serving a live 25 fps H.264 test
// picture at "/live/av1" behind a user name and password (Basic and Digest by default);
// frame rate, codec and a time stamp in the picture on request. The process is killed in
// the destructor.

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>

class RtspServer {
public:
    enum class Auth { Both, Basic, Digest, None };  // None: anyone may watch
    enum class Codec { H264, H265 };
    struct Stream {
        int width = 640;
        int height = 360;
        int fps = 25;
        Codec codec = Codec::H264;
        bool stamp = false;  // the creation time in the top rows (see rtsp_server.py)
        // When valid, the picture changes to this size resize_after_ms after it started.
        QSize resize_to;
        int resize_after_ms = 0;
    };

    // Starts the server on a free port and waits until it accepts connections (up to ~10 s).
    RtspServer(const QString &user, const QString &password, int width = 640, int height = 360,
               Auth auth = Auth::Both);
    // The same on `port` when it is not 0: a camera that comes back after a reboot.
    RtspServer(const QString &user, const QString &password, const Stream &stream, Auth auth = Auth::Both,
               int port = 0);
    ~RtspServer();
    RtspServer(const RtspServer &) = delete;
    RtspServer &operator=(const RtspServer &) = delete;

    bool is_listening() const { return _listening; }
    int port() const { return _port; }
    // The stream address with these credentials, percent-encoded as the program builds it.
    QString url(const QString &user, const QString &password) const;
    // The address without credentials, as the stream worker takes it.
    QString location() const;
    // Whether `picture` shows the test picture this server sends, in the area `where` (its
    // colour bars: yellow, cyan, green, magenta, red and blue in the top part), and not
    // a logo or an empty window.
    static bool shows_test_picture(const QImage &picture, const QRect &where);
    // Whether the server's GStreamer has this element (x265enc for an H.265 stream).
    static bool has_element(const QString &name);
    // Ends the server at once (SIGKILL), as a camera that loses power would: the system
    // closes its connections.
    void kill();
    // Stops the server where it is (SIGSTOP), connections open and silent, as a camera
    // behind a cut cable seems to its viewers. kill() still ends it.
    void freeze();
    // Lets a frozen server go on (SIGCONT): the connections that waited get their frames again.
    void thaw();

private:
    static Stream sized(int width, int height);

    QProcess _process;
    int _port = 0;
    bool _listening = false;
};

// A stream address with the user name and password in it, percent-encoded (everything but
// the unreserved characters), so that "@", ":" and "/" in a password cannot break it: what
// a program that put credentials into the address would make. The worker refuses it.
QString rtsp_url(const QString &user, const QString &password, const QString &ip, const QVariant &port);

// A TCP port on 127.0.0.1 that completes connections (the kernel does, from the backlog)
// and never sends a byte: a client's open hangs until its own time-out.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort &) = delete;
    SilentPort &operator=(const SilentPort &) = delete;

    int port() const { return _port; }

private:
    int _fd = -1;
    int _port = 0;
};

// A TCP port on 127.0.0.1 that nobody listens on right now: connections are refused.
int free_tcp_port();

// Whether something accepts TCP connections on 127.0.0.1:port.
bool accepts_connections(int port);
