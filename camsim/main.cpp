// velmora-camsim: PTZ cameras to try the controller with, on this machine. Each camera
// answers VISCA over IP on a UDP port and serves its picture over RTSP; the picture is a
// view of a drawn panorama that follows the simulated head, so every command shows.

#include "camera_unit.h"
#include "rtsp_camera.h"

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QUrl>

#include <gst/gst.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Self-pipe for signals: on_signal writes one byte to end 1, and a QSocketNotifier on end 0 turns
// that byte into QCoreApplication::quit on the event loop, because a signal handler may only call
// async-signal-safe functions such as write.
int signal_pipe[2] = {-1, -1};

void on_signal(int)
{
    const char byte = 1;
    // Nothing to do about a full pipe: one byte is already waiting to be read.
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
}

// Flushed after every line, so a program reading stdout through a pipe sees each camera's ports as
// soon as they are printed.
void print_line(const QString &line)
{
    const QByteArray text = line.toUtf8();
    std::fprintf(stdout, "%s\n", text.constData());
    std::fflush(stdout);
}

// Exit code 2 for every bad option and every setup failure that main reports through here.
int fail(const QString &message)
{
    std::fprintf(stderr, "velmora-camsim: %s\n", message.toUtf8().constData());
    return 2;
}

// --password, else the first line of --password-file, else $VELMORA_CAMSIM_PASSWORD, else
// "camsim". None when the file cannot be read.
std::optional<QString> read_password(const QCommandLineParser &parser, const QCommandLineOption &option,
                                     const QCommandLineOption &file_option)
{
    if (parser.isSet(option))
        return parser.value(option);
    if (parser.isSet(file_option)) {
        QFile file(parser.value(file_option));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray line = file.readLine();
        // Drops any run of trailing CR and LF, so a file saved with CRLF endings gives the same
        // password; an empty file gives an empty password, not none.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        return QString::fromUtf8(line);
    }
    if (qEnvironmentVariableIsSet("VELMORA_CAMSIM_PASSWORD"))
        return qEnvironmentVariable("VELMORA_CAMSIM_PASSWORD");
    return QStringLiteral("camsim");
}

}  // namespace

