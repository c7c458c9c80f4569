// Delay from a frame's creation to its picture on the GUI thread, and what one player costs,
// each against a plain GStreamer anchor on the same stream, in one run:
//   worker   the program's stream worker (GStreamer, the guard in front of rtspsrc), in this
//            process: delay, this process's CPU and memory growth;
//   plain    `rtspsrc latency=0 protocols=tcp ! decodebin ! appsink sync=false drop=true
//            max-buffers=1`, its samples handed to the GUI thread as they are: the least any
//            GStreamer reader can do, the anchor for the worker's delay;
//   player   the real program under Xvfb with one player window of the stream's size
//            (1920 x 1080), from its own database under a temporary HOME: the process's CPU
//            and resident memory;
//   viewer   `gst-launch-1.0 rtspsrc ! decodebin ! videoconvert ! ximagesink` on the same
//            display: the anchor for the player's CPU and memory;
// then the ratios. OpenCV's capture with its FFmpeg back end (the worker's way of reading
// before GStreamer) runs only when asked for (--only ffmpeg).
//
// The stream: the tests' RTSP server with --stamp, 1920 x 1080 at 30 fps, H.264, open to
// anyone (no password to look up); every frame carries its creation time (CLOCK_REALTIME,
// µs) as 64 black or white blocks in its top rows. Each picture that reaches the GUI thread
// is read back and subtracted from the clock. The readers run one after the other, so CPU
// and memory belong to one stream each. The two windows are photographed at the end of
// their run: "live" says the stamp on screen was under a second old.
//
// With --players N, N workers play the same stream at once into quarter-screen boxes
// (960 x 540), each picture turned into a pixmap on the GUI thread as a player window does:
// pictures per second per player, their delays, the process's CPU and the longest the GUI
// thread went without turning.
//
// The program asks the credential store for the camera's password, so run it with the
// tests' private one: HOME=$(mktemp -d) scripts/with-keyring.sh build-bench/bench/bench_latency
// Usage: bench_latency [--seconds N] (per reader, default 120)
//                      [--only worker|plain|player|viewer|ffmpeg] [--players N]
//                      [--rounds N] (program and viewer in turn, default 3)

#include "models.h"
#include "support/mat_frame.h"
#include "support/process_memory.h"
#include "support/rtsp_server.h"
#include "support/xvfb.h"
#include "video/frame_convert.h"
#include "utils/video_thread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <opencv2/videoio.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int width = 1920;
constexpr int height = 1080;

