// Frame to picture, on a photograph, 1920x1080, into the player's default box, a smaller one
// and its own size:
// - a blue-green-red frame (the preset dialog, old presets' icons): the straightforward
//   sequence (whole frame to RGB, wrap, QImage::scaled with FastTransformation), the
//   program's convert_to_image, OpenCV's resize then swap, libyuv's scale then swap;
// - the decoder's planes (the worker, every frame): the program's yuv_to_rgb32, and libyuv
//   into a three-byte picture (what the worker drew before); the screenshot frame, the
//   program's against OpenCV's;
// - what QPixmap::fromImage costs the GUI thread for a picture of three and of four bytes.
//
// The photograph is the first of these that exists (VELMORA_BENCH_PICTURE first), cut to
// 16:9 and brought to 1920x1080; Debian's mate-backgrounds ships the others. Without any, a
// synthetic picture stands in and the context line says so.

#include "support/mat_frame.h"
#include "video/frame_convert.h"
#include "video/yuv_frame.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/scale_rgb.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

std::string picture_source;
constexpr int width_of_photograph = 1920;
constexpr int height_of_photograph = 1080;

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
    return convert_to_image(view, width, height);
}

// As the worker does: the pixels of the picture the player let go of are drawn again.
QImage convert_into_reused_image(const cv::Mat &frame, int width, int height)
{
    static const Frame view = frame_of(frame);
    static QImage spare;
    return convert_to_image(view, width, height, &spare);
}

// libyuv: nearest-pixel scaling of the blue-green-red frame, then its blue/red swap (RAW and
// RGB24 are each other's byte order) into the picture; at full size the swap alone.
QImage libyuv_scale_then_swap(const cv::Mat &frame, int width, int height)
{
    static std::vector<uchar> scratch;
    const QSize size = QSize(frame.cols, frame.rows).scaled(width, height, Qt::KeepAspectRatio);
    QImage picture(size, QImage::Format_RGB888);
    const uchar *from = frame.data;
    int from_step = int(frame.step);
    if (size != QSize(frame.cols, frame.rows)) {
        scratch.resize(size_t(size.width()) * 3 * size_t(size.height()));
        libyuv::RGBScale(frame.data, int(frame.step), frame.cols, frame.rows, scratch.data(), size.width() * 3,
                         size.width(), size.height(), libyuv::kFilterNone);
        from = scratch.data();
        from_step = size.width() * 3;
    }
    libyuv::RAWToRGB24(from, from_step, picture.bits(), int(picture.bytesPerLine()), size.width(), size.height());
    return picture;
}

// The decoder's planes of the photograph (I420), as the worker gets them.
struct Planes {
    cv::Mat i420;
    YuvPlanes planes;
};

const Planes &photograph_planes()
{
    static const Planes p = [] {
        Planes out;
        cv::cvtColor(photograph(), out.i420, cv::COLOR_BGR2YUV_I420);
        out.planes.width = width_of_photograph;
        out.planes.height = height_of_photograph;
        out.planes.y = out.i420.data;
        out.planes.u = out.planes.y + width_of_photograph * height_of_photograph;
        out.planes.v = out.planes.u + width_of_photograph * height_of_photograph / 4;
        out.planes.y_stride = width_of_photograph;
        out.planes.u_stride = out.planes.v_stride = width_of_photograph / 2;
        return out;
    }();
    return p;
}

QImage reused_picture(QSize size, QImage::Format format)
{
    static QImage spare;
    if (spare.size() != size || spare.format() != format)
        spare = QImage(size, format);
    return spare;
}

// The worker's drawing: the program's own function (libyuv, planes scaled first).
QImage planes_program(const Planes &p, int width, int height)
{
    static std::vector<uchar> scratch;
    const QSize size = picture_size(QSize(p.planes.width, p.planes.height), width, height);
    QImage picture = reused_picture(size, QImage::Format_RGB32);
    yuv_to_rgb32(p.planes, picture.bits(), size_t(picture.bytesPerLine()), size.width(), size.height(), scratch);
    return picture;
}

