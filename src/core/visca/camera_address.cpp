#include "visca/camera_address.h"

#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QStringList>

std::optional<uint16_t> port_number(const QVariant &port)
{
    qlonglong value = 0;
    switch (port.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
        value = port.toLongLong();
        break;
    case QMetaType::ULongLong:
        if (port.toULongLong() > 65535)
            return std::nullopt;
        value = port.toLongLong();
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = port.toString();
        if (text.isEmpty() || text.size() > 5)
            return std::nullopt;
        for (const QChar c : text)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        value = text.toLongLong();
        break;
    }
    default:
        return std::nullopt;
    }
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

// QHostAddress alone would also take "127.1" and "0x7f.0.0.1", which the camera dialogs
// never meant as addresses.
std::optional<quint32> dotted_ipv4(const QString &ip)
{
    const QStringList parts = ip.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint32 address = 0;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part[0] == QLatin1Char('0')))
            return std::nullopt;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        const int value = part.toInt();
        if (value > 255)
            return std::nullopt;
        address = (address << 8) | quint32(value);
    }
    return address;
}

// Qt allows broadcast on every UDP socket it opens; a plain socket refuses it. A command
// broadcast would move every camera on the network, so such an address fails like the
// plain socket's send did.
bool is_broadcast(const QHostAddress &address)
{
    if (address == QHostAddress(QHostAddress::Broadcast))
        return true;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces)
        for (const QNetworkAddressEntry &entry : interface.addressEntries())
            if (entry.broadcast() == address)
                return true;
    return false;
}

bool sendable_address(const QString &ip)
{
    const std::optional<quint32> address = dotted_ipv4(ip);
    return address && !is_broadcast(QHostAddress(*address));
}