qint64 now_us()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User and system time of another process so far, from /proc/<pid>/stat; -1 once it is gone.
double cpu_seconds_of(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold spaces; the fields after it are counted from its end.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The stamp read back from a full-size picture, `bright(x, y)` telling whether a pixel is
// white: the middle of each block, 1 for white.
qint64 read_stamp(int picture_width, int picture_height, const std::function<bool(int, int)> &bright)
{
    if (picture_width % 64 != 0 || picture_height < picture_width / 64)
        return -1;
    const int block = picture_width / 64;
    quint64 value = 0;
    for (int bit = 0; bit < 64; ++bit)
        value = (value << 1) | (bright(bit * block + block / 2, block / 2) ? 1 : 0);
    return qint64(value);
}

qint64 read_stamp(const QImage &picture)
{
    return read_stamp(picture.width(), picture.height(),
                      [&picture](int x, int y) { return qGreen(picture.pixel(x, y)) > 128; });
}

struct Figures {
    std::vector<std::pair<double, double>> delays;  // (seconds since start, delay ms)
    int unreadable = 0;
    double cpu_percent = 0;
    double peak_rss_growth_mb = 0;
    double seconds = 0;

    void take(qint64 stamp, const QElapsedTimer &since_start)
    {
        const double delay_ms = double(now_us() - stamp) / 1000.0;
        if (stamp < 0 || delay_ms < 0 || delay_ms > 10000)
            ++unreadable;
        else
            delays.emplace_back(since_start.elapsed() / 1000.0, delay_ms);
    }
    void take(const QImage &picture, const QElapsedTimer &since_start) { take(read_stamp(picture), since_start); }
    double median() const
    {
        std::vector<double> all;
        for (const auto &d : delays)
            all.push_back(d.second);
        std::sort(all.begin(), all.end());
        return all.empty() ? 0 : all[all.size() / 2];
    }
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

std::vector<double> delays_between(const Figures &f, double from_s, double to_s)
{
    std::vector<double> out;
    for (const auto &[at, delay] : f.delays)
        if (at >= from_s && at < to_s)
            out.push_back(delay);
    return out;
}

// Runs the event loop for `seconds` while `reader` delivers pictures to `figures`; samples
// CPU and memory around it. The first 3 s (connection, first key frame) are left out.
template <typename Start, typename Stop>
Figures measure(int seconds, Start start, Stop stop)
{
    Figures figures;
    QElapsedTimer since_start;
    const double rss_before = resident_mb();
    since_start.start();
    start(figures, since_start);

    QEventLoop loop;
    double cpu_at_warm = 0;
    QElapsedTimer warm;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        figures.peak_rss_growth_mb = std::max(figures.peak_rss_growth_mb, resident_mb() - rss_before);
        if (!warm.isValid() && since_start.elapsed() >= 3000) {
            warm.start();
            cpu_at_warm = cpu_seconds();
        }
        if (since_start.elapsed() >= (seconds + 3) * 1000)
            loop.quit();
    });
    sampler.start(250);
    loop.exec();
    figures.cpu_percent = 100.0 * (cpu_seconds() - cpu_at_warm) / (warm.elapsed() / 1000.0);
    figures.seconds = warm.elapsed() / 1000.0;
    stop();
    // Pictures from the warm-up are dropped.
    figures.delays.erase(std::remove_if(figures.delays.begin(), figures.delays.end(),
                                        [](const auto &d) { return d.first < 3.0; }),
                         figures.delays.end());
    return figures;
}

Figures measure_worker(const RtspServer &server, int seconds)
{
    std::unique_ptr<VideoThread> worker;
    return measure(
        seconds,
        [&](Figures &figures, const QElapsedTimer &since_start) {
            worker = std::make_unique<VideoThread>(server.location(), QString(), QString(), width, height);
            QObject::connect(worker.get(), &VideoThread::draw,
                             [&figures, &since_start](const QImage &picture) { figures.take(picture, since_start); });
            // A player would try again; the bench says so instead, since its figures lack the reader.
            QObject::connect(worker.get(), &VideoThread::stream_ended, [](VideoThread::StreamEnd why) {
                if (why != VideoThread::StreamEnd::Stopped)
                    std::fprintf(stderr, "worker: the stream ended early (%d)\n", int(why));
            });
            worker->start();
            worker->pause(false);
        },
        [&] {
            worker->stop();
            worker->wait();
            worker.reset();
        });
}

// The stamp of a decoded sample, from its luma plane.
qint64 read_stamp(GstSample *sample)
{
    GstVideoInfo info;
    GstVideoFrame frame;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
        || !gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ))
        return -1;
    const auto *luma = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const qint64 stamp = GST_VIDEO_INFO_IS_YUV(&info)
                             ? read_stamp(GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
                                          [&](int x, int y) { return luma[y * stride + x] > 128; })
                             : -1;
    gst_video_frame_unmap(&frame);
    return stamp;
}

