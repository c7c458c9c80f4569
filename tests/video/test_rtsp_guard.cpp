// What stands between rtspsrc and a camera: the check of what the camera sends, as a table
// of byte sequences, and the guard itself between two real sockets on 127.0.0.1.

#include "support/hostile_rtsp.h"
#include "video/rtsp_guard.h"
#include "video/rtsp_reply_check.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray describe_reply = "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Type: application/sdp\r\n"
                                  "Content-Length: 13\r\n\r\nv=0\r\ns=demo\r\n";

QByteArray media(int length)
{
    return QByteArray("$\x00", 2) + char(length >> 8) + char(length & 0xFF) + QByteArray(length, 'm');
}

// Everything the check passes of `bytes`, fed `step` bytes at a time, and why it stopped.
std::pair<QByteArray, QString> checked(const QByteArray &bytes, int step)
{
    RtspLimits limits;
    limits.line = 64;
    limits.head = 256;
    limits.body = 1024;
    RtspReplyCheck check(limits);
    std::string passed;
    for (int at = 0; at < bytes.size(); at += step)
        if (!check.take(bytes.constData() + at, std::size_t(std::min(step, int(bytes.size()) - at)), passed))
            break;
    return {QByteArray::fromStdString(passed), QString::fromStdString(check.why())};
}

}  // namespace

class TestRtspGuard : public QObject {
    Q_OBJECT

private slots:
    // What a camera that follows RTSP sends passes unchanged, however the bytes are split
    // up on their way; anything else stops at the first byte that breaks a rule, and only
    // whole, checked lines of that message have passed.
    void camera_bytes_are_checked_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("passed");
        QTest::addColumn<QString>("why");
        const QByteArray ok = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n";
        QTest::newRow("a reply without a body") << ok << ok << "";
        QTest::newRow("a reply with a description") << describe_reply << describe_reply << "";
        QTest::newRow("lines ending in LF alone") << QByteArray("RTSP/1.0 200 OK\nCSeq: 1\nContent-Length: 2\n\nab")
                                                  << QByteArray("RTSP/1.0 200 OK\nCSeq: 1\nContent-Length: 2\n\nab") << "";
        const QByteArray stream = ok + media(300) + media(0) + describe_reply + media(5);
        QTest::newRow("media between replies") << stream << stream << "";
        QTest::newRow("a body at the limit")
            << "RTSP/1.0 200 OK\r\ncontent-length:  1024 \r\n\r\n" + QByteArray(1024, 'b')
            << "RTSP/1.0 200 OK\r\ncontent-length:  1024 \r\n\r\n" + QByteArray(1024, 'b') << "";

