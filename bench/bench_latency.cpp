// Delay from a frame's creation to its picture on the GUI thread, for the program's stream
// worker (GStreamer) and, in the same run and against the same stream, for OpenCV's capture
// with its FFmpeg back end (the worker's former way of reading).
//
// The stream: the tests' RTSP server with --stamp, 1920 x 1080 at 30 fps, H.264; every frame
// carries its creation time (CLOCK_REALTIME, µs) as 64 black or white blocks in its top
// rows. Each picture that reaches the GUI thread is read back and subtracted from the clock.
// The readers run one after the other, so CPU and memory belong to one stream each.
//
// With --players N, N workers play the same stream at once into quarter-screen boxes
// (960 x 540), each picture turned into a pixmap on the GUI thread as a player window does:
// pictures per second per player, their delays, the process's CPU and the longest the GUI
// thread went without turning.
//
// Usage: bench_latency [--seconds N] (per reader, default 120) [--only gst|ffmpeg] [--players N]

#include "support/mat_frame.h"
#include "support/process_memory.h"
#include "support/rtsp_server.h"
#include "utils/video_thread.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <opencv2/videoio.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString user = QStringLiteral("admin");
const QString password = QStringLiteral("p@ss:w/rd");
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

// The stamp read back from a full-size picture: the middle of each block, bright for 1.
qint64 read_stamp(const QImage &picture)
{
    if (picture.width() % 64 != 0 || picture.height() < picture.width() / 64)
        return -1;
    const int block = picture.width() / 64;
    quint64 value = 0;
    for (int bit = 0; bit < 64; ++bit)
        value = (value << 1) | (qGreen(picture.pixel(bit * block + block / 2, block / 2)) > 128 ? 1 : 0);
    return qint64(value);
}

struct Figures {
    std::vector<std::pair<double, double>> delays;  // (seconds since start, delay ms)
    int unreadable = 0;
    double cpu_percent = 0;
    double peak_rss_growth_mb = 0;
    double seconds = 0;

    void take(const QImage &picture, const QElapsedTimer &since_start)
    {
        const qint64 stamp = read_stamp(picture);
        const double delay_ms = double(now_us() - stamp) / 1000.0;
        if (stamp < 0 || delay_ms < 0 || delay_ms > 10000)
            ++unreadable;
        else
            delays.emplace_back(since_start.elapsed() / 1000.0, delay_ms);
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
            worker = std::make_unique<VideoThread>(server.location(), user, password, width, height);
            QObject::connect(worker.get(), &VideoThread::draw,
                             [&figures, &since_start](const QImage &picture) { figures.take(picture, since_start); });
            worker->start();
            worker->pause(false);
        },
        [&] {
            worker->stop();
            worker->wait();
            worker.reset();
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
            reader = std::thread([&, url = server.url(user, password).toStdString()] {
                cv::VideoCapture capture(url, cv::CAP_FFMPEG,
                                         {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, 5000, cv::CAP_PROP_READ_TIMEOUT_MSEC, 5000});
                cv::Mat frame;
                while (!stop && capture.read(frame)) {
                    QImage picture = VideoThread::convert_to_image(frame_of(frame), width, height);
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

// N workers on one stream, each picture made a pixmap on this thread as a player does.
void measure_players(const RtspServer &server, int players, int seconds)
{
    std::vector<std::unique_ptr<VideoThread>> workers;
    std::vector<Figures> figures(static_cast<size_t>(players));
    std::vector<int> pictures_after_warm(static_cast<size_t>(players), 0);
    QElapsedTimer since_start;
    since_start.start();
    for (int i = 0; i < players; ++i) {
        workers.push_back(std::make_unique<VideoThread>(server.location(), user, password, width / 2, height / 2));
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
}

}  // namespace

int main(int argc, char **argv)
{
    // Pixmaps need a GUI application; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int seconds = 120;
    int players = 0;
    QString only;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--only"))
            only = args[i + 1];
        else if (args[i] == QLatin1String("--players"))
            players = args[i + 1].toInt();
    }

    RtspServer::Stream stream;
    stream.width = width;
    stream.height = height;
    stream.fps = 30;
    stream.stamp = true;
    RtspServer server(user, password, stream);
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
    if (only.isEmpty() || only == QLatin1String("gst"))
        print_row("worker (GStreamer)", measure_worker(server, seconds));
    std::fflush(stdout);
    if (only.isEmpty() || only == QLatin1String("ffmpeg"))
        print_row("OpenCV + FFmpeg", measure_opencv(server, seconds));
    return 0;
}