// The anchor: GStreamer's own decoding chain, every sample handed to the GUI thread as it
// comes out of appsink, where its stamp is read.
Figures measure_plain_pipeline(const RtspServer &server, int seconds)
{
    GstElement *pipeline = nullptr;
    std::atomic<bool> stop{false};
    std::thread puller;
    QObject receiver;
    return measure(
        seconds,
        [&](Figures &figures, const QElapsedTimer &since_start) {
            const QString description =
                QStringLiteral("rtspsrc location=%1 latency=0 protocols=tcp ! decodebin ! appsink name=sink "
                               "sync=false drop=true max-buffers=1")
                    .arg(server.location());
            GError *error = nullptr;
            pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
            if (!pipeline) {
                std::fprintf(stderr, "plain pipeline: %s\n", error ? error->message : "?");
                g_clear_error(&error);
                return;
            }
            GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
            gst_element_set_state(pipeline, GST_STATE_PLAYING);
            puller = std::thread([&, sink] {
                while (!stop) {
                    GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 100 * GST_MSECOND);
                    if (!sample)
                        continue;
                    QMetaObject::invokeMethod(
                        &receiver,
                        [&figures, &since_start, sample] {
                            figures.take(read_stamp(sample), since_start);
                            gst_sample_unref(sample);
                        },
                        Qt::QueuedConnection);
                }
                gst_object_unref(sink);
            });
        },
        [&] {
            stop = true;
            if (puller.joinable())
                puller.join();
            // Samples still queued are dropped with their events; run them out instead.
            QCoreApplication::sendPostedEvents(&receiver);
            if (pipeline) {
                gst_element_set_state(pipeline, GST_STATE_NULL);
                gst_object_unref(pipeline);
            }
        });
}

// The former worker's loop: read, convert to the picture, queue it to the GUI thread.
Figures measure_opencv(const RtspServer &server, int seconds)
{
    std::atomic<bool> stop{false};
    std::thread reader;
    QObject receiver;
    return measure(
        seconds,
        [&](Figures &figures, const QElapsedTimer &since_start) {
            reader = std::thread([&, url = server.url(QString(), QString()).toStdString()] {
                cv::VideoCapture capture(url, cv::CAP_FFMPEG,
                                         {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, 5000, cv::CAP_PROP_READ_TIMEOUT_MSEC, 5000});
                cv::Mat frame;
                while (!stop && capture.read(frame)) {
                    QImage picture = convert_to_image(frame_of(frame), width, height);
                    QMetaObject::invokeMethod(
                        &receiver, [&figures, &since_start, picture] { figures.take(picture, since_start); },
                        Qt::QueuedConnection);
                }
            });
        },
        [&] {
            stop = true;
            reader.join();
            QCoreApplication::removePostedEvents(&receiver);
        });
}

// A process measured from outside: CPU over the measured seconds, resident memory sampled
// every 250 ms (the median) and the most it ever was (VmHWM).
struct ProcessFigures {
    bool ran = false;
    double cpu_percent = 0;
    double rss_mb = 0;
    double peak_rss_mb = 0;
    std::optional<double> on_screen_delay_ms;  // of the picture photographed at the end
};

