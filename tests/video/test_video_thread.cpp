// The stream worker against a real RTSP server on 127.0.0.1 (GStreamer, run by
// tests/support/rtsp_server.py): what arrives on the GUI thread, how and why the worker ends,
// that a busy GUI thread finds one picture waiting, not a pile, and that the password never
// reaches stderr.

#include "support/hostile_rtsp.h"
#include "support/mat_frame.h"
#include "support/process_memory.h"
#include "support/rtsp_server.h"
#include "support/stderr_capture.h"
#include "utils/video_thread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>

#include <opencv2/core.hpp>

#include <cstdio>
#include <memory>
#include <unistd.h>

Q_DECLARE_METATYPE(RtspServer::Auth)
Q_DECLARE_METATYPE(RtspServer::Codec)
Q_DECLARE_METATYPE(HostileRtspServer::Kind)

namespace {

const QString user = QStringLiteral("admin");
// Every character that would break an unescaped address.
const QString password = QStringLiteral("p@ss:w/rd");
constexpr int stream_width = 640;
constexpr int stream_height = 360;
constexpr int open_ms = 15000;  // the open takes well under 1 s here; generous for a loaded machine
constexpr int margin_ms = 10000;

}  // namespace

// Receives the worker's signals on the GUI thread, as a player window does (queued), so the
// spies below are only ever touched by the test's thread.
class Relay : public QObject {
    Q_OBJECT
signals:
    void draw(QImage picture);
    void generate_screenshot(Frame frame);
    void stream_ended(VideoThread::StreamEnd reason);
};

// A worker with its signals watched; stopped and joined before anything else goes.
struct Watched {
    VideoThread worker;
    Relay relay;
    QSignalSpy pictures{&relay, &Relay::draw};
    QSignalSpy screenshots{&relay, &Relay::generate_screenshot};
    QSignalSpy ends{&relay, &Relay::stream_ended};

    Watched(const QString &location, const QString &name, const QString &secret, int width, int height)
        : worker(location, name, secret, width, height)
    {
        QObject::connect(&worker, &VideoThread::draw, &relay, &Relay::draw);
        QObject::connect(&worker, &VideoThread::generate_screenshot, &relay, &Relay::generate_screenshot);
        QObject::connect(&worker, &VideoThread::stream_ended, &relay, &Relay::stream_ended);
    }
    ~Watched()
    {
        worker.stop();
        worker.wait();
    }
    // Started as any QThread is, through the base class: the worker must not depend on
    // being started through its own type.
    void play()
    {
        static_cast<QThread &>(worker).start();
        worker.pause(false);
    }
    QImage picture(int i) const { return pictures.at(i).at(0).value<QImage>(); }
    // Why the worker ended; Stopped when it has not said (yet).
    VideoThread::StreamEnd end() const
    {
        return ends.isEmpty() ? VideoThread::StreamEnd::Stopped : ends.at(0).at(0).value<VideoThread::StreamEnd>();
    }
    // Delivers what the worker queued before it ended.
    static void flush() { QCoreApplication::sendPostedEvents(); }
};

class TestVideoThread : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RtspServer> _server;
    QString good_location() const { return _server->location(); }

    static void verify_no_password(const QByteArray &text)
    {
        QVERIFY2(!text.contains(password.toUtf8()), text.constData());
        QVERIFY2(!text.contains(QUrl::toPercentEncoding(password)), text.constData());
        QVERIFY2(!text.contains("rtsp:"), text.constData());
        // "Unauthorized" would show that an element's error messages reach stderr.
        QVERIFY2(!text.contains("Unauthorized"), text.constData());
    }

