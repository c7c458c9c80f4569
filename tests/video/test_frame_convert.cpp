// Frame to picture: the converted picture fits the box, shows at each pixel the frame's pixel
// under it (Qt's fast scaling to the eye: within a pixel of where its pixel centre falls, so
// within a gradient step of QImage::scaled), owns its pixels and keeps colours in their
// places; at the frame's own size it is the frame exactly. The decoder's planes give the
// frame that OpenCV's conversion gives, to rounding, and the worker's picture drawn straight
// from them is the picture of that frame, to the scaling.

#include "frame_pixmap.h"
#include "support/mat_frame.h"
#include "video/frame_convert.h"
#include "video/yuv_frame.h"

#include <QTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <vector>

Q_DECLARE_METATYPE(cv::Scalar)

namespace {

QImage plain_picture(const cv::Mat &frame, int width, int height)
{
    cv::Mat rgb;
    cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
    const QImage wrapped(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888);
    // copy(): when no scaling is needed scaled() hands back the wrapper over rgb itself.
    return wrapped.scaled(width, height, Qt::KeepAspectRatio, Qt::FastTransformation).copy();
}

// Noise, so that taking a neighbouring pixel anywhere shows.
cv::Mat noise_frame(int width, int height, int seed = 7)
{
    cv::Mat frame(height, width, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    return frame;
}

QString first_difference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return QStringLiteral("size differs: %1x%2 vs %3x%4")
            .arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("pixel (%1, %2) differs").arg(x).arg(y);
    return {};
}

// The largest difference of one channel between two pictures of one size.
int largest_difference(const QImage &a, const QImage &b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

// Smooth in both directions, steep enough that a picture scaled from the wrong place, or
// shifted by a few pixels, is far off.
cv::Mat gradient_frame(int width, int height)
{
    cv::Mat frame(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x * 255 / std::max(1, width - 1)),
                                                  uchar(y * 255 / std::max(1, height - 1)),
                                                  uchar((x + y) * 255 / std::max(1, width + height - 2)));
    return frame;
}

// The frame's rows or columns a picture's row or column may show: those within one pixel of
// where its centre falls, which is all that nearest-pixel scaling can choose between.
std::vector<int> near_centre(int at, int picture, int frame)
{
    const double centre = (at + 0.5) * frame / picture;
    std::vector<int> near;
    for (int i = int(centre) - 1; i <= int(centre) + 1; ++i)
        if (i >= 0 && i < frame)
            near.push_back(i);
    return near;
}

// Where the picture of a noisy frame shows a pixel the frame has nowhere near that place, or
// with its colours moved; empty when every pixel is the frame's under it.
QString misplaced_pixel(const QImage &picture, const cv::Mat &frame)
{
    for (int y = 0; y < picture.height(); ++y) {
        const std::vector<int> rows = near_centre(y, picture.height(), frame.rows);
        for (int x = 0; x < picture.width(); ++x) {
            const std::vector<int> columns = near_centre(x, picture.width(), frame.cols);
            const QRgb shown = picture.pixel(x, y);
            bool found = false;
            for (int r : rows)
                for (int c : columns) {
                    const cv::Vec3b bgr = frame.at<cv::Vec3b>(r, c);
                    found = found || shown == qRgb(bgr[2], bgr[1], bgr[0]);
                }
            if (!found)
                return QStringLiteral("pixel (%1, %2) is no pixel near its place in the frame").arg(x).arg(y);
        }
    }
    return {};
}

// Random I420 planes of that size, each row followed by `row_padding` bytes and each plane by
// `plane_gap` bytes, in `buffer`.
YuvPlanes random_planes(QSize size, int row_padding, int plane_gap, std::vector<uchar> &buffer)
{
    const int w = size.width(), h = size.height();
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t y_stride = size_t(w + row_padding), c_stride = size_t(cw + row_padding);
    buffer.assign(y_stride * h + plane_gap + 2 * (c_stride * ch + plane_gap), 0);
    // What a decoder gives for a picture in video range: luma 16 to 235, chroma 16 to 240.
    // (Below 16, "blacker than black", libyuv and OpenCV each go their own way.)
    cv::RNG rng(11);
    for (uchar &byte : buffer)
        byte = uchar(rng.uniform(16, 236));
    YuvPlanes planes;
    planes.width = w;
    planes.height = h;
    planes.y = buffer.data();
    planes.u = planes.y + y_stride * h + plane_gap;
    planes.v = planes.u + c_stride * ch + plane_gap;
    planes.y_stride = y_stride;
    planes.u_stride = planes.v_stride = c_stride;
    return planes;
}

// The same layout with smooth planes: luma rising to the right, chroma down and across.
YuvPlanes smooth_planes(QSize size, int row_padding, int plane_gap, std::vector<uchar> &buffer)
{
    YuvPlanes planes = random_planes(size, row_padding, plane_gap, buffer);
    const int w = size.width(), h = size.height();
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    auto *y = const_cast<uchar *>(planes.y), *u = const_cast<uchar *>(planes.u), *v = const_cast<uchar *>(planes.v);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x)
            y[size_t(row) * planes.y_stride + size_t(x)] = uchar(16 + x * 219 / std::max(1, w - 1));
    for (int row = 0; row < ch; ++row)
        for (int x = 0; x < cw; ++x) {
            u[size_t(row) * planes.u_stride + size_t(x)] = uchar(96 + row * 64 / std::max(1, ch - 1));
            v[size_t(row) * planes.v_stride + size_t(x)] = uchar(96 + x * 64 / std::max(1, cw - 1));
        }
    return planes;
}

}  // namespace