int main(int argc, char **argv)
{
    // Called first, so that GStreamer takes its own options out of argc and argv before Qt and the
    // option parser see them.
    gst_init(&argc, &argv);
    // Text and the panorama are drawn with QPainter, which needs a GUI application but
    // never a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-camsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated PTZ cameras: VISCA over IP on UDP and an RTSP picture that follows the head.\n"
        "Each answers the drives, zoom, home, presets, focus (auto/manual, near/far, one push),\n"
        "exposure (mode, iris and gain steps), white balance, power, and the inquiries of all\n"
        "of these, of its position and of its model (vendor 564D, model 0001). The picture\n"
        "blurs out of focus, brightens or darkens with the exposure, and is dark in standby."));
    parser.addHelpOption();
    const QCommandLineOption cameras_option(QStringLiteral("cameras"), QStringLiteral("How many cameras (default 1)."), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption address_option(QStringLiteral("address"), QStringLiteral("Address to listen on (default 127.0.0.1)."), QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption visca_option(QStringLiteral("visca-port"), QStringLiteral("First camera's VISCA port; the next cameras take the ports after it (default: free ports)."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption rtsp_option(QStringLiteral("rtsp-port"), QStringLiteral("First camera's RTSP port; the next cameras take the ports after it (default: free ports)."), QStringLiteral("M"), QStringLiteral("0"));
    const QCommandLineOption user_option(QStringLiteral("user"), QStringLiteral("RTSP user name (default admin)."), QStringLiteral("NAME"), QStringLiteral("admin"));
    const QCommandLineOption password_option(QStringLiteral("password"), QStringLiteral("RTSP password (default camsim; other users see it in the process list: prefer --password-file or VELMORA_CAMSIM_PASSWORD)."), QStringLiteral("TEXT"));
    const QCommandLineOption password_file_option(QStringLiteral("password-file"), QStringLiteral("Read the RTSP password from the first line of FILE."), QStringLiteral("FILE"));
    const QCommandLineOption size_option(QStringLiteral("size"), QStringLiteral("Picture size: 720p (default) or 1080p."), QStringLiteral("SIZE"), QStringLiteral("720p"));
    const QCommandLineOption stamp_option(QStringLiteral("stamp"), QStringLiteral("Stamp each frame's creation time (CLOCK_MONOTONIC, microseconds) into its top rows as 64 black and white blocks."));
    const QCommandLineOption reply_option(QStringLiteral("reply"), QStringLiteral("Reply framing: match (like the request, default), wrap, bare or silent."), QStringLiteral("MODE"), QStringLiteral("match"));
    parser.addOptions({cameras_option, address_option, visca_option, rtsp_option, user_option,
                       password_option, password_file_option, size_option, stamp_option, reply_option});
    // Prints the help and exits on --help, and stops with an error on an unknown option.
    parser.process(app);

    bool ok = false;
    const int count = parser.value(cameras_option).toInt(&ok);
    if (!ok || count < 1 || count > 64)
        return fail(QStringLiteral("--cameras wants a number from 1 to 64"));
    const int first_visca = parser.value(visca_option).toInt(&ok);
    // The last camera's port, first + count − 1, must still fit in 16 bits: with 4 cameras 65532
    // is accepted (last 65535) and 65533 is refused. 0 passes and means a free port for each
    // camera.
    if (!ok || first_visca < 0 || first_visca + count - 1 > 65535)
        return fail(QStringLiteral("--visca-port wants a port number"));
    const int first_rtsp = parser.value(rtsp_option).toInt(&ok);
    // Same rule as the VISCA ports, checked separately because the two ranges are independent.
    if (!ok || first_rtsp < 0 || first_rtsp + count - 1 > 65535)
        return fail(QStringLiteral("--rtsp-port wants a port number"));
    const std::optional<camsim::ReplyMode> mode = camsim::reply_mode_from_name(parser.value(reply_option));
    if (!mode)
        return fail(QStringLiteral("--reply wants match, wrap, bare or silent"));
    const QHostAddress address(parser.value(address_option));
    // Host names and IPv6 addresses are refused here; peer_tag in camera_unit.cpp packs only an
    // IPv4 address into its tag.
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return fail(QStringLiteral("--address wants an IPv4 address"));

    camsim::StreamSettings stream;
    stream.address = address.toString();
    stream.user = parser.value(user_option);
    const std::optional<QString> password = read_password(parser, password_option, password_file_option);
    if (!password)
        return fail(QStringLiteral("--password-file: %1 cannot be read").arg(parser.value(password_file_option)));
    stream.password = *password;
    stream.stamp = parser.isSet(stamp_option);
    // Anything other than 1080p keeps the size StreamSettings starts with, once it is confirmed to
    // be spelled 720p.
    if (parser.value(size_option) == QLatin1String("1080p")) {
        stream.width = 1920;
        stream.height = 1080;
    } else if (parser.value(size_option) != QLatin1String("720p")) {
        return fail(QStringLiteral("--size wants 720p or 1080p"));
    }

    // A connected socket pair serves as the pipe. SOCK_CLOEXEC keeps both ends out of any program
    // executed later.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0)
        return fail(QStringLiteral("no socket pair for signals"));
    QSocketNotifier signal_notifier(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&signal_notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls that the signal interrupts resume, instead of failing with
    // EINTR somewhere in Qt or GStreamer.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // Drawn once and shared read-only by every stream. It is declared before the streams, so it is
    // destroyed after them.
    const camsim::Panorama panorama;
    camsim::RtspLoop loop;
    std::vector<std::unique_ptr<camsim::CameraUnit>> units;
    std::vector<std::unique_ptr<camsim::RtspCamera>> streams;
    for (int i = 0; i < count; ++i) {
        auto unit = std::make_unique<camsim::CameraUnit>(i + 1, *mode);
        QString error;
        // With no first port given, every camera asks for a free port; otherwise camera i takes
        // first + i.
        const int visca_port = first_visca ? first_visca + i : 0;
        if (!unit->bind(address, static_cast<quint16>(visca_port), &error))
            return fail(QStringLiteral("camera %1: VISCA port %2: %3").arg(i + 1).arg(visca_port).arg(error));
        stream.port = first_rtsp ? first_rtsp + i : 0;
        // Raw pointer held by the view callback, which the stream calls from its own thread. It
        // stays valid because units is declared before streams, and streams are cleared explicitly
        // before units is destroyed.
        camsim::CameraUnit *source = unit.get();
        auto rtsp = std::make_unique<camsim::RtspCamera>(loop, panorama, stream,
                                                         [source](double now) { return source->view(now); });
        // A port of 0 after construction is read as the stream having failed to listen.
        if (rtsp->port() == 0)
            return fail(QStringLiteral("camera %1: RTSP port %2 is taken").arg(i + 1).arg(stream.port));
        units.push_back(std::move(unit));
        streams.push_back(std::move(rtsp));
    }
    // Started only after every camera's stream has been created, so no client is served while the
    // list is still being built.
    loop.start();

    for (int i = 0; i < count; ++i) {
        // The password is never printed: logs are kept and shown around. Put together by
        // hand: a percent-encoded user name holds "%3A" and the like, which QString::arg
        // would take for its own markers.
        const QString url = QStringLiteral("rtsp://") +
                            QString::fromLatin1(QUrl::toPercentEncoding(stream.user)) + QLatin1Char('@') +
                            stream.address + QLatin1Char(':') +
                            QString::number(streams[static_cast<size_t>(i)]->port()) +
                            QStringLiteral("/live/av1");
        print_line(QStringLiteral("camera %1 visca %2:%3 rtsp ")
                       .arg(i + 1)
                       .arg(stream.address)
                       .arg(units[static_cast<size_t>(i)]->port()) +
                   url);
    }
    // The plural "s" is added for any count but one. The stamp note appears only with --stamp.
    print_line(QStringLiteral("%1 camera%2 ready, %3x%4 at %5 fps, replies %6%7; Ctrl+C stops")
                   .arg(count)
                   .arg(count == 1 ? QString() : QStringLiteral("s"))
                   .arg(stream.width)
                   .arg(stream.height)
                   .arg(stream.fps)
                   .arg(parser.value(reply_option))
                   .arg(stream.stamp ? QStringLiteral(", frames stamped (CLOCK_MONOTONIC, µs)") : QString()));

    // Returns once a SIGINT or SIGTERM byte reaches the signal notifier and quit is called.
    const int code = app.exec();
    // RTSP clients are disconnected and the streams destroyed while the camera units still exist,
    // because each stream's view callback points into a unit.
    for (auto &rtsp : streams)
        rtsp->close_clients();
    streams.clear();
    print_line(QStringLiteral("stopped"));
    return code;
}
