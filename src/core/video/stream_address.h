#pragma once
// The address of a camera's stream as the stream worker is given it:
//   "rtsp://" + IP address + ":" + RTSP port + "/live/av1"
// User name and password never go into it: they travel apart, to the RTSP source's own
// settings, so no address that GStreamer parses, logs or reports holds the password.

#include <QString>
#include <QVariant>

// The address for the camera's IP address and RTSP port as stored: the port in decimal
// when it is a number, as typed when it is text. Nothing is checked here.
QString rtsp_location(const QString &ip, const QVariant &port);

// Whether an address is one the worker opens: exactly the form above, with a dotted IPv4
// address as the camera dialog takes it (four parts 0 to 255, no leading zeros) and a
// port from 1 to 65535 in plain decimal. Anything else never reaches GStreamer, which
// would read a name, a second '@' or a stray character in its own way (and quote it in
// its messages), and never reaches the guard, which connects to numeric addresses only.
bool is_stream_location(const QString &location);
