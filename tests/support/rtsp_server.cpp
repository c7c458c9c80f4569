/*
 * Runs an RTSP server script under python3 as a child process, and adds loopback port helpers and
 * a colour-bar check for captured frames. The constructor turns the Stream settings into
 * arguments, starts the child, then probes its port until it accepts connections or 10 s pass.
 * is_listening stays false when the child never starts, dies or never listens. freeze, thaw and
 * kill signal the running child, and the destructor always kills it.
 */
#include "support/rtsp_server.h"

#include "utils/video_thread.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QThread>
#include <QUrl>

#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A socket bound to 127.0.0.1 on a port the kernel picks; -1 on failure.
int bound_socket(int *port)
{
    // SOCK_CLOEXEC keeps the descriptor out of children started later, such as the server itself.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname below reads back which one it
    // chose.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

const char *auth_name(RtspServer::Auth auth)
{
    switch (auth) {
    case RtspServer::Auth::Basic: return "basic";
    case RtspServer::Auth::Digest: return "digest";
    case RtspServer::Auth::None: return "none";
    // Both breaks out to the final return, so every path through the function yields a name.
    case RtspServer::Auth::Both: break;
    }
    return "both";
}

}  // namespace

QString rtsp_url(const QString &user, const QString &password, const QString &ip, const QVariant &port)
{
    // Everything but unreserved characters is encoded: user "a@b" becomes "a%40b", so it cannot
    // end the credentials early.
    const auto part = [](const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    return QStringLiteral("rtsp://") + part(user) + QLatin1Char(':') + part(password) + QLatin1Char('@') + ip
           + QLatin1Char(':') + port.toString() + QStringLiteral("/live/av1");
}

int free_tcp_port()
{
    int port = 0;
    const int fd = bound_socket(&port);
    if (fd < 0)
        return 0;
    ::close(fd);
    return port;
}

bool accepts_connections(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    // A blocking connect to loopback is refused at once when nothing listens. The connection is
    // closed straight away.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

RtspServer::Stream RtspServer::sized(int width, int height)
{
    Stream stream;
    stream.width = width;
    stream.height = height;
    return stream;
}

RtspServer::RtspServer(const QString &user, const QString &password, int width, int height, Auth auth)
    : RtspServer(user, password, sized(width, height), auth)
{
}

RtspServer::RtspServer(const QString &user, const QString &password, const Stream &stream, Auth auth, int port)
{
    // A given port lets a restarted server come back at the same address, for example after
    // kill(). Port 0 picks a fresh one.
    _port = port ? port : free_tcp_port();
    QStringList extra{QStringLiteral("--fps"), QString::number(stream.fps), QStringLiteral("--codec"),
                      stream.codec == Codec::H265 ? QStringLiteral("h265") : QStringLiteral("h264")};
    if (stream.stamp)
        extra << QStringLiteral("--stamp");
    // The delay is passed in seconds: 2500 ms becomes "2.5".
    if (stream.resize_to.isValid())
        extra << QStringLiteral("--resize-to")
              << QStringLiteral("%1x%2").arg(stream.resize_to.width()).arg(stream.resize_to.height())
              << QStringLiteral("--resize-after") << QString::number(stream.resize_after_ms / 1000.0);
    // Python errors go to the test's own stderr, where ctest shows them.
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList arguments{QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/rtsp_server.py"),
                                QStringLiteral("--port"), QString::number(_port),
                                QStringLiteral("--user"), user, QStringLiteral("--password"), password,
                                QStringLiteral("--width"), QString::number(stream.width),
                                QStringLiteral("--height"), QString::number(stream.height),
                                QStringLiteral("--auth"), QString::fromLatin1(auth_name(auth))};
    _process.start(QStringLiteral("/usr/bin/python3"), arguments + extra);
    // If python3 has not started within 5 s, the server stays not listening while port() still
    // reports the chosen number.
    if (!_process.waitForStarted(5000))
        return;
    const QDeadlineTimer deadline(10000);
    // The loop leaves early when the child exits, for example on a script error, instead of
    // waiting out the full 10 s.
    while (!deadline.hasExpired() && _process.state() == QProcess::Running) {
        if (accepts_connections(_port)) {
            _listening = true;
            return;
        }
        // With 50 ms between probes there are at most about 200 connection attempts before the
        // deadline.
        QThread::msleep(50);
    }
}

RtspServer::~RtspServer()
{
    kill();
}

QString RtspServer::url(const QString &user, const QString &password) const
{
    return rtsp_url(user, password, QStringLiteral("127.0.0.1"), _port);
}

QString RtspServer::location() const
{
    return rtsp_location(QStringLiteral("127.0.0.1"), _port);
}

bool RtspServer::shows_test_picture(const QImage &picture, const QRect &where)
{
    if (picture.isNull() || !picture.rect().contains(where))
        return false;
    // The second to seventh of the seven bars; the first is grey, like many a background.
    const auto high = [](int v) { return v > 150; };
    // Each channel must be clearly on (above 150) or clearly off (below 90). A value between the
    // two fails either way, so a bar has to be near its pure colour.
    const auto low = [](int v) { return v < 90; };
    const struct {
        bool red, green, blue;
    } bars[] = {{true, true, false}, {false, true, true}, {false, true, false},
                {true, false, true}, {true, false, false}, {false, false, true}};
    // One pixel per bar is sampled, a quarter of the way down. For i = 0 and a width of 700, x =
    // left + 1.5 × 700 / 7 = left + 150, the middle of the second bar (100..200).
    for (int i = 0; i < 6; ++i) {
        const QColor c = picture.pixelColor(where.left() + int((i + 1.5) * where.width() / 7),
                                            where.top() + where.height() / 4);
        if ((bars[i].red ? !high(c.red()) : !low(c.red())) || (bars[i].green ? !high(c.green()) : !low(c.green()))
            || (bars[i].blue ? !high(c.blue()) : !low(c.blue())))
            return false;
    }
    return true;
}

bool RtspServer::has_element(const QString &name)
{
    // Exit status 0 from the script's --has-element query means present. A crash, a missing
    // python3 or any other status counts as absent.
    return QProcess::execute(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/rtsp_server.py"),
                              QStringLiteral("--has-element"), name})
           == 0;
}

void RtspServer::freeze()
{
    // Signals go only to a running child, whose process id is then its own. A stopped child still
    // counts as Running, so thaw() reaches it.
    if (_process.state() == QProcess::Running)
        ::kill(pid_t(_process.processId()), SIGSTOP);
}

void RtspServer::thaw()
{
    if (_process.state() == QProcess::Running)
        ::kill(pid_t(_process.processId()), SIGCONT);
}

void RtspServer::kill()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    // SIGKILL, then a wait of up to 5 s, so that the child is normally gone and its sockets are
    // closed before the caller goes on.
    _process.kill();
    _process.waitForFinished(5000);
}

SilentPort::SilentPort()
{
    _fd = bound_socket(&_port);
    // listen() with a backlog of 16 and no accept(): the kernel completes up to that many
    // handshakes itself, and no data is ever sent.
    if (_fd >= 0 && ::listen(_fd, 16) != 0) {
        ::close(_fd);
        // On failure both fields go back to their empty values, so port() reports 0.
        _fd = -1;
        _port = 0;
    }
}

SilentPort::~SilentPort()
{
    // The descriptor is closed only when construction got one.
    if (_fd >= 0)
        ::close(_fd);
}
