// velmora-camsim's costs, measured on the real program: the CPU one simulated camera takes
// while one player pulls its 30 fps picture (720p and 1080p), and the delay from a VISCA
// datagram to the first frame that shows its effect, read back from the frames' time
// stamps (--stamp) and from the moment the decoded frame arrives here. Also the drawing
// alone, per frame, in this process. Run it by hand:
//   build-bench/bench/bench_camsim [seconds of CPU sampling, default 10]

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include "panorama.h"
#include "stamp.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One decoded picture as next() leaves it: BGR bytes in GStreamer's padded rows, its size from the
// caps, and the clock reading taken when the sample was pulled.
struct Frame {
    std::vector<uint8_t> bgr;
    int width = 0, height = 0;
    uint64_t received_us = 0;
};

// The player side: GStreamer's RTSP client with no jitter buffer, decoded to BGR.
class Player {
public:
    explicit Player(const QString &url)
    {
        // drop=true with max-buffers=1 keeps only the newest decoded sample in appsink, so each
        // pull gets the latest frame rather than a backlog; sync=false hands samples out without
        // waiting on the pipeline clock.
        const QString launch = QStringLiteral(
            "rtspsrc location=%1 latency=0 ! rtph264depay ! h264parse ! avdec_h264 ! videoconvert ! "
            "video/x-raw,format=BGR ! appsink name=sink drop=true max-buffers=1 sync=false").arg(url);
        GError *error = nullptr;
        _pipeline = gst_parse_launch(launch.toUtf8().constData(), &error);
        if (error) {
            std::fprintf(stderr, "pipeline: %s\n", error->message);
            g_error_free(error);
        }
        _sink = gst_bin_get_by_name(GST_BIN(_pipeline), "sink");
        gst_element_set_state(_pipeline, GST_STATE_PLAYING);
    }
    ~Player()
    {
        gst_element_set_state(_pipeline, GST_STATE_NULL);
        gst_object_unref(_sink);
        gst_object_unref(_pipeline);
    }
    // Waits up to timeout_ms for a sample and returns false on timeout. The bytes are copied out
    // before the sample is released, so the Frame stays valid afterwards.
    bool next(Frame &frame, int timeout_ms = 5000)
    {
        GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(_sink), GstClockTime(timeout_ms) * GST_MSECOND);
        if (!sample)
            return false;
        // Read before mapping and copying, so the copy's cost is not counted as delay.
        frame.received_us = camsim::stamp::now_us();
        GstStructure *s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        gst_structure_get_int(s, "width", &frame.width);
        gst_structure_get_int(s, "height", &frame.height);
        GstMapInfo map;
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        frame.bgr.assign(map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
        return true;
    }

private:
    GstElement *_pipeline = nullptr;
    GstElement *_sink = nullptr;
};

// Rounds width * 3 up to a multiple of four, matching GStreamer's row padding for packed BGR. For
// example, width 1366 gives 4098, padded to 4100; 1280 and 1920 are already aligned.
size_t stride(const Frame &f) { return static_cast<size_t>((f.width * 3 + 3) & ~3); }

// Mean absolute difference below the stamp rows, on a sparse grid.
double difference(const Frame &a, const Frame &b)
{
    // Uses a's stride and size for both frames, so a and b must have the same size. Starting at
    // row 64 keeps the stamp out of the sum, and sampling every fourth row and every seventh byte
    // keeps the cost low.
    const size_t step = stride(a);
    double sum = 0;
    long count = 0;
    for (int y = 64; y < a.height; y += 4)
        for (int x = 0; x < a.width * 3; x += 7, ++count)
            sum += std::abs(int(a.bgr[y * step + x]) - int(b.bgr[y * step + x]));
    return sum / count;
}