private slots:
    void initTestCase()
    {
        _server = std::make_unique<RtspServer>(user, password, stream_width, stream_height);
        QVERIFY2(_server->is_listening(), "the RTSP test server did not start");
    }

    void rtsp_url_encodes_credentials_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QVariant>("port");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain") << "admin" << "secret" << "192.168.1.20" << QVariant(554)
                               << "rtsp://admin:secret@192.168.1.20:554/live/av1";
        QTest::newRow("reserved characters") << "ad@m:in" << "p@ss:w/rd" << "10.0.0.5" << QVariant(8554)
                                             << "rtsp://ad%40m%3Ain:p%40ss%3Aw%2Frd@10.0.0.5:8554/live/av1";
        QTest::newRow("unreserved kept, space and percent escaped")
            << "a-b.c_d~e" << "50% off?#" << "10.0.0.5" << QVariant(554)
            << "rtsp://a-b.c_d~e:50%25%20off%3F%23@10.0.0.5:554/live/av1";
        QTest::newRow("non-ASCII as UTF-8") << QString::fromUtf8("josé") << QString::fromUtf8("pässwörd")
                                            << "cam" << QVariant(554)
                                            << "rtsp://jos%C3%A9:p%C3%A4ssw%C3%B6rd@cam:554/live/av1";
        QTest::newRow("empty pieces") << "" << "" << "" << QVariant()
                                      << "rtsp://:@:/live/av1";
        QTest::newRow("port as typed text") << "u" << "p" << "h" << QVariant(QStringLiteral("85x4"))
                                            << "rtsp://u:p@h:85x4/live/av1";
        QTest::newRow("wide integer port") << "u" << "p" << "h" << QVariant(qlonglong(554))
                                           << "rtsp://u:p@h:554/live/av1";
    }
    void rtsp_url_encodes_credentials()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, ip);
        QFETCH(QVariant, port);
        QFETCH(QString, expected);
        QCOMPARE(rtsp_url(user, password, ip, port), expected);
        // The worker's address is the same without the credentials.
        QCOMPARE(rtsp_location(ip, port), QString(expected).remove(QRegularExpression(QStringLiteral("(?<=//)[^@]*@"))));
    }

    // Only the address the player builds for a camera the dialog can take is opened.
    void only_a_plain_stream_address_is_opened_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("opened");
        QTest::newRow("a camera") << "rtsp://192.168.1.20:554/live/av1" << true;
        QTest::newRow("the highest port") << "rtsp://10.0.0.1:65535/live/av1" << true;
        QTest::newRow("port 0") << "rtsp://10.0.0.1:0/live/av1" << false;
        QTest::newRow("port 65536") << "rtsp://10.0.0.1:65536/live/av1" << false;
        QTest::newRow("port with a leading zero") << "rtsp://10.0.0.1:0554/live/av1" << false;
        QTest::newRow("port typed as text") << "rtsp://10.0.0.1:85x4/live/av1" << false;
        QTest::newRow("no port") << "rtsp://10.0.0.1:/live/av1" << false;
        QTest::newRow("short address") << "rtsp://10.1:554/live/av1" << false;
        QTest::newRow("leading zeros") << "rtsp://010.0.0.1:554/live/av1" << false;
        QTest::newRow("a name") << "rtsp://camera.local:554/live/av1" << false;
        QTest::newRow("IPv6") << "rtsp://::1:554/live/av1" << false;
        QTest::newRow("spaces") << "rtsp:// 10.0.0.1 :554/live/av1" << false;
        QTest::newRow("credentials") << "rtsp://admin:pw@10.0.0.1:554/live/av1" << false;
        QTest::newRow("another path") << "rtsp://10.0.0.1:554/live/av2" << false;
        QTest::newRow("a query") << "rtsp://10.0.0.1:554/live/av1?x=1" << false;
        QTest::newRow("empty") << "" << false;
    }
    void only_a_plain_stream_address_is_opened()
    {
        QFETCH(QString, location);
        QFETCH(bool, opened);
        QCOMPARE(is_stream_location(location), opened);
    }

    void pictures_follow_the_box()
    {
        Watched w(good_location(), user, password, 320, 240);
        w.play();
        QTRY_VERIFY_WITH_TIMEOUT(w.pictures.count() >= 3, open_ms);

        const QImage first = w.picture(0);
        QCOMPARE(first.size(), QSize(320, 180));
        QCOMPARE(first.format(), QImage::Format_RGB32);
        // The test picture's colour bars: the sixth of seven is red; blue must not take its place.
        const QColor bar = first.pixelColor(int(5.5 * 320 / 7), 20);
        QVERIFY2(bar.red() > 150 && bar.green() < 80 && bar.blue() < 80, qPrintable(bar.name()));

        // Pictures made before the resize may still be on their way (the first frames come
        // in a burst once the open has probed the stream); after the first one that fits
        // the new box, every one does.
        w.worker.screen_resize(100, 100);
        QTRY_VERIFY_WITH_TIMEOUT(w.picture(w.pictures.count() - 1).size() == QSize(100, 56), margin_ms);
        const int resized_at = w.pictures.count();
        QTRY_VERIFY_WITH_TIMEOUT(w.pictures.count() >= resized_at + 3, margin_ms);
        bool resized = false;
        for (int i = 0; i < w.pictures.count(); ++i) {
            const QSize size = w.picture(i).size();
            if (size == QSize(100, 56))
                resized = true;
            else
                QVERIFY2(!resized && size == QSize(320, 180), qPrintable(QStringLiteral("picture %1").arg(i)));
        }
        QVERIFY(resized);
        QCOMPARE(w.screenshots.count(), 0);
    }

    void screenshot_is_one_full_frame()
    {
        Watched w(good_location(), user, password, 160, 120);
        w.play();
        QTRY_VERIFY_WITH_TIMEOUT(w.pictures.count() >= 1, open_ms);

        w.worker.take_screenshot();
        w.worker.take_screenshot();
        QTRY_COMPARE_WITH_TIMEOUT(w.screenshots.count(), 1, margin_ms);
        const Frame frame = w.screenshots.at(0).at(0).value<Frame>();
        QCOMPARE(frame.cols(), stream_width);
        QCOMPARE(frame.rows(), stream_height);
        QCOMPARE(frame.type(), CV_8UC3);
        const Frame kept = frame.clone();

        // Frames keep coming; no second screenshot, and the one handed out stays as it was.
        const int seen = w.pictures.count();
        QTRY_VERIFY_WITH_TIMEOUT(w.pictures.count() >= seen + 10, margin_ms);
        QCOMPARE(w.screenshots.count(), 1);
        QVERIFY(cv::norm(mat_of(frame), mat_of(kept), cv::NORM_INF) == 0);

        w.worker.take_screenshot();
        QTRY_COMPARE_WITH_TIMEOUT(w.screenshots.count(), 2, margin_ms);
    }

    void password_with_reserved_characters_plays_data()
    {
        QTest::addColumn<RtspServer::Auth>("auth");
        QTest::addColumn<RtspServer::Codec>("codec");
        QTest::newRow("basic") << RtspServer::Auth::Basic << RtspServer::Codec::H264;
        QTest::newRow("digest") << RtspServer::Auth::Digest << RtspServer::Codec::H264;
        QTest::newRow("H.265") << RtspServer::Auth::Both << RtspServer::Codec::H265;
    }
    void password_with_reserved_characters_plays()
    {
        QFETCH(RtspServer::Auth, auth);
        QFETCH(RtspServer::Codec, codec);
        if (codec == RtspServer::Codec::H265 && !RtspServer::has_element(QStringLiteral("x265enc")))
            QSKIP("the test server cannot send H.265: GStreamer element x265enc is not installed");
        RtspServer::Stream stream;
        stream.width = 320;
        stream.height = 180;
        stream.codec = codec;
        RtspServer server(user, password, stream, auth);
        QVERIFY(server.is_listening());
        Watched w(server.location(), user, password, 320, 180);
        w.play();
        QTRY_VERIFY_WITH_TIMEOUT(w.pictures.count() >= 1, open_ms);
        QCOMPARE(w.picture(0).size(), QSize(320, 180));
        const QColor bar = w.picture(0).pixelColor(int(5.5 * 320 / 7), 20);
        QVERIFY2(bar.red() > 150 && bar.green() < 80 && bar.blue() < 80, qPrintable(bar.name()));
    }

    void unreachable_stream_ends_quietly_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<VideoThread::StreamEnd>("reason");
        QTest::addColumn<int>("within_ms");
        using End = VideoThread::StreamEnd;
        const int quick = margin_ms;
        QTest::newRow("wrong password") << good_location() << user << QStringLiteral("p@ss:w/rX")
                                        << End::Unauthorized << quick;
        QTest::newRow("wrong user") << good_location() << QStringLiteral("guest") << password << End::Unauthorized
                                    << quick;
        QTest::newRow("wrong path") << QString(good_location()).replace(QStringLiteral("/live/av1"), QStringLiteral("/live/av2"))
                                    << user << password << End::Unreachable << quick;
        QTest::newRow("nothing listening") << rtsp_location(QStringLiteral("127.0.0.1"), free_tcp_port()) << user
                                           << password << End::Unreachable << quick;
        // An address with credentials in it never reaches GStreamer, whatever it logs.
        QTest::newRow("credentials in the address") << _server->url(user, password) << QString() << QString()
                                                    << End::Unreachable << quick;
        QTest::newRow("malformed address") << QStringLiteral("rtsp://admin:p@ss:w/rd@127.0.0.1:554/live/av1")
                                           << QString() << QString() << End::Unreachable << quick;
        // Accepts and never answers: only the open time-out ends it.
        QTest::newRow("silent port") << QString() << user << password << End::Unreachable
                                     << VideoThread::open_timeout_ms + margin_ms;
    }
    void unreachable_stream_ends_quietly()
    {
        QFETCH(QString, location);
        QFETCH(QString, name);
        QFETCH(QString, secret);
        QFETCH(VideoThread::StreamEnd, reason);
        QFETCH(int, within_ms);
        SilentPort silent;
        if (location.isEmpty())
            location = rtsp_location(QStringLiteral("127.0.0.1"), silent.port());

        StderrCapture stderr_capture;
        {
            Watched w(location, name, secret, 320, 240);
            w.play();
            QVERIFY(w.worker.wait(QDeadlineTimer(within_ms)));
            Watched::flush();
            QCOMPARE(w.pictures.count(), 0);
            QCOMPARE(w.screenshots.count(), 0);
            QCOMPARE(w.ends.count(), 1);
            QCOMPARE(w.end(), reason);
        }
        verify_no_password(stderr_capture.finish());
    }

    void stop_ends_worker_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("stop_after_ms");
        QTest::addColumn<int>("within_ms");
        // A stop is seen within one poll; the bound is far below the open time-out it must
        // not wait for, and far above the few tens of milliseconds it takes.
        const int prompt = VideoThread::open_timeout_ms / 2;
        QTest::newRow("during a blocking open") << true << 300 << prompt;
        QTest::newRow("right after start") << false << 0 << prompt;
        QTest::newRow("while playing a live stream") << false << 1000 << prompt;
    }
    void stop_ends_worker()
    {
        QFETCH(bool, silent);
        QFETCH(int, stop_after_ms);
        QFETCH(int, within_ms);
        SilentPort silent_port;
        const QString location =
            silent ? rtsp_location(QStringLiteral("127.0.0.1"), silent_port.port()) : good_location();

        Watched w(location, user, password, 320, 240);
        w.play();
        if (stop_after_ms > 0)
            QTest::qWait(stop_after_ms);
        w.worker.stop();
        const int seen = w.pictures.count();
        QVERIFY(w.worker.wait(QDeadlineTimer(within_ms)));
        Watched::flush();
        // Nothing after the stop but the one picture that may have been waiting.
        QVERIFY2(w.pictures.count() <= seen + 1, qPrintable(QString::number(w.pictures.count() - seen)));
        if (silent)
            QCOMPARE(w.pictures.count(), 0);
        QCOMPARE(w.end(), VideoThread::StreamEnd::Stopped);
    }

    // Cameras that mean harm (support/hostile_rtsp.h): a 2 GB session description, a header
    // line without end, a connection that never speaks. Left alone, the worker gives up on
    // them by itself; stopped while one is at it, it ends at once. Its memory stays where
    // it was either way.
    void a_hostile_peer_costs_nothing_data()
    {
        QTest::addColumn<HostileRtspServer::Kind>("kind");
        QTest::addColumn<bool>("stop_meanwhile");
        using Kind = HostileRtspServer::Kind;
        // Refused at its head, so there is nothing to stop it in the middle of.
        QTest::newRow("2 GB description") << Kind::HugeDescription << false;
        QTest::newRow("endless header line, left alone") << Kind::EndlessHeader << false;
        QTest::newRow("endless header line, stopped") << Kind::EndlessHeader << true;
        // Left alone, a silent peer is the silent port of unreachable_stream_ends_quietly.
        QTest::newRow("silent, stopped") << Kind::Silent << true;
    }
    void a_hostile_peer_costs_nothing()
    {
        QFETCH(HostileRtspServer::Kind, kind);
        QFETCH(bool, stop_meanwhile);
        HostileRtspServer server(kind);
        QVERIFY(server.is_listening());
        const double before_mb = resident_mb();
        double most_mb = before_mb;
        const auto sampled = [&](bool condition) {
            most_mb = std::max(most_mb, resident_mb());
            return condition;
        };
        {
            Watched w(rtsp_location(QStringLiteral("127.0.0.1"), server.port()), user, password, 320, 240);
            w.play();
            if (stop_meanwhile) {
                // In the middle of it: connected, and being fed when the peer feeds.
                QTRY_VERIFY_WITH_TIMEOUT(
                    sampled(server.open_now() > 0 && (kind == HostileRtspServer::Kind::Silent || server.bytes_sent() > 0)),
                    margin_ms);
                QElapsedTimer stopping;
                stopping.start();
                w.worker.stop();
                // Far below any time-out of the worker or the peer; the bench measures how far.
                QVERIFY(w.worker.wait(QDeadlineTimer(VideoThread::open_timeout_ms / 2)));
                qInfo("stopped in %lld ms", stopping.elapsed());
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(sampled(w.worker.isFinished()), VideoThread::open_timeout_ms + margin_ms);
                Watched::flush();
                QCOMPARE(w.end(), VideoThread::StreamEnd::Unreachable);
                // The worker let go of the peer's connection.
                QTRY_COMPARE_WITH_TIMEOUT(server.open_now(), 0, margin_ms);
            }
            QCOMPARE(w.pictures.count(), 0);
        }
        sampled(true);
        qInfo("resident %.0f MB at most, %+.1f MB; the peer sent %lld bytes", most_mb, most_mb - before_mb,
              server.bytes_sent());
#ifndef __SANITIZE_ADDRESS__
        QVERIFY2(most_mb - before_mb < 100, qPrintable(QStringLiteral("grew by %1 MB").arg(most_mb - before_mb)));
#endif
    }

    void a_busy_gui_thread_finds_one_picture_waiting()
    {
        RtspServer::Stream stream;
        stream.fps = 30;
        RtspServer server(user, password, stream);
        QVERIFY(server.is_listening());
        // A full-HD box: every picture is 6 MB, so a pile would show in the resident size.
        Watched w(server.location(), user, password, 1920, 1080);
        w.play();
        QTRY_VERIFY_WITH_TIMEOUT(w.pictures.count() >= 3, open_ms);

        const double before_mb = resident_mb();
        const int before = w.pictures.count();
        QThread::msleep(2000);  // the GUI thread is busy: nothing is delivered meanwhile
        const double grown_mb = resident_mb() - before_mb;
        w.worker.stop();
        QVERIFY(w.worker.wait(QDeadlineTimer(margin_ms)));
        Watched::flush();
        // Sixty pictures came meanwhile; one waits, the newest.
        QCOMPARE(w.pictures.count() - before, 1);
#ifndef __SANITIZE_ADDRESS__
        // AddressSanitizer keeps freed memory in quarantine, so there the resident size
        // counts every picture made, delivered or not.
        QVERIFY2(grown_mb < 60, qPrintable(QStringLiteral("grew by %1 MB").arg(grown_mb)));
#else
        Q_UNUSED(grown_mb);
#endif
        QCOMPARE(w.picture(w.pictures.count() - 1).size(), QSize(1920, 1080));
    }

    void pause_holds_pictures_back()
    {
        Watched w(good_location(), user, password, 320, 240);
        w.worker.start();  // a new worker starts paused
        // The stream is open and frames come: read, and not one handed out.
        QTRY_VERIFY_WITH_TIMEOUT(w.worker.frames_read() >= 10, open_ms);
        Watched::flush();
        QCOMPARE(w.pictures.count(), 0);

        w.worker.pause(false);
        QTRY_VERIFY_WITH_TIMEOUT(w.pictures.count() >= 3, margin_ms);

        w.worker.pause(true);
        // The frame being read when the pause came may still go out; the ones after it not.
        const int paused_at = w.worker.frames_read();
        QTRY_VERIFY_WITH_TIMEOUT(w.worker.frames_read() >= paused_at + 2, margin_ms);
        Watched::flush();
        const int held = w.pictures.count();
        QTRY_VERIFY_WITH_TIMEOUT(w.worker.frames_read() >= paused_at + 25, margin_ms);
        Watched::flush();
        QCOMPARE(w.pictures.count(), held);

        w.worker.stop();
        QVERIFY(w.worker.wait(QDeadlineTimer(margin_ms)));
    }

    void server_lost_mid_stream_ends_worker_data()
    {
        QTest::addColumn<bool>("frozen");
        QTest::addColumn<bool>("stop_meanwhile");
        QTest::newRow("killed: the connection closes") << false << false;
        // Nothing closes: only the read time-out tells.
        QTest::newRow("frozen: the worker notices") << true << false;
        // Closing the player (or the program) while the worker waits on a silent camera.
        QTest::newRow("frozen: stopped while it waits") << true << true;
    }
    void server_lost_mid_stream_ends_worker()
    {
        QFETCH(bool, frozen);
        QFETCH(bool, stop_meanwhile);
        RtspServer server(user, password, 320, 180);
        QVERIFY(server.is_listening());
        StderrCapture stderr_capture;
        {
            Watched w(server.location(), user, password, 320, 180);
            w.play();
            QTRY_VERIFY_WITH_TIMEOUT(w.pictures.count() >= 3, open_ms);
            if (frozen)
                server.freeze();
            else
                server.kill();
            if (stop_meanwhile) {
                QTest::qWait(300);
                w.worker.stop();
                QVERIFY(w.worker.wait(QDeadlineTimer(VideoThread::open_timeout_ms / 2)));
            } else {
                QVERIFY(w.worker.wait(QDeadlineTimer(VideoThread::read_timeout_ms + margin_ms)));
            }
            Watched::flush();
            QCOMPARE(w.end(), stop_meanwhile ? VideoThread::StreamEnd::Stopped : VideoThread::StreamEnd::Ended);
        }
        verify_no_password(stderr_capture.finish());
    }

    // Sizes a camera may send that the program never chose: a single pixel (its picture is
    // scaled up to the box) and 4K (scaled down; each frame is 24 MB, so a pile or a leak
    // shows in the resident size). Either plays, the screenshot is the whole frame, and a
    // stop is as prompt as for any other stream.
    void streams_of_any_size_play_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("fps");
        QTest::addColumn<QSize>("picture");
        QTest::newRow("1 x 1") << QSize(1, 1) << 25 << QSize(240, 240);
        // The test server encodes 4K at a few frames a second on two cores; that is plenty.
        QTest::newRow("4K") << QSize(3840, 2160) << 10 << QSize(320, 180);
    }
    void streams_of_any_size_play()
    {
        QFETCH(QSize, size);
        QFETCH(int, fps);
        QFETCH(QSize, picture);
        RtspServer::Stream stream;
        stream.width = size.width();
        stream.height = size.height();
        stream.fps = fps;
        RtspServer server(user, password, stream);
        QVERIFY(server.is_listening());
        Watched w(server.location(), user, password, 320, 240);
        w.play();
        QTRY_VERIFY_WITH_TIMEOUT(w.pictures.count() >= 3, open_ms);
        QCOMPARE(w.picture(0).size(), picture);

        w.worker.take_screenshot();
        QTRY_COMPARE_WITH_TIMEOUT(w.screenshots.count(), 1, margin_ms);
        const Frame frame = w.screenshots.at(0).at(0).value<Frame>();
        QCOMPARE(QSize(frame.cols(), frame.rows()), size);

        // Resident size once the decoder's buffers are made, and after 50 more pictures; the
        // spy lets go of each picture as it comes, so only the worker's memory counts.
        const double before_mb = resident_mb();
        int counted = 0;
        QElapsedTimer counting;
        counting.start();
        while (counted < 50 && !counting.hasExpired(30000)) {
            QTest::qWait(50);
            counted += w.pictures.count();
            w.pictures.clear();
        }
        QVERIFY2(counted >= 50, qPrintable(QString::number(counted)));
        const double grown_mb = resident_mb() - before_mb;
        qInfo("%d x %d: resident %.0f MB, %+.1f MB over %d pictures in %lld ms", size.width(),
              size.height(), resident_mb(), grown_mb, counted, counting.elapsed());
#ifndef __SANITIZE_ADDRESS__
        // Measured: a few MB at most. Two frames of 4K would be 50 MB.
        QVERIFY2(grown_mb < 40, qPrintable(QStringLiteral("grew by %1 MB").arg(grown_mb)));
#endif
        QCOMPARE(w.ends.count(), 0);

        QElapsedTimer stopping;
        stopping.start();
        w.worker.stop();
        QVERIFY(w.worker.wait(QDeadlineTimer(VideoThread::open_timeout_ms)));
        qInfo("stopped in %lld ms", stopping.elapsed());
        Watched::flush();
        QCOMPARE(w.end(), VideoThread::StreamEnd::Stopped);
    }

    // A camera whose resolution is changed while it streams (and its shape with it): the
    // worker goes on, every picture fits the box at the new shape, and the screenshot has
    // the new size.
    void resolution_change_mid_stream()
    {
        RtspServer::Stream stream;
        stream.width = 320;
        stream.height = 180;
        stream.resize_to = QSize(640, 480);
        stream.resize_after_ms = 1500;
        RtspServer server(user, password, stream);
        QVERIFY(server.is_listening());
        Watched w(server.location(), user, password, 320, 240);
        w.play();
        QTRY_VERIFY_WITH_TIMEOUT(w.pictures.count() >= 1, open_ms);
        QCOMPARE(w.picture(0).size(), QSize(320, 180));

        QTRY_VERIFY_WITH_TIMEOUT(w.picture(w.pictures.count() - 1).size() == QSize(320, 240), margin_ms);
        int changed_at = 0;
        while (w.picture(changed_at).size() != QSize(320, 240))
            ++changed_at;
        QTRY_VERIFY_WITH_TIMEOUT(w.pictures.count() >= changed_at + 10, margin_ms);
        for (int i = 0; i < w.pictures.count(); ++i)
            QCOMPARE(w.picture(i).size(), i < changed_at ? QSize(320, 180) : QSize(320, 240));
        // The test picture's colour bars fill the new shape: red in the sixth of seven.
        const QImage last = w.picture(w.pictures.count() - 1);
        const QColor bar = last.pixelColor(int(5.5 * 320 / 7), 20);
        QVERIFY2(bar.red() > 150 && bar.green() < 80 && bar.blue() < 80, qPrintable(bar.name()));

        w.worker.take_screenshot();
        QTRY_COMPARE_WITH_TIMEOUT(w.screenshots.count(), 1, margin_ms);
        const Frame frame = w.screenshots.at(0).at(0).value<Frame>();
        QCOMPARE(QSize(frame.cols(), frame.rows()), QSize(640, 480));
        QCOMPARE(w.ends.count(), 0);
    }

    void stderr_capture_sees_c_output()
    {
        // Guards the password checks above against a capture that sees nothing.
        StderrCapture capture;
        std::fprintf(stderr, "marker %d\n", 42);
        QVERIFY(capture.finish().contains("marker 42"));
    }
};

QTEST_GUILESS_MAIN(TestVideoThread)
#include "test_video_thread.moc"