class TestFrameConvert : public QObject {
    Q_OBJECT

private slots:
    void picture_fits_the_box_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("expected");  // 0x0: a null picture

        QTest::newRow("full HD into 1200x600") << QSize(1920, 1080) << QSize(1200, 600) << QSize(1066, 600);
        QTest::newRow("full HD into 640x480") << QSize(1920, 1080) << QSize(640, 480) << QSize(640, 360);
        QTest::newRow("720p into a thumbnail") << QSize(1280, 720) << QSize(136, 136) << QSize(136, 76);
        QTest::newRow("box equal to the frame") << QSize(1280, 720) << QSize(1280, 720) << QSize(1280, 720);
        QTest::newRow("enlarged") << QSize(320, 180) << QSize(1000, 1000) << QSize(1000, 562);
        QTest::newRow("a side shrinks to nothing: one pixel") << QSize(1000, 10) << QSize(50, 50) << QSize(50, 1);
        QTest::newRow("zero width") << QSize(1920, 1080) << QSize(0, 600) << QSize(0, 0);
        QTest::newRow("zero height") << QSize(1920, 1080) << QSize(1200, 0) << QSize(0, 0);
        QTest::newRow("negative") << QSize(1920, 1080) << QSize(-5, 600) << QSize(0, 0);
    }
    void picture_fits_the_box()
    {
        QFETCH(QSize, frame);
        QFETCH(QSize, box);
        QFETCH(QSize, expected);
        const cv::Mat f = noise_frame(frame.width(), frame.height());
        const QImage picture = convert_to_image(frame_of(f), box.width(), box.height());
        QCOMPARE(picture.isNull(), expected.isEmpty());
        QCOMPARE(picture.size(), expected);
        QCOMPARE(picture_size(frame, box.width(), box.height()).isEmpty(), expected.isEmpty());
        const QPixmap pixmap = convert_cv_qt(frame_of(f), box.width(), box.height());
        QCOMPARE(pixmap.isNull(), expected.isEmpty());
        QCOMPARE(pixmap.size(), picture.size());
    }

    // Every pixel of the picture is the frame's pixel under it, colours in their places:
    // scaled down, enlarged, by odd ratios, through rows wider than 2048 pixels.
    void each_pixel_is_the_one_under_it_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("box");

        QTest::newRow("1920x1080 into 1200x600") << QSize(1920, 1080) << QSize(1200, 600);
        QTest::newRow("1920x1080 into 640x480") << QSize(1920, 1080) << QSize(640, 480);
        QTest::newRow("1280x720 into 136x136") << QSize(1280, 720) << QSize(136, 136);
        QTest::newRow("333x211 into 100x100") << QSize(333, 211) << QSize(100, 100);
        QTest::newRow("enlarged a little") << QSize(100, 100) << QSize(333, 211);
        QTest::newRow("enlarged many times") << QSize(7, 5) << QSize(1000, 1000);
        QTest::newRow("enlarged past 256x") << QSize(4, 3) << QSize(1300, 1300);
        QTest::newRow("reduced past 100x") << QSize(1920, 1080) << QSize(12, 12);
        QTest::newRow("wider than 2048") << QSize(2560, 1440) << QSize(3000, 3000);
        QTest::newRow("odd ratio, wide") << QSize(2221, 1013) << QSize(2947, 2000);
    }
    void each_pixel_is_the_one_under_it()
    {
        QFETCH(QSize, frame);
        QFETCH(QSize, box);
        const cv::Mat f = noise_frame(frame.width(), frame.height());
        const QImage picture = convert_to_image(frame_of(f), box.width(), box.height());
        QCOMPARE(picture.size(), plain_picture(f, box.width(), box.height()).size());
        const QString wrong = misplaced_pixel(picture, f);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void each_pixel_is_the_one_under_it_on_many_sizes()
    {
        cv::RNG rng(2024);
        for (int i = 0; i < 200; ++i) {
            const int fw = rng.uniform(1, 600), fh = rng.uniform(1, 400);
            const int bw = rng.uniform(1, 900), bh = rng.uniform(1, 700);
            const cv::Mat f = noise_frame(fw, fh, i);
            const QImage picture = convert_to_image(frame_of(f), bw, bh);
            QCOMPARE(picture.size(), picture_size(QSize(fw, fh), bw, bh));
            const QString wrong = misplaced_pixel(picture, f);
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1x%2 into %3x%4: %5")
                                                     .arg(fw).arg(fh).arg(bw).arg(bh).arg(wrong)));
        }
    }

    // To the eye the picture is what Qt's own fast scaling makes of the frame: on a smooth
    // picture no channel is further off than a step or two of the gradient.
    void looks_as_qt_scales_it()
    {
        const cv::Mat f = gradient_frame(1920, 1080);
        for (const QSize box : {QSize(1200, 600), QSize(640, 480), QSize(136, 136), QSize(2500, 2500)}) {
            const QImage picture = convert_to_image(frame_of(f), box.width(), box.height());
            const QImage qt = plain_picture(f, box.width(), box.height());
            QCOMPARE(picture.size(), qt.size());
            QVERIFY2(largest_difference(picture, qt) <= 2,
                     qPrintable(QStringLiteral("%1x%2: %3").arg(box.width()).arg(box.height())
                                    .arg(largest_difference(picture, qt))));
        }
    }

    // At its own size the picture is the frame with blue and red swapped, every byte.
    void own_size_is_the_frame_exactly_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::newRow("full HD") << QSize(1920, 1080);
        QTest::newRow("odd sides") << QSize(333, 211);
        QTest::newRow("5 pixels") << QSize(5, 2);
        QTest::newRow("1 pixel") << QSize(1, 1);
    }
    void own_size_is_the_frame_exactly()
    {
        QFETCH(QSize, frame);
        const cv::Mat f = noise_frame(frame.width(), frame.height());
        const QImage picture = convert_to_image(frame_of(f), frame.width(), frame.height());
        const QImage plain = plain_picture(f, frame.width(), frame.height());
        QVERIFY2(picture == plain, qPrintable(first_difference(picture, plain)));
    }

    void frame_inside_a_larger_buffer()
    {
        // A region of a bigger matrix has rows that do not follow each other.
        const cv::Mat big = noise_frame(1000, 700);
        const cv::Mat region = big(cv::Rect(13, 21, 640, 360));
        QVERIFY(!region.isContinuous());
        const QImage own_size = convert_to_image(frame_of(region), 640, 360);
        const QImage plain = plain_picture(region.clone(), 640, 360);
        QVERIFY2(own_size == plain, qPrintable(first_difference(own_size, plain)));
        const QImage scaled = convert_to_image(frame_of(region), 320, 240);
        QCOMPARE(scaled.size(), QSize(320, 180));
        const QString wrong = misplaced_pixel(scaled, region);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void colours_keep_their_places_data()
    {
        QTest::addColumn<cv::Scalar>("bgr");
        QTest::addColumn<QColor>("rgb");
        QTest::newRow("red") << cv::Scalar(0, 0, 255) << QColor(255, 0, 0);
        QTest::newRow("green") << cv::Scalar(0, 255, 0) << QColor(0, 255, 0);
        QTest::newRow("blue") << cv::Scalar(255, 0, 0) << QColor(0, 0, 255);
        QTest::newRow("mixed") << cv::Scalar(10, 120, 230) << QColor(230, 120, 10);
    }
    void colours_keep_their_places()
    {
        QFETCH(cv::Scalar, bgr);
        QFETCH(QColor, rgb);
        const cv::Mat frame(720, 1280, CV_8UC3, bgr);
        for (const QSize box : {QSize(136, 136), QSize(1280, 720)}) {
            const QImage picture = convert_to_image(frame_of(frame), box.width(), box.height());
            QCOMPARE(picture.pixelColor(0, 0), rgb);
            QCOMPARE(picture.pixelColor(picture.width() - 1, picture.height() - 1), rgb);
            QCOMPARE(convert_cv_qt(frame_of(frame), box.width(), box.height()).toImage().pixelColor(3, 3), rgb);
        }
    }

    void picture_owns_its_pixels_data()
    {
        QTest::addColumn<QSize>("box");
        QTest::newRow("scaled") << QSize(640, 480);
        QTest::newRow("frame size") << QSize(1920, 1080);
    }
    void picture_owns_its_pixels()
    {
        QFETCH(QSize, box);
        cv::Mat frame = noise_frame(1920, 1080);
        const QImage expected = convert_to_image(frame_of(frame.clone()), box.width(), box.height()).copy();
        const QImage picture = convert_to_image(frame_of(frame), box.width(), box.height());
        const QPixmap pixmap = convert_cv_qt(frame_of(frame), box.width(), box.height());

        const uchar *bits = picture.constBits();
        QVERIFY(bits + picture.sizeInBytes() <= frame.datastart || bits >= frame.dataend);

        // The worker's next read, or the frame's owner, may overwrite the frame.
        frame.setTo(cv::Scalar(1, 2, 3));
        QVERIFY2(picture == expected, qPrintable(first_difference(picture, expected)));
        const QImage from_pixmap = pixmap.toImage().convertToFormat(QImage::Format_RGB888);
        QVERIFY2(from_pixmap == expected, qPrintable(first_difference(from_pixmap, expected)));
    }

    // The worker draws each picture into the pixels of one the player has let go of; a
    // picture still held anywhere is never written.
    void reused_pixels_never_change_a_picture_still_held()
    {
        const cv::Mat a = noise_frame(640, 360, 1);
        const cv::Mat b = noise_frame(640, 360, 2);
        const QImage picture_of_a = convert_to_image(frame_of(a), 320, 240);
        const QImage picture_of_b = convert_to_image(frame_of(b), 320, 240);
        QImage spare;
        const QImage first = convert_to_image(frame_of(a), 320, 240, &spare);
        const QImage first_kept = first.copy();
        QImage second = convert_to_image(frame_of(b), 320, 240, &spare);
        QCOMPARE(first, first_kept);
        QVERIFY(second.constBits() != first.constBits());
        QVERIFY2(second == picture_of_b, qPrintable(first_difference(second, picture_of_b)));

        const uchar *let_go = second.constBits();
        second = QImage();
        const QImage third = convert_to_image(frame_of(a), 320, 240, &spare);
        QCOMPARE(third.constBits(), let_go);
        QVERIFY2(third == picture_of_a, qPrintable(first_difference(third, picture_of_a)));
        QCOMPARE(first, first_kept);

        // Another box, another size: new pixels, right size.
        const QImage fourth = convert_to_image(frame_of(a), 100, 100, &spare);
        QCOMPARE(fourth.size(), QSize(100, 56));
        QCOMPARE(third, picture_of_a);
    }

    // The decoder's planes to the frame, whatever the planes' layout (rows padded, planes
    // apart, odd sides): each pixel its own Y with the chroma of its 2 x 2 block, converted
    // as OpenCV converts it, to a step of rounding.
    void yuv_planes_to_frame_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("row_padding");  // bytes after each row of every plane
        QTest::addColumn<int>("plane_gap");    // bytes between planes
        QTest::newRow("packed") << QSize(64, 36) << 0 << 0;
        QTest::newRow("rows padded, planes apart") << QSize(64, 36) << 32 << 4096;
        QTest::newRow("1 x 1") << QSize(1, 1) << 3 << 0;
        QTest::newRow("odd sides, packed") << QSize(5, 3) << 0 << 0;
        QTest::newRow("odd width, padded") << QSize(41, 20) << 23 << 100;
        QTest::newRow("odd height") << QSize(40, 21) << 0 << 0;
    }
    void yuv_planes_to_frame()
    {
        QFETCH(QSize, size);
        QFETCH(int, row_padding);
        QFETCH(int, plane_gap);
        const int w = size.width(), h = size.height();
        const size_t y_stride = size_t(w + row_padding), c_stride = size_t((w + 1) / 2 + row_padding);
        std::vector<uchar> buffer;
        const YuvPlanes planes = random_planes(size, row_padding, plane_gap, buffer);

        Frame frame;
        yuv_to_bgr(planes, frame);
        QCOMPARE(frame.type(), CV_8UC3);
        QCOMPARE(QSize(frame.cols(), frame.rows()), size);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // A 2 x 2 picture of this pixel's Y and its block's chroma, converted alone.
                cv::Mat block(3, 2, CV_8UC1, cv::Scalar(planes.y[y * y_stride + x]));
                block.at<uchar>(2, 0) = planes.u[(y / 2) * c_stride + x / 2];
                block.at<uchar>(2, 1) = planes.v[(y / 2) * c_stride + x / 2];
                cv::Mat expected;
                cv::cvtColor(block, expected, cv::COLOR_YUV2BGR_I420);
                const cv::Vec3b got = mat_of(frame).at<cv::Vec3b>(y, x), want = expected.at<cv::Vec3b>(0, 0);
                for (int c = 0; c < 3; ++c)
                    QVERIFY2(std::abs(int(got[c]) - int(want[c])) <= 3,
                             qPrintable(QStringLiteral("pixel (%1, %2), channel %3: %4, OpenCV %5")
                                            .arg(x).arg(y).arg(c).arg(got[c]).arg(want[c])));
            }

        // The next picture of the same size is written where the last one was.
        const uchar *where = frame.row(0);
        yuv_to_bgr(planes, frame);
        QCOMPARE(frame.row(0), where);
        // Unless the last one is still held somewhere: that one is never written again.
        const Frame held = frame;
        yuv_to_bgr(planes, frame);
        QVERIFY(frame.row(0) != held.row(0));
        yuv_to_bgr(YuvPlanes{}, frame);
        QVERIFY(frame.empty());
    }

    // The worker draws the player's picture straight from the planes, scaling the planes
    // themselves: at full size it is the picture of the frame they make, every byte; scaled,
    // it is that picture to the eye (planes of smooth colour, a gradient step apart).
    void yuv_planes_drawn_as_their_frame_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("row_padding");
        QTest::addColumn<int>("plane_gap");
        QTest::addColumn<QSize>("box");
        for (const QSize box : {QSize(64, 36), QSize(29, 20), QSize(640, 480), QSize(7, 7)}) {
            const QString in = QStringLiteral(" into %1 x %2").arg(box.width()).arg(box.height());
            QTest::newRow(qPrintable("packed" + in)) << QSize(64, 36) << 0 << 0 << box;
            QTest::newRow(qPrintable("padded" + in)) << QSize(64, 36) << 32 << 4096 << box;
            QTest::newRow(qPrintable("odd sides" + in)) << QSize(41, 21) << 23 << 100 << box;
        }
        QTest::newRow("full HD at its size") << QSize(1920, 1080) << 0 << 0 << QSize(1920, 1080);
        QTest::newRow("full HD padded at its size") << QSize(1920, 1080) << 64 << 0 << QSize(1920, 1080);
        QTest::newRow("full HD into a player") << QSize(1920, 1080) << 0 << 0 << QSize(1067, 600);
    }
    void yuv_planes_drawn_as_their_frame()
    {
        QFETCH(QSize, size);
        QFETCH(int, row_padding);
        QFETCH(int, plane_gap);
        QFETCH(QSize, box);
        std::vector<uchar> buffer, scratch;
        const bool own_size = picture_size(size, box.width(), box.height()) == size;
        const YuvPlanes planes = own_size ? random_planes(size, row_padding, plane_gap, buffer)
                                          : smooth_planes(size, row_padding, plane_gap, buffer);
        Frame frame;
        yuv_to_bgr(planes, frame);
        const QImage expected = convert_to_image(frame, box.width(), box.height());

        QImage drawn32(expected.size(), QImage::Format_RGB32);
        std::memset(drawn32.bits(), 0, size_t(drawn32.sizeInBytes()));
        yuv_to_rgb32(planes, drawn32.bits(), size_t(drawn32.bytesPerLine()), drawn32.width(), drawn32.height(),
                     scratch);
        // Every pixel drawn, and opaque (a pixel's fourth byte 0xff), as Format_RGB32 must be:
        // the pixmap takes the picture as it is, and a window with an alpha channel would
        // show through a pixel that is not.
        for (int y = 0; y < drawn32.height(); ++y) {
            const QRgb *row = reinterpret_cast<const QRgb *>(drawn32.constScanLine(y));
            for (int x = 0; x < drawn32.width(); ++x)
                QVERIFY2(qAlpha(row[x]) == 255, qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
        }
        const QImage drawn = drawn32.convertToFormat(QImage::Format_RGB888);
        if (own_size) {
            QVERIFY2(drawn == expected, qPrintable(first_difference(drawn, expected)));
            return;
        }
        // Where the picture has rows enough to show a gradient, that gradient (the planes
        // scale apart, so chroma may come from a row or two away). The steepest of these
        // gradients changes by about 7 a pixel: 16 is two pixels' worth and rounding; the
        // full-HD picture is within 2.
        if (drawn.height() >= 16)
            QVERIFY2(largest_difference(drawn, expected) <= 16,
                     qPrintable(QStringLiteral("off by %1").arg(largest_difference(drawn, expected))));
    }

    void no_frame_gives_a_null_picture()
    {
        QVERIFY(convert_to_image(Frame(), 640, 480).isNull());
        QVERIFY(convert_cv_qt(Frame(), 640, 480).isNull());
    }
};

QTEST_MAIN(TestFrameConvert)
#include "test_frame_convert.moc"