// Sums utime and stime of pid in clock ticks, read from /proc/<pid>/stat.
long cpu_ticks(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The process name in parentheses may hold spaces, so fields are counted from the last ')'.
    // Adding 2 skips ") ", which makes fields[0] the state and fields[11] and fields[12] utime and
    // stime.
    const size_t close = text.rfind(')');
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < text.size()) {
        const size_t end = text.find(' ', at);
        fields.push_back(text.substr(at, end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return std::stol(fields[11]) + std::stol(fields[12]);  // utime, stime
}

// For an even count this takes the upper of the two middle values; an empty vector gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void measure(const char *size, int seconds)
{
    QProcess camsim;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_CAMSIM_PASSWORD"), QStringLiteral("bench"));
    camsim.setProcessEnvironment(environment);
    camsim.start(QStringLiteral(VELMORA_CAMSIM_BINARY),
                 {QStringLiteral("--size"), QLatin1String(size), QStringLiteral("--stamp")});
    camsim.waitForStarted();
    // The first line camsim prints must match "visca <host>:<port> rtsp <url>"; it is given up to
    // 10 s to appear.
    camsim.waitForReadyRead(10000);
    const QString line = QString::fromUtf8(camsim.readLine()).trimmed();
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(R"(visca [\d.]+:(\d+) rtsp (\S+))")).match(line);
    if (!m.hasMatch()) {
        std::fprintf(stderr, "no camera line: %s\n", qPrintable(line));
        return;
    }
    const quint16 visca_port = static_cast<quint16>(m.captured(1).toUInt());
    // The camera line names the user only.
    Player player(m.captured(2).replace(QStringLiteral("rtsp://admin@"), QStringLiteral("rtsp://admin:bench@")));
    Frame frame, reference;
    // At 30 fps, 60 frames is about two seconds. Any pull that times out (5 s) ends this size's
    // measurement.
    for (int i = 0; i < 60; ++i)  // two seconds to settle
        if (!player.next(frame)) {
            std::fprintf(stderr, "no frames\n");
            return;
        }

    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    const long before = cpu_ticks(camsim.processId());
    QElapsedTimer wall;
    wall.start();
    int frames = 0;
    while (wall.elapsed() < seconds * 1000)
        frames += player.next(frame) ? 1 : 0;
    const double elapsed = wall.elapsed() / 1000.0;
    // CPU share is the tick delta over the tick rate over wall seconds. For example, 150 ticks at
    // 100 per second over 10 s gives 0.15, printed as 15.0 %.
    const double cpu = double(cpu_ticks(camsim.processId()) - before) / ticks_per_second / elapsed;
    std::printf("%s: camsim CPU %.1f %% of one core, %.1f frames/s received\n", size, cpu * 100, frames / elapsed);

    QUdpSocket socket;
    std::vector<double> to_creation, to_player;
    // Each of the 12 rounds takes a fresh reference frame, then sends one of two drive datagrams,
    // alternating by round parity.
    for (int round = 0; round < 12; ++round) {
        player.next(reference);
        const uint64_t sent = camsim::stamp::now_us();
        const char *drive = round % 2 ? "8101060118010103ff" : "8101060118010203ff";
        socket.writeDatagram(QByteArray::fromHex(drive), QHostAddress(QHostAddress::LocalHost), visca_port);
        // Waits at most 30 frames (about one second). The first frame whose mean difference from
        // the reference exceeds 4 counts as showing the datagram. Rounds without such a frame add
        // no sample, so the median may cover fewer than 12.
        for (int i = 0; i < 30 && player.next(frame); ++i) {
            if (difference(reference, frame) > 4) {
                // The stamp is the frame's creation time on the same clock as sent. Both delays
                // are in ms.
                const uint64_t created = camsim::stamp::read(frame.bgr.data(), frame.width, frame.height, stride(frame));
                to_creation.push_back((double(created) - double(sent)) / 1000);
                to_player.push_back((double(frame.received_us) - double(sent)) / 1000);
                break;
            }
        }
        // This datagram follows every round, and ten frames are then discarded before the next
        // reference is taken.
        socket.writeDatagram(QByteArray::fromHex("8101060118010303ff"), QHostAddress(QHostAddress::LocalHost), visca_port);
        for (int i = 0; i < 10; ++i)
            player.next(frame);
    }
    std::printf("%s: datagram to the first frame that shows it, median of %zu: %.1f ms to its "
                "creation (stamp), %.1f ms to its decoded arrival here (max %.1f / %.1f)\n",
                size, to_creation.size(), median(to_creation), median(to_player),
                to_creation.empty() ? 0 : *std::max_element(to_creation.begin(), to_creation.end()),
                to_player.empty() ? 0 : *std::max_element(to_player.begin(), to_player.end()));
    camsim.terminate();
    camsim.waitForFinished(5000);
}

// Renders 300 frames in this process, each 0.3 further in pan so every frame differs, and prints
// the mean time per frame.
void drawing_alone(const camsim::Panorama &panorama, int width, int height)
{
    camsim::ViewRenderer renderer(panorama, width, height);
    QImage target(width, height, QImage::Format_RGB32);
    camsim::View view;
    view.name = QStringLiteral("CAM 1");
    const int count = 300;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        view.position.pan = i * 0.3;
        renderer.render(view, target);
    }
    std::printf("drawing alone %dx%d: %.2f ms per frame (with the on-screen text)\n", width, height,
                timer.nsecsElapsed() / 1e6 / count);
}

}  // namespace

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    // Set before QGuiApplication is built, since the platform is chosen at construction; nothing
    // is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A non-numeric argument makes atoi give 0, which is raised to the floor of one second.
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    {
        QElapsedTimer timer;
        timer.start();
        // Built inside its own block so its drawing time is printed, and it is released before the
        // camsim runs.
        const camsim::Panorama panorama;
        std::printf("panorama drawn in %lld ms\n", timer.elapsed());
        drawing_alone(panorama, 1280, 720);
        drawing_alone(panorama, 1920, 1080);
    }
    measure("720p", seconds);
    measure("1080p", seconds);
    return 0;
}
