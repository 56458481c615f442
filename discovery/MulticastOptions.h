#pragma once

#include <QtGlobal>

class QNetworkInterface;

// Socket options that Qt applies only to the IPv6 side of a dual-stack UDP
// socket; IPv4 multicast sent from such a socket needs the IPv4 options too.
// Both are best effort: the result is false where the platform refuses.

// IPv4 multicast TTL of the socket.
bool setIPv4MulticastTtl(qintptr socketDescriptor, quint32 ttl);

// Interface that IPv4 multicast from the socket leaves by.
bool setIPv4MulticastInterface(qintptr socketDescriptor, const QNetworkInterface &iface);

// The largest TTL / hop limit an IPv4 or IPv6 packet can carry.
constexpr quint32 maxMulticastTtl = 255;

// The TTL as the int a socket option takes, at most maxMulticastTtl.
int clampedMulticastTtl(quint32 ttl);
