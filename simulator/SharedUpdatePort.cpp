/*
 * Takes the update connections of many loopback cameras on one listening socket and passes each to
 * the service registered for the address it was made to. Shards fill the address table while they
 * start, and accepted connections look it up, so a mutex guards it across threads.
 */
#include "simulator/SharedUpdatePort.h"

#include "simulator/UpdateService.h"

#include <QMutexLocker>
#include <QNetworkInterface>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

bool SharedUpdatePort::canServe(const QList<CameraConfig> &cameras)
{
    for (const CameraConfig &camera : cameras) {
        if (camera.address.protocol() != QAbstractSocket::IPv4Protocol ||
            !camera.address.isLoopback())
            return false;
    }
    return !cameras.isEmpty();
}

SharedUpdatePort *SharedUpdatePort::open(quint16 port, QObject *parent)
{
    QByteArray loopback;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags() & QNetworkInterface::IsLoopBack)
            loopback = iface.name().toLocal8Bit();
    }
    if (loopback.isEmpty())
        return nullptr;
    // The socket is made by hand because the interface tie must be in place before bind and
    // listen.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    const int on = 1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // Without the interface tie (it needs network privileges) the wildcard would be
    // reachable from outside, so then every camera listens on its own address instead.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, loopback.constData(),
                     socklen_t(loopback.size())) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return nullptr;
    }
    auto *server = new SharedUpdatePort(parent);
    // Until the server adopts the descriptor it is owned here and has to be closed by hand.
    if (!server->setSocketDescriptor(fd)) {
        ::close(fd);
        delete server;
        return nullptr;
    }
    return server;
}

void SharedUpdatePort::add(const QHostAddress &address, UpdateService *service)
{
    QMutexLocker lock(&m_mutex);
    m_services.insert(address.toIPv4Address(), service);
}

void SharedUpdatePort::incomingConnection(qintptr descriptor)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    QPointer<UpdateService> service;
    if (::getsockname(int(descriptor), reinterpret_cast<sockaddr *>(&local), &length) == 0 &&
        local.sin_family == AF_INET) {
        QMutexLocker lock(&m_mutex);
        service = m_services.value(ntohl(local.sin_addr.s_addr));
    }
    // The descriptor is used in the service's own thread. With no service found, or a call that
    // cannot be queued, it is refused here so that it does not stay open without an owner.
    if (!service || !QMetaObject::invokeMethod(
                        service, [service, descriptor] { service->takeConnection(descriptor); },
                        Qt::QueuedConnection))
        UpdateService::refuse(descriptor);
}
