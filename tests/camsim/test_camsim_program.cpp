// The real velmora-camsim: its camera line, VISCA over a real UDP socket, its RTSP picture
// with the user name it printed and the password it was given (from the environment, a
// file or the command line; never printed), and a clean stop on SIGTERM.

#include <QtTest>
#include <QProcess>
#include <QTemporaryFile>
#include <QRegularExpression>
#include <QNetworkDatagram>
#include <QCryptographicHash>
#include <QTcpSocket>
#include <QUdpSocket>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <signal.h>

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// RTSP requests on one connection (the server keeps a Digest nonce per connection); each
// gives back the whole response head.
class RtspConnection {
public:
    explicit RtspConnection(quint16 port) { _socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port); }

    QString describe(const QString &uri, const QByteArray &authorization)
    {
        if (_socket.state() != QAbstractSocket::ConnectedState && !_socket.waitForConnected(5000))
            return QStringLiteral("no connection");
        QByteArray request = "DESCRIBE " + uri.toLatin1() + " RTSP/1.0\r\nCSeq: " +
                             QByteArray::number(++_cseq) + "\r\nAccept: application/sdp\r\n";
        if (!authorization.isEmpty())
            request += "Authorization: " + authorization + "\r\n";
        _socket.write(request + "\r\n");
        QByteArray response;
        while (!response.contains("\r\n\r\n") && _socket.waitForReadyRead(5000))
            response += _socket.readAll();
        // The body (an SDP after a 200) is not needed; drop what of it has come.
        _socket.waitForReadyRead(50);
        _socket.readAll();
        return QString::fromLatin1(response);
    }

private:
    QTcpSocket _socket;
    int _cseq = 0;
};

const QByteArray password = "p@ss:word";

// The ways the simulator hides its password from the process list and what it prints:
// each must hand it over unchanged.
const QByteArray printed_forms[] = {password, QUrl::toPercentEncoding(QString::fromLatin1(password)),
                                    password.toBase64()};

// The camera line's stream address, which names the user only, with the password put in.
QString with_password(const QString &printed, const QByteArray &secret)
{
    QString url = printed;
    return url.replace(QStringLiteral("rtsp://admin@"),
                       QStringLiteral("rtsp://admin:") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(secret))) + QLatin1Char('@'));
}

QByteArray basic(const QByteArray &secret) { return QByteArray("Basic ").append(QByteArray("admin:").append(secret).toBase64()); }

QByteArray md5(const QByteArray &text) { return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex(); }

double difference(const cv::Mat &a, const cv::Mat &b)
{
    // Below the rows a time stamp may take; the mean over all channels.
    const cv::Rect below(0, 40, a.cols, a.rows - 40);
    const cv::Scalar mean = cv::mean(cv::abs(a(below) - b(below)));
    return (mean[0] + mean[1] + mean[2]) / 3;
}

}  // namespace

