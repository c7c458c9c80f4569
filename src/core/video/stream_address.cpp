#include "video/stream_address.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {
const QString scheme = QStringLiteral("rtsp://");
const QString path = QStringLiteral("/live/av1");
}  // namespace

QString rtsp_location(const QString &ip, const QVariant &port)
{
    return scheme + ip + QLatin1Char(':') + port.toString() + path;
}

bool is_stream_location(const QString &location)
{
    static const QRegularExpression form(QStringLiteral("\\Artsp://([0-9.]+):([1-9][0-9]{0,4})/live/av1\\z"));
    const QRegularExpressionMatch match = form.match(location);
    if (!match.hasMatch() || match.captured(2).toInt() > 65535)
        return false;
    // QHostAddress also reads "10.1" or "010.0.0.1", each its own way; only the address
    // written as it writes it back is one that every reader reads alike.
    const QString host = match.captured(1);
    const QHostAddress address(host);
    return address.protocol() == QAbstractSocket::IPv4Protocol && address.toString() == host;
}
