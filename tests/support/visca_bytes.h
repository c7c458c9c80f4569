#pragma once
// The VISCA messages several tests look for, written out byte for byte as a camera receives
// them, so that a test checks the bytes themselves and not the code that makes them.

#include <QByteArray>

inline QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// VISCA over IP's control message that sets the camera's sequence number back to 1: the
// first datagram every client sends.
inline const QByteArray reset_datagram = hex("020000010000000101");

inline const QByteArray pan_home = hex("81010604ff");
inline const QByteArray power_inquiry = hex("81090400ff");
inline const QByteArray position_inquiry = hex("81090612ff");
inline const QByteArray zoom_inquiry = hex("81090447ff");
inline const QByteArray version_inquiry = hex("81090002ff");
inline const QByteArray preset_speed_inquiry = hex("81090100ff");
