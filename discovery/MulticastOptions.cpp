#include "discovery/MulticastOptions.h"

#include <QNetworkInterface>

#ifdef _WIN32
#include <QLibrary>
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

int clampedMulticastTtl(quint32 ttl)
{
    // The kernel refuses a TTL or hop limit above 255 and the probe would then go
    // out with whatever the socket had before (1 on a fresh one); 255 is the most
    // a probe can have, so a larger wish gets that.
    return int(qMin<quint32>(ttl, maxMulticastTtl));
}

#ifdef _WIN32

bool setIPv4MulticastTtl(qintptr socketDescriptor, quint32 ttl)
{
    // Level 0 / option 3 is IP_MULTICAST_TTL in the numbering of the WinSock 1.1
    // library; Winsock 2 reads option 3 as IP_TOS, so the call has to go
    // through wsock32's own setsockopt.
    using SetSockOpt = int(WSAAPI *)(SOCKET, int, int, const char *, int);
    static const auto wsock32SetSockOpt =
        reinterpret_cast<SetSockOpt>(QLibrary::resolve(QStringLiteral("wsock32"), "setsockopt"));
    if (!wsock32SetSockOpt || socketDescriptor == -1)
        return false;
    const qint32 value = clampedMulticastTtl(ttl);
    return wsock32SetSockOpt(SOCKET(socketDescriptor), 0, 3, reinterpret_cast<const char *>(&value),
                             int(sizeof(value))) == 0;
}

bool setIPv4MulticastInterface(qintptr socketDescriptor, const QNetworkInterface &iface)
{
    if (socketDescriptor == -1 || !iface.isValid())
        return false;
    // An address in 0.0.0.0/8 names the interface by its index.
    const DWORD index = htonl(DWORD(iface.index()));
    return ::setsockopt(SOCKET(socketDescriptor), IPPROTO_IP, IP_MULTICAST_IF,
                        reinterpret_cast<const char *>(&index), int(sizeof(index))) == 0;
}

#else

bool setIPv4MulticastTtl(qintptr socketDescriptor, quint32 ttl)
{
    if (socketDescriptor == -1)
        return false;
    const int value = clampedMulticastTtl(ttl);
    return ::setsockopt(int(socketDescriptor), IPPROTO_IP, IP_MULTICAST_TTL, &value,
                        sizeof(value)) == 0;
}

bool setIPv4MulticastInterface(qintptr socketDescriptor, const QNetworkInterface &iface)
{
    if (socketDescriptor == -1 || !iface.isValid())
        return false;
#ifdef Q_OS_LINUX
    // By index, so that interfaces without an IPv4 address are selected too.
    ip_mreqn request{};
    request.imr_ifindex = iface.index();
    return ::setsockopt(int(socketDescriptor), IPPROTO_IP, IP_MULTICAST_IF, &request,
                        sizeof(request)) == 0;
#else
    const auto entries = iface.addressEntries();
    for (const QNetworkAddressEntry &entry : entries) {
        if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        in_addr address{};
        address.s_addr = htonl(entry.ip().toIPv4Address());
        return ::setsockopt(int(socketDescriptor), IPPROTO_IP, IP_MULTICAST_IF, &address,
                            sizeof(address)) == 0;
    }
    return false;
#endif
}

#endif
