#pragma once
// What a camera's address and ports must be for the VISCA client to send to them, and for
// the stream address to name them: the client takes a dotted IPv4 address only (no name
// lookup on the GUI thread) and a port 1 to 65535. The camera dialog refuses what fails
// here; the client makes every send fail quietly for a stored value that does.

#include <QHostAddress>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

// A port as the store hands it over, an int or the text the operator typed: a whole number
// 1..65535, digits only for a text.
std::optional<uint16_t> port_number(const QVariant &port);

// Exactly four decimal parts 0..255, no leading zeros.
std::optional<quint32> dotted_ipv4(const QString &ip);

// The limited broadcast address, or the broadcast address of one of this machine's
// networks.
bool is_broadcast(const QHostAddress &address);

// A dotted IPv4 address that is no broadcast address.
bool sendable_address(const QString &ip);