        QTest::newRow("a 2 GB body") << ok + "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 2000000000\r\n\r\nv=0"
                                     << ok + "RTSP/1.0 200 OK\r\nCSeq: 2\r\n"
                                     << "a message body of 2000000000 bytes, more than 1 KiB";
        QTest::newRow("a line without end") << "RTSP/1.0 200 OK\r\nX-Endless: " + QByteArray(500, 'a')
                                            << QByteArray("RTSP/1.0 200 OK\r\n") << "a head line longer than 64 bytes";
        QByteArray many = "RTSP/1.0 200 OK\r\n";
        for (int i = 0; i < 40; ++i)
            many += "X-H: 1\r\n";
        QTest::newRow("a head without end") << many << many.left(many.lastIndexOf("X-H", 250))
                                            << "a message head longer than 256 bytes";
        QTest::newRow("a length that is no number") << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n")
                                                    << QByteArray("RTSP/1.0 200 OK\r\n")
                                                    << "a Content-Length that is not a number";
        QTest::newRow("two lengths") << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 1\r\nContent-Length: 9\r\n\r\n")
                                     << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 1\r\n")
                                     << "two Content-Length headers";
        // rtspsrc ends a line at a lone CR, joins a folded line to the one before and takes
        // "\n\r\n" for the end of a head: each of these would let it see a boundary the
        // check does not.
        QTest::newRow("a lone CR") << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 1\rContent-Length: 9\r\n\r\n")
                                   << QByteArray("RTSP/1.0 200 OK\r\n") << "a line end that is a lone CR";
        QTest::newRow("a folded line") << QByteArray("RTSP/1.0 200 OK\r\nX-A: 1\r\n Content-Length: 9\r\n\r\n")
                                       << QByteArray("RTSP/1.0 200 OK\r\nX-A: 1\r\n")
                                       << "a head line folded onto the one before";
        QTest::newRow("mixed line ends") << QByteArray("RTSP/1.0 200 OK\nCSeq: 1\r\n\r\n")
                                         << QByteArray("RTSP/1.0 200 OK\n")
                                         << "a message head whose lines end both in CRLF and in LF";
        QTest::newRow("an empty first line") << QByteArray("\r\nRTSP/1.0 200 OK\r\n\r\n") << QByteArray()
                                             << "a message that starts with an empty line";
    }
    void camera_bytes_are_checked()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, passed);
        QFETCH(QString, why);
        for (int step : {1, 3, 1000000}) {
            const auto [got, reason] = checked(bytes, step);
            QCOMPARE(got, passed);
            QCOMPARE(reason, why);
        }
    }

    // A camera that sends media and nothing rtspsrc could make a picture of: the guard
    // cuts it off once the budget is spent, and a picture now and then keeps it going.
    void media_without_pictures_is_cut_off()
    {
        QTcpServer camera;
        QVERIFY(camera.listen(QHostAddress::LocalHost));
        constexpr std::size_t budget = 1 << 20;
        RtspGuard guard("127.0.0.1", camera.serverPort(), RtspLimits(), budget);
        QVERIFY(guard.start());

        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(guard.port()));
        QVERIFY(client.waitForConnected(5000));
        QVERIFY(camera.waitForNewConnection(5000));
        QTcpSocket *peer = camera.nextPendingConnection();

        // Fed and read in turn: 3 budgets' worth, with a picture after each half budget. Each
        // chunk has come through whole before the next goes or a picture is told: a byte the
        // guard counted before a picture but the client reads after it would count twice.
        const QByteArray chunk = media(60000);
        qint64 received = 0, since_picture = 0;
        while (received < qint64(3 * budget)) {
            peer->write(chunk);
            while (peer->bytesToWrite() > 0)
                QVERIFY(peer->waitForBytesWritten(5000));
            const qint64 expected = received + chunk.size();
            while (received < expected) {
                QVERIFY2(client.waitForReadyRead(5000), qPrintable(QString::fromStdString(guard.why())));
                received += client.readAll().size();
            }
            since_picture += chunk.size();
            if (since_picture >= qint64(budget / 2)) {
                guard.picture_arrived();
                since_picture = 0;
            }
        }
        QVERIFY(guard.why().empty());

        // No picture any more: cut off within the budget, and both ends see it.
        qint64 after = 0;
        while (client.state() == QAbstractSocket::ConnectedState && after < qint64(2 * budget)) {
            peer->write(chunk);
            peer->waitForBytesWritten(1000);
            if (client.waitForReadyRead(5000))
                after += client.readAll().size();
        }
        QVERIFY2(after <= qint64(budget), qPrintable(QString::number(after)));
        QCOMPARE(QString::fromStdString(guard.why()), QString("1 MiB from the camera without a picture"));
        QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
    }

    // A client blocked in a read on a silent camera: cut() ends the read at once, and the
    // guard takes no new connection after it.
    void cut_ends_a_blocked_read()
    {
        HostileRtspServer silent(HostileRtspServer::Kind::Silent);
        RtspGuard guard("127.0.0.1", silent.port());
        QVERIFY(guard.start());
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(guard.port()));
        QCOMPARE(::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        QTRY_COMPARE(silent.open_now(), 1);

        // Whether the read below has begun when the cut comes or begins after it, it ends with
        // the connection closed; without the cut it would wait for the time-out, a failure.
        const timeval patience{10, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        std::thread cutter([&] { guard.cut(); });
        char byte;
        QCOMPARE(::recv(client, &byte, 1, 0), ssize_t(0));
        cutter.join();
        ::close(client);
        QTRY_COMPARE(silent.open_now(), 0);
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, quint16(guard.port()));
        QVERIFY(!late.waitForConnected(2000));
    }

    void numeric_addresses_only()
    {
        QVERIFY(!RtspGuard("camera.local", 554).start());
        QVERIFY(!RtspGuard("127.0.0.1", 0).start());
        QVERIFY(RtspGuard("127.0.0.1", 554).start());
    }
};

QTEST_GUILESS_MAIN(TestRtspGuard)
#include "test_rtsp_guard.moc"
