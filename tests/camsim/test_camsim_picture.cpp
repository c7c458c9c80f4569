// The simulated picture without video: the view follows the head, the on-screen text comes
// and goes with the information display, and the time stamp reads back.

#include "panorama.h"
#include "stamp.h"

#include <QtTest>

#include <random>
#include <vector>

namespace {

// Mean grey-level difference below the rows a time stamp may take.
double difference(const QImage &a, const QImage &b)
{
    double total = 0;
    for (int y = 32; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            total += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return total / (a.width() * (a.height() - 32));
}

}  // namespace

class TestCamsimPicture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { _panorama = std::make_unique<camsim::Panorama>(); }

    void field_of_view_narrows_with_zoom()
    {
        QCOMPARE(camsim::field_of_view(1), 60.0);
        QCOMPARE(camsim::field_of_view(20), 3.0);
    }

    void view_follows_the_head()
    {
        camsim::ViewRenderer renderer(*_panorama, 320, 180);
        QImage first(320, 180, QImage::Format_RGB32), again(first), panned(first), zoomed(first);
        camsim::View view;
        view.display_on = false;
        renderer.render(view, first);
        renderer.render(view, again);
        QCOMPARE(difference(first, again), 0.0);
        view.position.pan = 5;
        renderer.render(view, panned);
        QVERIFY2(difference(first, panned) > 5, qPrintable(QString::number(difference(first, panned))));
        view.position = {5, 5, 4};
        renderer.render(view, zoomed);
        renderer.render({{5, 5, 1}, false, {}, -1}, first);
        QVERIFY(difference(first, zoomed) > 5);
        // The middle of the picture is the same spot of the world at any zoom (a patch of
        // sky here, whose gradient may differ by a row of the panorama).
        QVERIFY(std::abs(qGray(zoomed.pixel(160, 90)) - qGray(first.pixel(160, 90))) <= 3);
    }

    void text_shows_while_the_display_is_on()
    {
        camsim::ViewRenderer renderer(*_panorama, 640, 360);
        QImage off(640, 360, QImage::Format_RGB32), on(off), recalled(off);
        camsim::View view;
        view.name = QStringLiteral("CAM 1");
        view.display_on = false;
        renderer.render(view, off);
        view.display_on = true;
        renderer.render(view, on);
        QVERIFY(difference(off, on) > 0.5);
        view.recalled_memory = 7;
        renderer.render(view, recalled);
        QVERIFY(difference(on, recalled) > 0.1);
    }

    // Out of focus the picture loses its edges; exposure makes it brighter or darker; in
    // standby it is dark. The text over the picture stays as it is.
    void focus_and_exposure_show()
    {
        camsim::ViewRenderer renderer(*_panorama, 640, 360);
        auto picture = [&](double blur, double stops, bool power = true) {
            QImage image(640, 360, QImage::Format_RGB32);
            camsim::View view;
            view.display_on = false;
            view.blur = blur;
            view.exposure_stops = stops;
            view.power_on = power;
            renderer.render(view, image);
            return image;
        };
        // Sum of the differences between horizontal neighbours: the edges.
        auto edges = [](const QImage &image) {
            double total = 0;
            for (int y = 40; y < image.height(); ++y)
                for (int x = 1; x < image.width(); ++x)
                    total += std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(x - 1, y)));
            return total;
        };
        auto mean = [](const QImage &image) {
            double total = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    total += qGray(image.pixel(x, y));
            return total / (image.width() * image.height());
        };
        const QImage sharp = picture(0, 0), soft = picture(6, 0), blurred = picture(20, 0);
        QVERIFY2(edges(soft) < 0.7 * edges(sharp), qPrintable(QString("%1 %2").arg(edges(soft)).arg(edges(sharp))));
        QVERIFY(edges(blurred) < 0.7 * edges(soft));
        QVERIFY(std::abs(mean(soft) - mean(sharp)) < 3);  // blurred, not darker
        const double normal = mean(sharp), brighter = mean(picture(0, 1)), darker = mean(picture(0, -1));
        QVERIFY2(brighter > normal * 1.3 && darker < normal * 0.6,
                 qPrintable(QString("%1 %2 %3").arg(darker).arg(normal).arg(brighter)));
        QCOMPARE(mean(picture(0, 0, false)), 0.0);
    }

    void stamp_reads_back_through_noise()
    {
        const int width = 1280, height = 64;
        std::vector<uint8_t> bgrx(static_cast<size_t>(width) * height * 4, 90);
        const uint64_t value = camsim::stamp::now_us() ^ 0xA5A5000000000000ull;
        camsim::stamp::write(bgrx.data(), width, height, width * 4, 4, value);
        // As a decoder hands it over: BGR, and every sample off by up to ±40.
        std::mt19937 random(3);
        std::uniform_int_distribution<int> noise(-40, 40);
        std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
        for (size_t pixel = 0; pixel < static_cast<size_t>(width) * height; ++pixel)
            for (size_t c = 0; c < 3; ++c)
                bgr[pixel * 3 + c] = static_cast<uint8_t>(std::clamp(bgrx[pixel * 4 + c] + noise(random), 0, 255));
        QCOMPARE(camsim::stamp::read(bgr.data(), width, height, width * 3), value);
        QCOMPARE(camsim::stamp::block_size(1920), 30);
    }

private:
    std::unique_ptr<camsim::Panorama> _panorama;
};

QTEST_MAIN(TestCamsimPicture)
#include "test_camsim_picture.moc"