class TestCamsimProgram : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        _process.setProgram(QStringLiteral(VELMORA_CAMSIM_BINARY));
        _process.setArguments({QStringLiteral("--cameras"), QStringLiteral("1")});
        // Under LeakSanitizer: GLib allocates a block in its library constructor and never
        // frees it. Only the slow unwinder sees past g_malloc to the constructor, which the
        // suppression file names.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                   QStringLiteral(":fast_unwind_on_malloc=0"));
        environment.insert(QStringLiteral("VELMORA_CAMSIM_PASSWORD"), QString::fromLatin1(password));
        _process.setProcessEnvironment(environment);
        _process.start();
        QVERIFY(_process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(_process.canReadLine(), 10000);
        const QString line = QString::fromUtf8(_process.readLine()).trimmed();
        const QRegularExpression form(QStringLiteral(R"(^camera 1 visca 127\.0\.0\.1:(\d+) rtsp (rtsp://\S+)$)"));
        const QRegularExpressionMatch match = form.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        _visca_port = static_cast<quint16>(match.captured(1).toUInt());
        QVERIFY2(match.captured(2).startsWith(QStringLiteral("rtsp://admin@127.0.0.1:")), qPrintable(line));
        QVERIFY(match.captured(2).endsWith(QStringLiteral("/live/av1")));
        _output += line.toUtf8();
        _url = with_password(match.captured(2), password);
        QVERIFY(_socket.bind(QHostAddress(QHostAddress::LocalHost), 0));
    }

    void cleanupTestCase()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished();
        }
    }

    void answers_over_udp()
    {
        QCOMPARE(exchange(hex("020000010000000101")), QStringList{QStringLiteral("02 01 00 01 00 00 00 01 01")});
        QCOMPARE(exchange(hex("0100000900000001 8101060110100103ff")),
                 (QStringList{QStringLiteral("01 11 00 03 00 00 00 01 90 41 ff"),
                              QStringLiteral("01 11 00 03 00 00 00 01 90 51 ff")}));
        QCOMPARE(exchange(hex("8101060110100303ff")), (QStringList{QStringLiteral("90 41 ff"), QStringLiteral("90 51 ff")}));
        QCOMPARE(exchange(hex("81090100ff")), QStringList{QStringLiteral("90 50 10 ff")});
        // One console line per datagram, flushed at once.
        QTRY_VERIFY((_output += _process.readAllStandardOutput())
                        .contains("cam 1 seq 1 pan-tilt drive left 16/16 → ACK, completion\n"));
    }

    // Basic and Digest both let the right user in, and neither a wrong password.
    void asks_for_credentials()
    {
        const QUrl url(_url);
        const auto port = static_cast<quint16>(url.port());
        const QString uri = QStringLiteral("rtsp://127.0.0.1:%1/live/av1").arg(port);
        RtspConnection connection(port);
        const QString challenge = connection.describe(uri, {});
        QVERIFY2(challenge.startsWith(QStringLiteral("RTSP/1.0 401")), qPrintable(challenge));
        QVERIFY(challenge.contains(QStringLiteral("Basic")));
        const QRegularExpressionMatch digest =
            QRegularExpression(QString::fromLatin1(R"re(Digest realm="([^"]*)", nonce="([^"]*)")re")).match(challenge);
        QVERIFY2(digest.hasMatch(), qPrintable(challenge));

        auto answer = [&](const QByteArray &secret) {
            const QByteArray realm = digest.captured(1).toLatin1(), nonce = digest.captured(2).toLatin1();
            const QByteArray user_part = md5(QByteArray("admin:").append(realm).append(':').append(secret));
            const QByteArray request_part = md5(QByteArray("DESCRIBE:").append(uri.toLatin1()));
            const QByteArray response = md5(QByteArray(user_part).append(':').append(nonce).append(':').append(request_part));
            return QStringLiteral("Digest username=\"admin\", realm=\"%1\", nonce=\"%2\", uri=\"%3\", response=\"%4\"")
                .arg(QString::fromLatin1(realm), QString::fromLatin1(nonce), uri, QString::fromLatin1(response))
                .toLatin1();
        };
        const QString by_basic = connection.describe(uri, basic(password));
        QVERIFY2(by_basic.startsWith(QStringLiteral("RTSP/1.0 200")), qPrintable(by_basic));
        QVERIFY(connection.describe(uri, basic("wrong")).startsWith(QStringLiteral("RTSP/1.0 401")));
        QVERIFY(connection.describe(uri, answer(password)).startsWith(QStringLiteral("RTSP/1.0 200")));
        QVERIFY(connection.describe(uri, answer("wrong")).startsWith(QStringLiteral("RTSP/1.0 401")));
    }

    void serves_a_picture_that_pans()
    {
        cv::VideoCapture wrong(_url.replace(QStringLiteral("p%40ss"), QStringLiteral("nope")).toStdString(), cv::CAP_FFMPEG,
                               {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, 5000});
        QVERIFY(!wrong.isOpened());
        _url.replace(QStringLiteral("nope"), QStringLiteral("p%40ss"));

        // The read bound is generous: on a loaded machine the simulator's first key frame can
        // take several seconds to be encoded, and a read that times out reads as no picture.
        cv::VideoCapture capture(_url.toStdString(), cv::CAP_FFMPEG,
                                 {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, 10000, cv::CAP_PROP_READ_TIMEOUT_MSEC, 20000});
        QVERIFY(capture.isOpened());
        cv::Mat before, frame;
        QVERIFY(capture.read(before));
        QCOMPARE(before.cols, 1280);
        QCOMPARE(before.rows, 720);
        before = before.clone();
        // A still head gives the same picture, up to the encoder's noise.
        for (int i = 0; i < 5; ++i)
            QVERIFY(capture.read(frame));
        const double still = difference(before, frame);
        QVERIFY2(still < 3, qPrintable(QString::number(still)));

        exchange(hex("8101060118010203ff"));  // right at 120°/s
        bool moved = false;
        for (int i = 0; i < 90 && !moved; ++i) {
            QVERIFY(capture.read(frame));
            moved = difference(before, frame) > 10;
        }
        exchange(hex("8101060118010303ff"));
        QVERIFY(moved);

        // A player that comes back gets a picture again: the pipeline is built anew.
        capture.release();
        cv::VideoCapture again(_url.toStdString(), cv::CAP_FFMPEG,
                               {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, 10000, cv::CAP_PROP_READ_TIMEOUT_MSEC, 20000});
        QVERIFY(again.isOpened());
        QVERIFY(again.read(frame));
    }

    void takes_its_password_from_a_file_or_the_command_line_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("a file") << "--password-file";
        QTest::newRow("the command line") << "--password";
    }

    // The other ways give the same password; none of them prints it.
    void takes_its_password_from_a_file_or_the_command_line()
    {
        QFETCH(QString, option);
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(password + "\n");
        file.close();
        QProcess camsim;
        camsim.start(QStringLiteral(VELMORA_CAMSIM_BINARY),
                     {QStringLiteral("--cameras"), QStringLiteral("1"), option,
                      option == "--password" ? QString::fromLatin1(password) : file.fileName()});
        QVERIFY(camsim.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(camsim.canReadLine(), 10000);
        const QString line = QString::fromUtf8(camsim.readLine()).trimmed();
        const QRegularExpressionMatch port = QRegularExpression(QStringLiteral(R"(rtsp://admin@127\.0\.0\.1:(\d+)/)")).match(line);
        QVERIFY2(port.hasMatch(), qPrintable(line));
        const QString uri = QStringLiteral("rtsp://127.0.0.1:%1/live/av1").arg(port.captured(1));
        RtspConnection connection(quint16(port.captured(1).toUInt()));
        QVERIFY(connection.describe(uri, basic(password)).startsWith(QStringLiteral("RTSP/1.0 200")));
        QVERIFY(connection.describe(uri, basic("camsim")).startsWith(QStringLiteral("RTSP/1.0 401")));
        camsim.terminate();
        QVERIFY(camsim.waitForFinished(10000));
        const QByteArray output = line.toUtf8() + camsim.readAllStandardOutput() + camsim.readAllStandardError();
        for (const QByteArray &form : printed_forms)
            QVERIFY2(!output.contains(form), output.constData());
    }

    void stops_on_sigterm()
    {
        ::kill(static_cast<pid_t>(_process.processId()), SIGTERM);
        QVERIFY(_process.waitForFinished(10000));
        QCOMPARE(_process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(_process.exitCode(), 0);
        _output += _process.readAllStandardOutput();
        QVERIFY(_output.endsWith("stopped\n"));
        // Nothing it printed, over the whole run, holds the password in any form.
        _output += _process.readAllStandardError();
        for (const QByteArray &form : printed_forms)
            QVERIFY2(!_output.contains(form), _output.constData());
    }

private:
    // Sends one datagram and gathers what comes back within 300 ms.
    QStringList exchange(const QByteArray &datagram)
    {
        _socket.writeDatagram(datagram, QHostAddress::LocalHost, _visca_port);
        QStringList replies;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 300) {
            if (!_socket.hasPendingDatagrams() && !_socket.waitForReadyRead(50))
                continue;
            while (_socket.hasPendingDatagrams())
                replies << QString::fromLatin1(_socket.receiveDatagram().data().toHex(' '));
        }
        return replies;
    }

    QProcess _process;
    QUdpSocket _socket;
    quint16 _visca_port = 0;
    QString _url;
    QByteArray _output;
};

QTEST_GUILESS_MAIN(TestCamsimProgram)
#include "test_camsim_program.moc"
