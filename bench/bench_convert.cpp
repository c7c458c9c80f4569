// Frame to picture: the straightforward sequence (whole frame to RGB, wrap, QImage::scaled
// with FastTransformation) against VideoThread::convert_to_image, which gives the same
// pixels. On a photograph, 1920x1080, into the player's default box and a smaller one.
//
// The photograph is the first of these that exists (VELMORA_BENCH_PICTURE first), cut to
// 16:9 and brought to 1920x1080; Debian's mate-backgrounds ships the others. Without any, a
// synthetic picture stands in and the context line says so.

#include "support/mat_frame.h"
#include "utils/video_thread.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QImage>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

std::string picture_source;

cv::Mat photograph()
{
    static const cv::Mat frame = [] {
        std::vector<std::string> candidates{"/usr/share/backgrounds/mate/nature/Garden.jpg",
                                            "/usr/share/backgrounds/mate/nature/Storm.jpg",
                                            "/usr/share/wallpapers/Path/contents/images/2560x1600.jpg"};
        if (const char *chosen = std::getenv("VELMORA_BENCH_PICTURE"))
            candidates.insert(candidates.begin(), chosen);
        for (const std::string &path : candidates) {
            cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
            if (image.empty())
                continue;
            const int height = std::min(image.rows, image.cols * 9 / 16);
            const int width = height * 16 / 9;
            const cv::Mat cut = image(cv::Rect((image.cols - width) / 2, (image.rows - height) / 2, width, height));
            cv::Mat frame;
            cv::resize(cut, frame, cv::Size(1920, 1080), 0, 0, cv::INTER_AREA);
            picture_source = path;
            return frame;
        }
        cv::Mat frame(1080, 1920, CV_8UC3);
        for (int y = 0; y < frame.rows; ++y)
            for (int x = 0; x < frame.cols; ++x)
                frame.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x / 8), uchar(y / 5), uchar((x + y) / 12));
        cv::Mat noise(frame.size(), CV_8UC3);
        cv::randn(noise, 0, 12);
        frame += noise;
        picture_source = "synthetic gradient with noise (no photograph found)";
        return frame;
    }();
    return frame;
}

QImage plain_sequence(const cv::Mat &frame, int width, int height)
{
    cv::Mat rgb;
    cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
    const QImage wrapped(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888);
    QImage picture = wrapped.scaled(width, height, Qt::KeepAspectRatio, Qt::FastTransformation);
    // At the frame's own size scaled() hands back the wrapper around rgb, which dies here.
    if (picture.constBits() == rgb.data)
        picture = picture.copy();
    return picture;
}

// OpenCV's own nearest-pixel resize to the picture size, then the colour swap straight into
// the QImage. Fast too, but a pixel off from Qt's choice at a few columns and rows.
QImage resize_exact_then_swap(const cv::Mat &frame, int width, int height)
{
    const QSize size = QSize(frame.cols, frame.rows).scaled(width, height, Qt::KeepAspectRatio);
    QImage picture(size, QImage::Format_RGB888);
    cv::Mat small;
    cv::resize(frame, small, cv::Size(size.width(), size.height()), 0, 0, cv::INTER_NEAREST_EXACT);
    cv::Mat target(size.height(), size.width(), CV_8UC3, picture.bits(), size_t(picture.bytesPerLine()));
    cv::cvtColor(small, target, cv::COLOR_BGR2RGB);
    return picture;
}

QImage convert_to_new_image(const cv::Mat &frame, int width, int height)
{
    static const Frame view = frame_of(frame);
    return VideoThread::convert_to_image(view, width, height);
}

// As the worker does: the pixels of the picture the player let go of are drawn again.
QImage convert_into_reused_image(const cv::Mat &frame, int width, int height)
{
    static const Frame view = frame_of(frame);
    static QImage spare;
    return VideoThread::convert_to_image(view, width, height, &spare);
}

template <QImage (*convert)(const cv::Mat &, int, int)>
void run(benchmark::State &state)
{
    const cv::Mat frame = photograph();
    const int width = int(state.range(0)), height = int(state.range(1));
    for (auto _ : state) {
        QImage picture = convert(frame, width, height);
        benchmark::DoNotOptimize(picture.constBits());
    }
}

void boxes(benchmark::internal::Benchmark *b)
{
    // Wall time: OpenCV spreads cvtColor and resize over its worker threads.
    // The machine is shared: the fastest repetition says most about the code itself.
    b->Args({1200, 600})->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond)->UseRealTime();
    b->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });
}

}  // namespace

BENCHMARK(run<plain_sequence>)->Name("plain_sequence")->Apply(boxes);
BENCHMARK(run<convert_to_new_image>)->Name("convert_to_image")->Apply(boxes);
BENCHMARK(run<convert_into_reused_image>)->Name("convert_to_image_reused")->Apply(boxes);
BENCHMARK(run<resize_exact_then_swap>)->Name("resize_nearest_exact_then_swap")->Apply(boxes);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    photograph();
    benchmark::AddCustomContext("picture", picture_source);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
