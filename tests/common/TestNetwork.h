#pragma once

#include <QHostAddress>
#include <QNetworkInterface>
#include <QTest>
#include <QUdpSocket>

// Discovery sends multicast on every interface. Tests that send network traffic
// run only inside a private network namespace whose sole interface is loopback;
// anywhere else they skip instead of reaching the real network.
inline bool inPrivateNetwork()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    if (interfaces.isEmpty())
        return false;
    for (const QNetworkInterface &iface : interfaces) {
        if (!(iface.flags() & QNetworkInterface::IsLoopBack))
            return false;
    }
    return true;
}

// The loopback interface, the one that multicast tests send and join on.
inline QNetworkInterface loopbackInterface()
{
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags() & QNetworkInterface::IsLoopBack)
            return iface;
    }
    return QNetworkInterface();
}

// Some kernels keep IPv6 multicast off loopback even in a namespace that routes it
// there; tests of IPv6 groups skip where one datagram to a group does not arrive.
inline bool ipv6MulticastOnLoopback()
{
    const QHostAddress group(QStringLiteral("ff18::cada:dee1"));
    const QNetworkInterface loopback = loopbackInterface();
    QUdpSocket receiver;
    if (!receiver.bind(QHostAddress::AnyIPv6, 0) || !receiver.joinMulticastGroup(group, loopback))
        return false;
    QUdpSocket sender;
    if (!sender.bind(QHostAddress::LocalHostIPv6, 0))
        return false;
    sender.setMulticastInterface(loopback);
    sender.writeDatagram("x", group, receiver.localPort());
    return receiver.waitForReadyRead(500);
}

#define REQUIRE_PRIVATE_NETWORK()                                                                  \
    do {                                                                                           \
        if (!inPrivateNetwork())                                                                   \
            QSKIP("not inside a private network namespace (run through scripts/run-tests.sh)");    \
    } while (false)