// The same with libyuv's calls in the open, into either format: four bytes
// (QImage::Format_RGB32), which a pixmap takes as it is, or three (QImage::Format_RGB888).
template <QImage::Format format, libyuv::FilterMode filter = libyuv::kFilterNone>
QImage planes_libyuv(const Planes &p, int width, int height)
{
    static std::vector<uchar> scratch;
    const YuvPlanes &in = p.planes;
    const QSize size = picture_size(QSize(in.width, in.height), width, height);
    QImage picture = reused_picture(size, format);
    const uchar *y = in.y, *u = in.u, *v = in.v;
    int ys = int(in.y_stride), us = int(in.u_stride), vs = int(in.v_stride);
    if (size != QSize(in.width, in.height)) {
        const int w = size.width(), h = size.height(), cw = (w + 1) / 2, ch = (h + 1) / 2;
        scratch.resize(size_t(w) * size_t(h) + 2 * size_t(cw) * size_t(ch));
        uchar *sy = scratch.data(), *su = sy + size_t(w) * size_t(h), *sv = su + size_t(cw) * size_t(ch);
        libyuv::I420Scale(y, ys, u, us, v, vs, in.width, in.height, sy, w, su, cw, sv, cw, w, h, filter);
        y = sy, u = su, v = sv, ys = w, us = vs = cw;
    }
    if (format == QImage::Format_RGB888)
        libyuv::I420ToRAW(y, ys, u, us, v, vs, picture.bits(), int(picture.bytesPerLine()), size.width(), size.height());
    else
        libyuv::I420ToARGB(y, ys, u, us, v, vs, picture.bits(), int(picture.bytesPerLine()), size.width(), size.height());
    return picture;
}

template <QImage (*convert)(const Planes &, int, int)>
void run_planes(benchmark::State &state)
{
    const Planes &p = photograph_planes();
    const int width = int(state.range(0)), height = int(state.range(1));
    for (auto _ : state) {
        QImage picture = convert(p, width, height);
        benchmark::DoNotOptimize(picture.constBits());
    }
}

// The screenshot frame: the planes to blue-green-red at full size, OpenCV's way and the
// program's.
void frame_opencv(benchmark::State &state)
{
    const cv::Mat &i420 = photograph_planes().i420;
    cv::Mat frame;
    for (auto _ : state) {
        cv::cvtColor(i420, frame, cv::COLOR_YUV2BGR_I420);
        benchmark::DoNotOptimize(frame.data);
    }
}

void frame_program(benchmark::State &state)
{
    const YuvPlanes &in = photograph_planes().planes;
    Frame frame;
    for (auto _ : state) {
        yuv_to_bgr(in, frame);
        benchmark::DoNotOptimize(frame.row(0));
    }
}

// What the GUI thread does with each picture before the label paints it.
template <QImage::Format format>
void pixmap_from(benchmark::State &state)
{
    const QImage picture = planes_libyuv<format>(photograph_planes(), int(state.range(0)), int(state.range(1))).copy();
    for (auto _ : state) {
        QPixmap pixmap = QPixmap::fromImage(picture);
        benchmark::DoNotOptimize(pixmap.cacheKey());
    }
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
BENCHMARK(run<libyuv_scale_then_swap>)->Name("libyuv_scale_then_swap")->Apply(boxes);
BENCHMARK(run_planes<planes_program>)->Name("planes_program")->Apply(boxes);
BENCHMARK(run_planes<planes_libyuv<QImage::Format_RGB888>>)->Name("planes_libyuv_rgb888")->Apply(boxes);
BENCHMARK(frame_opencv)->Name("screenshot_frame_opencv")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(frame_program)->Name("screenshot_frame_program")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(pixmap_from<QImage::Format_RGB888>)->Name("pixmap_from_rgb888")->Apply(boxes);
BENCHMARK(pixmap_from<QImage::Format_RGB32>)->Name("pixmap_from_rgb32")->Apply(boxes);

int main(int argc, char **argv)
{
    // Pixmaps need a GUI application; nothing is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int no_arguments = 1;
    QGuiApplication app(no_arguments, argv);
    benchmark::Initialize(&argc, argv);
    photograph();
    benchmark::AddCustomContext("picture", picture_source);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
