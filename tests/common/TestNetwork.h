#pragma once

#include <QNetworkInterface>
#include <QtTest>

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

#define REQUIRE_PRIVATE_NETWORK()                                                                  \
    do {                                                                                           \
        if (!inPrivateNetwork())                                                                   \
            QSKIP("not inside a private network namespace (run through scripts/run-tests.sh)");    \
    } while (false)
