// The stream address as the player builds it (rtsp_location from the camera's stored IP
// address and RTSP port, any text) and the check the worker makes before anything opens it
// (is_stream_location). An address the check lets through must be read alike by QUrl and by
// GStreamer's own RTSP address parser, which rtspsrc and the guard go by: exactly the
// stored address and port, no user, no password, the one path. And no camera the dialog
// can take (a dotted IPv4 address, a port from 1 to 65535) may be refused.
//
// Input: one byte of flags (bit 0: the port is handed over as a number when it reads as
// one, as the store does with a typed port), then address and port text, apart at the
// first zero byte. Invalid UTF-8 reads as U+FFFD, as the camera dialog's text would hold it.

#include "fuzz_check.h"
#include "video/stream_address.h"

#include <QHostAddress>
#include <QUrl>

#include <gst/rtsp/gstrtspurl.h>

#include <cstdint>
#include <cstring>

namespace {

// What the camera dialog can store: the form the check wants, and the only one.
bool is_canonical_ipv4(const QString &ip)
{
    const QHostAddress address(ip);
    return address.protocol() == QAbstractSocket::IPv4Protocol && address.toString() == ip;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool port_as_number = data[0] & 1;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    const int zero = rest.indexOf('\0');
    const QString ip = QString::fromUtf8(zero < 0 ? rest : rest.left(zero));
    const QString port_text = zero < 0 ? QString() : QString::fromUtf8(rest.mid(zero + 1));
    bool numeric = false;
    const int port_number = port_text.toInt(&numeric);
    const QVariant port = port_as_number && numeric ? QVariant(port_number) : QVariant(port_text);

    const QString location = rtsp_location(ip, port);
    const bool accepted = is_stream_location(location);

    const bool canonical_port = numeric && port_number >= 1 && port_number <= 65535
                                && (port_as_number || port_text == QString::number(port_number));
    if (is_canonical_ipv4(ip) && canonical_port)
        FUZZ_CHECK(accepted);
    if (!accepted)
        return 0;

    const QUrl url(location, QUrl::StrictMode);
    FUZZ_CHECK(url.isValid());
    FUZZ_CHECK(url.scheme() == QStringLiteral("rtsp"));
    FUZZ_CHECK(url.userInfo().isEmpty());
    FUZZ_CHECK(url.host() == ip);
    FUZZ_CHECK(numeric && url.port() == port_number);
    FUZZ_CHECK(url.path() == QStringLiteral("/live/av1"));
    FUZZ_CHECK(!url.hasQuery() && !url.hasFragment());

    const QByteArray bytes = location.toUtf8();
    GstRTSPUrl *gst = nullptr;
    FUZZ_CHECK(gst_rtsp_url_parse(bytes.constData(), &gst) == GST_RTSP_OK);
    FUZZ_CHECK(gst->user == nullptr && gst->passwd == nullptr);
    FUZZ_CHECK(gst->host && QString::fromUtf8(gst->host) == ip);
    FUZZ_CHECK(gst->port == port_number);
    FUZZ_CHECK(gst->abspath && std::strcmp(gst->abspath, "/live/av1") == 0);
    FUZZ_CHECK(gst->query == nullptr);
    gst_rtsp_url_free(gst);
    return 0;
}
