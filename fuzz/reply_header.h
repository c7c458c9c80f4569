#pragma once
// A camera's reply inside the VISCA over IP reply header (01 11, length, sequence number),
// as the fuzz targets compare a reply's reading bare and wrapped.

#include <QByteArray>

#include <cstdint>

inline QByteArray wrapped(const QByteArray &reply, uint32_t sequence_number)
{
    QByteArray datagram;
    datagram.append(char(0x01)).append(char(0x11));
    datagram.append(char(reply.size() >> 8)).append(char(reply.size() & 0xFF));
    for (int shift = 24; shift >= 0; shift -= 8)
        datagram.append(char((sequence_number >> shift) & 0xFF));
    return datagram.append(reply);
}
