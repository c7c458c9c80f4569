// Frame to picture: the converted, scaled picture must be exactly what the straightforward
// way gives (whole frame to RGB, wrapped as a QImage, QImage::scaled with KeepAspectRatio
// and FastTransformation), own its pixels, and keep colours in their places.

#include "support/mat_frame.h"
#include "utils/video_thread.h"
#include "video/yuv_frame.h"

#include <QTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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
    if (a.size() != b.size() || a.format() != b.format())
        return QStringLiteral("size or format differs: %1x%2 vs %3x%4")
            .arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("pixel (%1, %2) differs").arg(x).arg(y);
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
    cv::RNG rng(11);
    for (uchar &byte : buffer)
        byte = uchar(rng.uniform(0, 256));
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
        const QImage picture = VideoThread::convert_to_image(frame_of(f), box.width(), box.height());
        QCOMPARE(picture.isNull(), expected.isEmpty());
        QCOMPARE(picture.size(), expected);
        const QPixmap pixmap = VideoThread::convert_cv_qt(frame_of(f), box.width(), box.height());
        QCOMPARE(pixmap.isNull(), expected.isEmpty());
        QCOMPARE(pixmap.size(), picture.size());
    }

    void same_pixels_as_qt_scaling_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("box");

        QTest::newRow("1920x1080 into 1200x600") << QSize(1920, 1080) << QSize(1200, 600);
        QTest::newRow("1920x1080 into 640x480") << QSize(1920, 1080) << QSize(640, 480);
        QTest::newRow("1280x720 into 136x136") << QSize(1280, 720) << QSize(136, 136);
        QTest::newRow("333x211 into 100x100") << QSize(333, 211) << QSize(100, 100);
        QTest::newRow("box equal to frame") << QSize(1920, 1080) << QSize(1920, 1080);
        // At its own size the picture is swapped five pixels at a time, then pixel by pixel.
        QTest::newRow("box equal to an odd frame") << QSize(333, 211) << QSize(333, 211);
        QTest::newRow("box equal to a 5-pixel frame") << QSize(5, 2) << QSize(5, 2);
        QTest::newRow("box equal to a 1-pixel frame") << QSize(1, 1) << QSize(1, 1);
        QTest::newRow("enlarged a little") << QSize(100, 100) << QSize(333, 211);
        QTest::newRow("enlarged many times") << QSize(7, 5) << QSize(1000, 1000);
        // Qt leaves fixed point past 256x enlargement and 100x reduction.
        QTest::newRow("enlarged past 256x") << QSize(4, 3) << QSize(1300, 1300);
        QTest::newRow("reduced past 100x") << QSize(1920, 1080) << QSize(12, 12);
        // Rows wider than 2048 pixels are sampled in pieces.
        QTest::newRow("wider than 2048") << QSize(2560, 1440) << QSize(3000, 3000);
        QTest::newRow("odd ratio, wide") << QSize(2221, 1013) << QSize(2947, 2000);
    }
    void same_pixels_as_qt_scaling()
    {
        QFETCH(QSize, frame);
        QFETCH(QSize, box);
        const cv::Mat f = noise_frame(frame.width(), frame.height());
        const QImage mine = VideoThread::convert_to_image(frame_of(f), box.width(), box.height());
        const QImage plain = plain_picture(f, box.width(), box.height());
        QVERIFY2(mine == plain, qPrintable(first_difference(mine, plain)));
    }

    void same_pixels_as_qt_scaling_on_many_sizes()
    {
        cv::RNG rng(2024);
        for (int i = 0; i < 400; ++i) {
            const int fw = rng.uniform(1, 800), fh = rng.uniform(1, 600);
            const int bw = rng.uniform(1, 1200), bh = rng.uniform(1, 900);
            const cv::Mat f = noise_frame(fw, fh, i);
            const QImage mine = VideoThread::convert_to_image(frame_of(f), bw, bh);
            const QImage plain = plain_picture(f, bw, bh);
            QVERIFY2(mine == plain, qPrintable(QStringLiteral("%1x%2 into %3x%4: %5")
                                                   .arg(fw).arg(fh).arg(bw).arg(bh)
                                                   .arg(first_difference(mine, plain))));
        }
    }

    void frame_inside_a_larger_buffer()
    {
        // A region of a bigger matrix has rows that do not follow each other.
        const cv::Mat big = noise_frame(1000, 700);
        const cv::Mat region = big(cv::Rect(13, 21, 640, 360));
        QVERIFY(!region.isContinuous());
        for (const QSize box : {QSize(320, 240), QSize(640, 360)}) {
            const QImage mine = VideoThread::convert_to_image(frame_of(region), box.width(), box.height());
            const QImage plain = plain_picture(region.clone(), box.width(), box.height());
            QVERIFY2(mine == plain, qPrintable(first_difference(mine, plain)));
        }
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
            const QImage picture = VideoThread::convert_to_image(frame_of(frame), box.width(), box.height());
            QCOMPARE(picture.pixelColor(0, 0), rgb);
            QCOMPARE(picture.pixelColor(picture.width() - 1, picture.height() - 1), rgb);
            QCOMPARE(VideoThread::convert_cv_qt(frame_of(frame), box.width(), box.height()).toImage().pixelColor(3, 3), rgb);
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
        const QImage picture = VideoThread::convert_to_image(frame_of(frame), box.width(), box.height());
        const QPixmap pixmap = VideoThread::convert_cv_qt(frame_of(frame), box.width(), box.height());
        const QImage expected = plain_picture(frame, box.width(), box.height());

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
        QImage spare;
        const QImage first = VideoThread::convert_to_image(frame_of(a), 320, 240, &spare);
        const QImage first_kept = first.copy();
        QImage second = VideoThread::convert_to_image(frame_of(b), 320, 240, &spare);
        QCOMPARE(first, first_kept);
        QVERIFY(second.constBits() != first.constBits());
        QVERIFY2(second == plain_picture(b, 320, 240), qPrintable(first_difference(second, plain_picture(b, 320, 240))));

        const uchar *let_go = second.constBits();
        second = QImage();
        const QImage third = VideoThread::convert_to_image(frame_of(a), 320, 240, &spare);
        QCOMPARE(third.constBits(), let_go);
        QVERIFY2(third == plain_picture(a, 320, 240), qPrintable(first_difference(third, plain_picture(a, 320, 240))));
        QCOMPARE(first, first_kept);

        // Another box, another size: new pixels, right size.
        const QImage fourth = VideoThread::convert_to_image(frame_of(a), 100, 100, &spare);
        QCOMPARE(fourth.size(), QSize(100, 56));
        QCOMPARE(third, plain_picture(a, 320, 240));
    }

    // The decoder's planes to the frame: the same pixels whatever the planes' layout (rows
    // padded, planes apart, odd sides), each pixel its own Y with the chroma of its 2 x 2 block.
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
        std::vector<uchar> scratch;
        yuv_to_bgr(planes, frame, scratch);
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
                QVERIFY2(mat_of(frame).at<cv::Vec3b>(y, x) == expected.at<cv::Vec3b>(0, 0),
                         qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
            }

        // The next picture of the same size is written where the last one was.
        if (w % 2 == 0 && h % 2 == 0) {
            const uchar *where = frame.row(0);
            yuv_to_bgr(planes, frame, scratch);
            QCOMPARE(frame.row(0), where);
            // Unless the last one is still held somewhere: that one is never written again.
            const Frame held = frame;
            yuv_to_bgr(planes, frame, scratch);
            QVERIFY(frame.row(0) != held.row(0));
        }
        yuv_to_bgr(YuvPlanes{}, frame, scratch);
        QVERIFY(frame.empty());
    }

    // The worker draws the player's picture straight from the planes: it must be the picture
    // of the frame they make, pixel for pixel, whether scaled down, enlarged or at full size.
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
        const YuvPlanes planes = random_planes(size, row_padding, plane_gap, buffer);
        Frame frame;
        yuv_to_bgr(planes, frame, scratch);
        const QImage expected = VideoThread::convert_to_image(frame, box.width(), box.height());
        QCOMPARE(VideoThread::picture_size(size, box.width(), box.height()), expected.size());

        QImage drawn(expected.size(), QImage::Format_RGB888);
        drawn.fill(Qt::magenta);
        const auto [columns, rows] = VideoThread::nearest_pixels(size, drawn.size());
        yuv_to_rgb(planes, drawn.bits(), size_t(drawn.bytesPerLine()), columns, rows, scratch);
        QVERIFY2(drawn == expected, qPrintable(first_difference(drawn, expected)));
    }

    void no_frame_gives_a_null_picture()
    {
        QVERIFY(VideoThread::convert_to_image(Frame(), 640, 480).isNull());
        QVERIFY(VideoThread::convert_cv_qt(Frame(), 640, 480).isNull());
    }
};

QTEST_MAIN(TestFrameConvert)
#include "test_frame_convert.moc"
