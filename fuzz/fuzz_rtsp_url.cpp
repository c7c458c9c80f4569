// The stream address, fed any user name and password (as UTF-8 text) with an IPv4 address
// and a port. User and password must come back identical through QUrl (byte for byte, and
// as text unless they hold Unicode noncharacters, which QUrl will not decode) and through
// the plain split that FFmpeg and GStreamer do (authority up to the first '/', user
// information up to the last '@' in it, user and password apart at the first ':', each
// percent-decoded), and the host part must be exactly address and port: nothing of the
// password may leak into it.

#include "fuzz_check.h"
#include "utils/video_thread.h"

#include <QUrl>
#include <QVector>

#include <algorithm>
#include <cstdint>

namespace {

struct Split {
    QString user;
    QString password;
    QString host_and_port;
    QString path;
};

Split plain_split(const QString &url)
{
    const QString scheme = QStringLiteral("rtsp://");
    FUZZ_CHECK(url.startsWith(scheme));
    const QString rest = url.mid(scheme.size());
    const int slash = rest.indexOf(QLatin1Char('/'));
    const QString authority = slash < 0 ? rest : rest.left(slash);
    const int at = authority.lastIndexOf(QLatin1Char('@'));
    FUZZ_CHECK(at >= 0);
    const QString userinfo = authority.left(at);
    const int colon = userinfo.indexOf(QLatin1Char(':'));
    FUZZ_CHECK(colon >= 0);
    const auto decoded = [](const QString &part) {
        return QString::fromUtf8(QByteArray::fromPercentEncoding(part.toLatin1()));
    };
    return {decoded(userinfo.left(colon)), decoded(userinfo.mid(colon + 1)), authority.mid(at + 1),
            slash < 0 ? QString() : rest.mid(slash)};
}

bool has_noncharacter(const QString &text)
{
    const QVector<uint> code_points = text.toUcs4();
    return std::any_of(code_points.begin(), code_points.end(), [](uint c) { return QChar::isNonCharacter(c); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 6)
        return 0;
    const QString ip = QStringLiteral("%1.%2.%3.%4").arg(data[0]).arg(data[1]).arg(data[2]).arg(data[3]);
    const int port_number = data[4] << 8 | data[5];
    // The store hands the port over as a number, or as the digits the operator typed.
    const QVariant port = port_number % 2 ? QVariant(port_number) : QVariant(QString::number(port_number));

    // User and password apart at the first zero byte; invalid UTF-8 reads as U+FFFD, as
    // the camera dialog's text would hold it.
    const QByteArray rest(reinterpret_cast<const char *>(data) + 6, int(size - 6));
    const int zero = rest.indexOf('\0');
    const QString user = QString::fromUtf8(zero < 0 ? rest : rest.left(zero));
    const QString password = zero < 0 ? QString() : QString::fromUtf8(rest.mid(zero + 1));

    const QString url = rtsp_url(user, password, ip, port);
    const QString host_and_port = ip + QLatin1Char(':') + QString::number(port_number);

    const Split split = plain_split(url);
    FUZZ_CHECK(split.user == user);
    FUZZ_CHECK(split.password == password);
    FUZZ_CHECK(split.host_and_port == host_and_port);
    FUZZ_CHECK(split.path == QStringLiteral("/live/av1"));

    const QUrl parsed(url, QUrl::StrictMode);
    FUZZ_CHECK(parsed.isValid());
    FUZZ_CHECK(parsed.scheme() == QStringLiteral("rtsp"));
    // The bytes behind the percent signs are what FFmpeg and GStreamer send the camera.
    FUZZ_CHECK(QByteArray::fromPercentEncoding(parsed.userName(QUrl::FullyEncoded).toLatin1()) == user.toUtf8());
    FUZZ_CHECK(QByteArray::fromPercentEncoding(parsed.password(QUrl::FullyEncoded).toLatin1()) == password.toUtf8());
    // QUrl's own decoding turns Unicode noncharacters (U+FFFF, U+FDD0, U+BFFFF, ...) into
    // U+FFFD, though their UTF-8 is in the address intact; short of those, it gives the
    // text back too.
    if (!has_noncharacter(user))
        FUZZ_CHECK(parsed.userName(QUrl::FullyDecoded) == user);
    if (!has_noncharacter(password))
        FUZZ_CHECK(parsed.password(QUrl::FullyDecoded) == password);
    FUZZ_CHECK(parsed.host() == ip);
    FUZZ_CHECK(parsed.port() == port_number);
    FUZZ_CHECK(parsed.path() == QStringLiteral("/live/av1"));
    return 0;
}
