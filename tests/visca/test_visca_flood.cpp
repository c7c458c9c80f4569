// A flood of junk datagrams at the client while its preset speed inquiry waits, from the
// camera's own address and from another host: every inquiry is still answered (or given up on
// at its timeout), the event loop keeps turning, and nothing piles up behind it.

#include "support/fake_camera.h"
#include "support/process_memory.h"
#include "support/visca_bytes.h"
#include "visca/visca.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

const QByteArray inquiry = hex("81090100ff");
constexpr int flood_size = 100000;

// Measures how late a 10 ms timer fires: a GUI thread held by the flood shows as a gap.
class LoopWatch : public QObject {
public:
    LoopWatch()
    {
        _timer.setInterval(10);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] {
            _max_gap = std::max(_max_gap, _since.restart());
            ++_ticks;
        });
        _since.start();
        _timer.start();
    }
    qint64 max_gap() const { return _max_gap; }
    int ticks() const { return _ticks; }

private:
    QTimer _timer;
    QElapsedTimer _since;
    qint64 _max_gap = 0;
    int _ticks = 0;
};

}  // namespace

class TestViscaFlood : public QObject {
    Q_OBJECT

private slots:
    void flood_while_the_inquiry_waits_data()
    {
        QTest::addColumn<bool>("from_camera");
        QTest::addColumn<bool>("camera_answers");
        QTest::newRow("from the camera's address, answer inside the flood") << true << true;
        QTest::newRow("from the camera's address, no answer") << true << false;
        QTest::newRow("from another host, answer inside the flood") << false << true;
        QTest::newRow("from another host, no answer") << false << false;
    }

    void flood_while_the_inquiry_waits()
    {
        QFETCH(bool, from_camera);
        QFETCH(bool, camera_answers);
        // Made first so that it outlives the camera whose thread signals the flood.
        FakeCamera stranger(QStringLiteral("127.0.0.2"));
        FakeCamera camera;
        QVERIFY(stranger.port() != 0 && camera.port() != 0);
        FakeCamera &sender = from_camera ? camera : stranger;

        ViscaClient client(camera.address(), QVariant(int(camera.port())));
        client.pan_home();  // binds the client's socket and shows the flood where to go
        QVERIFY(camera.wait_for(1));
        const FakeCamera::Datagram from_client = camera.received().first();

        // What a camera or a confused neighbour might send that is not the answer:
        // acknowledgements, completions of other sockets, cut and lying headers, long junk,
        // and an answer and an error that a camera at another VISCA address (y0 below 90) would
        // never send.
        const QByteArrayList junk = {hex("9041ff"), FakeCamera::wrap(hex("9051ff"), 7), hex("0111"),
                                     hex("01110009 00000000"), QByteArray(1000, 'x'), hex("80"),
                                     hex("905aff"), hex("8050 05ff"), hex("806002ff"),
                                     FakeCamera::wrap(QByteArray(300, '\x90'), 1)};

        // The camera answers every inquiry at once, as a real one does; the flood starts
        // with the first.
        if (camera_answers)
            camera.set_inquiry_reply(FakeCamera::wrap(hex("905006ff"), 0));
        std::promise<void> inquiry_arrived;
        std::atomic<bool> signalled{false};
        // The hooks below touch this function's locals: whichever way it returns, they are
        // gone (and none is still running) before those are.
        struct ClearHooks {
            FakeCamera &a, &b;
            ~ClearHooks()
            {
                a.set_on_datagram(nullptr);
                b.set_on_datagram(nullptr);
            }
        } clear_hooks{camera, stranger};
        camera.set_on_datagram([&](const FakeCamera::Datagram &d) {
            if (d.bytes == inquiry && !signalled.exchange(true))
                inquiry_arrived.set_value();
        });
        std::atomic<bool> flood_done{false};
        std::atomic<qint64> flood_ms{0};
        std::thread flood([&, from_client] {
            if (inquiry_arrived.get_future().wait_for(5s) == std::future_status::ready) {
                QElapsedTimer took;
                took.start();
                for (int i = 0; i < flood_size; ++i)
                    sender.reply_to(from_client, junk[i % junk.size()]);
                flood_ms = took.elapsed();
            }
            flood_done = true;
        });

        // Inquiry after inquiry for as long as the flood lasts, each answered or given up on
        // before the next; the 10 ms timer measures how well the loop turns meanwhile.
        const qint64 rss_before = resident_kib();
        LoopWatch watch;
        QList<int> speeds;
        qint64 slowest_ms = 0;
        do {
            QSignalSpy answered(&client, &ViscaClient::preset_speed_read);
            QElapsedTimer waited;
            waited.start();
            client.get_preset_speed();
            QVERIFY(answered.wait(5000));
            slowest_ms = std::max(slowest_ms, waited.elapsed());
            QCOMPARE(answered.count(), 1);
            speeds << answered.first().first().toInt();
        } while (!flood_done);
        flood.join();
        const qint64 rss_growth_kib = resident_kib() - rss_before;
        const int found = int(speeds.count(6));
        qInfo("flood of %d took %lld ms; %d inquiries, %d answered with the speed, slowest %lld ms; "
              "%d ticks, largest gap %lld ms; resident memory %+lld KiB",
              flood_size, qint64(flood_ms), int(speeds.size()), found, slowest_ms, watch.ticks(),
              watch.max_gap(), rss_growth_kib);

        QVERIFY(flood_ms > 0);
        for (int speed : speeds)
            QVERIFY2(speed == (camera_answers ? 6 : 0) || speed == 0, qPrintable(QString::number(speed)));
        // How many answers survive the flood says more about the kernel than the client: the
        // socket drops whatever does not fit its buffer, the answer too, and the slower the
        // reader (a sanitizer build on a busy machine) the fuller the buffer. The buried
        // answer below is the client's own part.
        // Measured about 0.4 s at most (the give-up); far from both bounds.
        QVERIFY2(slowest_ms < 2000, qPrintable(QString::number(slowest_ms)));
        QVERIFY2(watch.max_gap() < 350, qPrintable(QString::number(watch.max_gap())));
        // 100,000 datagrams of up to 1 KiB kept anywhere would be tens of megabytes (measured
        // growth: under 1 MiB). AddressSanitizer holds freed memory back in its quarantine,
        // so there the figure says nothing, and its leak check stands in for this one.
#ifndef __SANITIZE_ADDRESS__
        QVERIFY2(rss_growth_kib < 32 * 1024, qPrintable(QString::number(rss_growth_kib)));
#endif

        // What the flood left in the socket is stale to the next inquiry, and an answer buried
        // in junk is found: few enough datagrams ahead of it that the socket's buffer holds
        // them all even when the client reads nothing meanwhile.
        camera.set_inquiry_reply(QList<QByteArray>{});
        camera.set_on_datagram([&](const FakeCamera::Datagram &d) {
            if (d.bytes != inquiry)
                return;
            for (int i = 0; i < 30; ++i)
                sender.reply_to(d, junk[i % junk.size()]);
            camera.reply_to(d, FakeCamera::wrap(hex("905005ff"), 0));
            for (int i = 0; i < 30; ++i)
                sender.reply_to(d, junk[i % junk.size()]);
        });
        QSignalSpy next(&client, &ViscaClient::preset_speed_read);
        client.get_preset_speed();
        QVERIFY(next.wait(3000));
        QCOMPARE(next.first().first().toInt(), 5);
    }
};

QTEST_GUILESS_MAIN(TestViscaFlood)
#include "test_visca_flood.moc"