void wait_ms(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// `program` started and showing; `window` (an X window id, or "root") is photographed at the
// end for the stamp it shows.
ProcessFigures measure_process(QProcess &program, const Xvfb &xvfb, const QString &window, int seconds)
{
    ProcessFigures figures;
    const qint64 pid = program.processId();
    wait_ms(3000);
    const double cpu_before = cpu_seconds_of(pid);
    QElapsedTimer measured;
    measured.start();
    std::vector<double> rss;
    while (!measured.hasExpired(qint64(seconds) * 1000) && program.state() == QProcess::Running) {
        wait_ms(250);
        rss.push_back(resident_mb(pid));
    }
    const double cpu_after = cpu_seconds_of(pid);
    figures.peak_rss_mb = peak_resident_mb(pid);
    if (program.state() != QProcess::Running || cpu_before < 0 || cpu_after < 0)
        return figures;
    figures.ran = true;
    figures.cpu_percent = 100.0 * (cpu_after - cpu_before) / (measured.elapsed() / 1000.0);
    figures.rss_mb = percentile(rss, 0.5);
    const QImage shot = xvfb.picture(window);
    const qint64 taken_us = now_us();
    const qint64 stamp = shot.isNull() ? -1 : read_stamp(shot.copy(0, 0, width, height));
    if (stamp > 0 && taken_us - stamp < 10000000)
        figures.on_screen_delay_ms = double(taken_us - stamp) / 1000.0;
    return figures;
}

void end_process(QProcess &program)
{
    if (program.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(program.processId()), SIGTERM);
    if (!program.waitForFinished(15000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

// The real program, one player window of the stream's size at the top left of the screen.
ProcessFigures measure_player(const RtspServer &server, int seconds)
{
    QTemporaryDir home;
    QDir(home.path()).mkpath("Documents");
    {
        Store store(home.path() + "/Documents/velmora.db");
        Camera camera;
        camera.name = "Latency";
        camera.ip_address = "127.0.0.1";
        camera.visca_port = 9;
        camera.rtsp_port = server.port();
        const int id = store.add_camera(camera);
        CameraChanges changes;
        changes.player_settings = QStringLiteral(R"({"x": 0, "y": 0, "w": %1, "h": %2})").arg(width).arg(height);
        store.update_camera(id, changes);
        store.save_app_settings(
            QStringLiteral(R"({"x": %1, "y": 10, "w": 212, "h": 700, "active_players": [%2]})").arg(width + 10).arg(id));
    }
    Xvfb xvfb(QSize(width + 300, height + 100));
    QProcess program;
    QProcessEnvironment env = xvfb.program_environment();
    env.insert("HOME", home.path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(VELMORA_BINARY, QStringList());
    const QString window = program.waitForStarted() ? xvfb.wait_for_window("Latency", 30000, &program) : QString();
    ProcessFigures figures;
    if (!window.isEmpty())
        figures = measure_process(program, xvfb, window, seconds);
    end_process(program);
    return figures;
}

// gst-launch's own viewer; with no window manager its window opens at the top left.
ProcessFigures measure_viewer(const RtspServer &server, int seconds)
{
    Xvfb xvfb(QSize(width + 300, height + 100));
    QProcess viewer;
    viewer.setProcessEnvironment(xvfb.program_environment());
    viewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    viewer.setStandardOutputFile(QProcess::nullDevice());
    viewer.start("gst-launch-1.0", {"rtspsrc", "location=" + server.location(), "!", "decodebin", "!",
                                    "videoconvert", "!", "ximagesink"});
    ProcessFigures figures;
    if (viewer.waitForStarted())
        figures = measure_process(viewer, xvfb, "root", seconds);
    end_process(viewer);
    return figures;
}

// N workers on one stream, each picture made a pixmap on this thread as a player does.
void measure_players(const RtspServer &server, int players, int seconds)
{
    std::vector<std::unique_ptr<VideoThread>> workers;
    std::vector<Figures> figures(static_cast<size_t>(players));
    std::vector<int> pictures_after_warm(static_cast<size_t>(players), 0);
    QElapsedTimer since_start;
    since_start.start();
    for (int i = 0; i < players; ++i) {
        workers.push_back(
            std::make_unique<VideoThread>(server.location(), QString(), QString(), width / 2, height / 2));
        QObject::connect(workers.back().get(), &VideoThread::draw, [&, i](const QImage &picture) {
            figures[size_t(i)].take(picture, since_start);
            const QPixmap shown = QPixmap::fromImage(picture);
            Q_UNUSED(shown);
            if (since_start.elapsed() >= 3000)
                ++pictures_after_warm[size_t(i)];
        });
        workers.back()->start();
        workers.back()->pause(false);
    }
    QEventLoop loop;
    double cpu_at_warm = 0;
    QElapsedTimer warm;
    QElapsedTimer since_tick;
    qint64 longest_gap_ms = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (warm.isValid())
            longest_gap_ms = std::max(longest_gap_ms, since_tick.elapsed());
        since_tick.start();
        if (!warm.isValid() && since_start.elapsed() >= 3000) {
            warm.start();
            cpu_at_warm = cpu_seconds();
        }
        if (since_start.elapsed() >= (seconds + 3) * 1000)
            loop.quit();
    });
    ticker.start(10);
    loop.exec();
    const double cpu = 100.0 * (cpu_seconds() - cpu_at_warm) / (warm.elapsed() / 1000.0);
    const double measured_s = warm.elapsed() / 1000.0;
    for (auto &worker : workers) {
        worker->stop();
        worker->wait();
    }
    std::printf("%d players at 960 x 540 on one 1080p30 stream, %.0f s; CPU %.1f %% of one core in all; "
                "longest GUI gap %lld ms (10 ms timer)\n",
                players, measured_s, cpu, longest_gap_ms);
    std::printf("%-8s %9s %8s %8s %8s\n", "player", "pictures/s", "median", "p95", "worst");
    for (int i = 0; i < players; ++i) {
        std::vector<double> delays;
        for (const auto &d : figures[size_t(i)].delays)
            if (d.first >= 3.0)
                delays.push_back(d.second);
        std::printf("%-8d %9.1f %8.1f %8.1f %8.1f\n", i + 1, pictures_after_warm[size_t(i)] / measured_s,
                    percentile(delays, 0.5), percentile(delays, 0.95), percentile(delays, 1.0));
    }
}

void print_row(const char *name, const Figures &f)
{
    std::vector<double> all;
    for (const auto &d : f.delays)
        all.push_back(d.second);
    const double last = f.delays.empty() ? 0 : f.delays.back().first;
    const double first10 = percentile(delays_between(f, 3, 13), 0.5);
    const double last10 = percentile(delays_between(f, last - 10, last + 1), 0.5);
    std::printf("%-22s %7zu %7.1f %7.1f %7.1f %+8.1f %7.1f %8.1f %6d\n", name, all.size(), percentile(all, 0.5),
                percentile(all, 0.95), percentile(all, 1.0), last10 - first10, f.cpu_percent,
                f.peak_rss_growth_mb, f.unreadable);
    std::fflush(stdout);
}

void print_process(const char *name, const ProcessFigures &f)
{
    if (!f.ran) {
        std::printf("%-22s did not run to the end\n", name);
    } else {
        const QByteArray screen = f.on_screen_delay_ms
                                      ? QByteArray("live, ") + QByteArray::number(*f.on_screen_delay_ms, 'f', 0) + " ms"
                                      : QByteArray("NOT LIVE");
        std::printf("%-22s %7.1f %8.1f %8.1f   %s\n", name, f.cpu_percent, f.rss_mb, f.peak_rss_mb,
                    screen.constData());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    // Pixmaps need a GUI application; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // One plug-in registry for this process, the program and gst-launch, made here: a reader
    // that finds none scans every plug-in installed, and keeps some of them loaded.
    QTemporaryDir registry;
    qputenv("GST_REGISTRY", (registry.path() + "/registry.bin").toUtf8());
    gst_init(nullptr, nullptr);
    int seconds = 120;
    int players = 0;
    int rounds = 3;
    QString only;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--only"))
            only = args[i + 1];
        else if (args[i] == QLatin1String("--players"))
            players = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
    }
    const auto wanted = [&only](const char *reader) {
        return only.isEmpty() ? qstrcmp(reader, "ffmpeg") != 0 : only == QLatin1String(reader);
    };

    RtspServer::Stream stream;
    stream.width = width;
    stream.height = height;
    stream.fps = 30;
    stream.stamp = true;
    RtspServer server(QString(), QString(), stream, RtspServer::Auth::None);
    if (!server.is_listening()) {
        std::fprintf(stderr, "the stamped RTSP server did not start\n");
        return 1;
    }
    if (players > 0) {
        measure_players(server, players, seconds);
        return 0;
    }
    std::printf("1920x1080 30 fps H.264 over RTSP on 127.0.0.1, %d s per reader after 3 s warm-up\n", seconds);
    std::printf("delay = frame creation to picture on the GUI thread, ms; drift = median of the last 10 s "
                "minus the first 10 s;\nCPU = this process, %% of one core; RSS = peak growth in MB\n\n");
    std::printf("%-22s %7s %7s %7s %7s %8s %7s %8s %6s\n", "reader", "frames", "median", "p95", "worst", "drift",
                "CPU %", "RSS MB", "unread");
    std::fflush(stdout);
    std::optional<Figures> worker, plain;
    if (wanted("worker"))
        print_row("worker (GStreamer)", *(worker = measure_worker(server, seconds)));
    if (wanted("plain"))
        print_row("plain appsink pipeline", *(plain = measure_plain_pipeline(server, seconds)));
    if (wanted("ffmpeg"))
        print_row("OpenCV + FFmpeg", measure_opencv(server, seconds));

    // The machine is shared: what else runs on it moves one process's CPU by a fifth from one
    // half minute to the next. The program and the viewer take turns, round after round, and
    // the ratio is taken within each round, where both met much the same machine.
    std::vector<double> cpu_ratios, memory_ratios, player_cpu, viewer_cpu, player_rss, viewer_rss;
    if (wanted("player") || wanted("viewer")) {
        std::printf("\nwhole processes under Xvfb, one 1920 x 1080 window each, in turn, %d round%s; CPU = %% of "
                    "one core;\nRSS = median and peak, MB; screen = the stamp in a screenshot taken at the end\n\n",
                    rounds, rounds == 1 ? "" : "s");
        std::printf("%-22s %7s %8s %8s   %s\n", "process", "CPU %", "RSS", "peak", "screen");
    }
    for (int round = 0; round < rounds && (wanted("player") || wanted("viewer")); ++round) {
        std::optional<ProcessFigures> player, viewer;
        if (wanted("player"))
            print_process("program, one player", *(player = measure_player(server, seconds)));
        if (wanted("viewer"))
            print_process("gst-launch ximagesink", *(viewer = measure_viewer(server, seconds)));
        if (player && player->ran)
            player_cpu.push_back(player->cpu_percent), player_rss.push_back(player->rss_mb);
        if (viewer && viewer->ran)
            viewer_cpu.push_back(viewer->cpu_percent), viewer_rss.push_back(viewer->rss_mb);
        if (player && viewer && player->ran && viewer->ran) {
            cpu_ratios.push_back(player->cpu_percent / viewer->cpu_percent);
            memory_ratios.push_back(player->rss_mb / viewer->rss_mb);
        }
    }

    std::printf("\n");
    if (worker && plain && plain->median() > 0)
        std::printf("delay to the GUI thread: worker / plain pipeline = %.2f (%.1f / %.1f ms median)\n",
                    worker->median() / plain->median(), worker->median(), plain->median());
    if (!cpu_ratios.empty()) {
        const auto range = [](const std::vector<double> &v) -> QByteArray {
            return QByteArray::number(*std::min_element(v.begin(), v.end()), 'f', 2) + "-"
                   + QByteArray::number(*std::max_element(v.begin(), v.end()), 'f', 2);
        };
        std::printf("one player / gst-launch viewer, median of %zu rounds: CPU %.2f (%.1f / %.1f %%; rounds %s), "
                    "memory %.2f (%.0f / %.0f MB)\n",
                    cpu_ratios.size(), percentile(cpu_ratios, 0.5), percentile(player_cpu, 0.5),
                    percentile(viewer_cpu, 0.5), range(cpu_ratios).constData(), percentile(memory_ratios, 0.5),
                    percentile(player_rss, 0.5), percentile(viewer_rss, 0.5));
    }
    return 0;
}
