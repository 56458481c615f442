#include "DiscoveryResponder.h"

#include "SimCamera.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

const QByteArray DiscoveryResponder::probe = QByteArrayLiteral("Hello there!");

namespace {
// Answers are sent in small batches so that a large fleet does not overrun the
// receive buffer of the tool that probed.
const int answersPerBatch = 32;

const QHostAddress answerGroupV4(QStringLiteral("239.192.13.231"));
const QHostAddress answerGroupV6(QStringLiteral("ff68::57a7"));
const quint16 answerPort = 4900;

QNetworkInterface interfaceOf(const QHostAddress &address)
{
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().isEqual(address, QHostAddress::ConvertV4MappedToIPv4))
                return iface;
        }
        // Inside a private namespace all of 127/8 is on loopback without being listed.
        if ((iface.flags() & QNetworkInterface::IsLoopBack) && address.isLoopback())
            return iface;
    }
    return QNetworkInterface();
}
} // namespace

DiscoveryResponder::DiscoveryResponder(const QList<SimCamera *> &cameras,
                                       const QList<QHostAddress> &groups, quint16 probePort,
                                       QObject *parent)
    : QObject(parent), m_cameras(cameras), m_groupAddresses(groups), m_probePort(probePort)
{
    m_sendTimer.setInterval(1);
    connect(&m_sendTimer, &QTimer::timeout, this, &DiscoveryResponder::sendSome);
}

bool DiscoveryResponder::start(QString *error)
{
    // Interfaces that carry camera addresses: the groups are joined there only.
    QList<QNetworkInterface> interfaces;
    for (SimCamera *camera : std::as_const(m_cameras)) {
        auto *socket = new QUdpSocket(this);
        if (!socket->bind(camera->address(), 0)) {
            *error = QStringLiteral("cannot bind the discovery answer socket to %1: %2")
                         .arg(camera->address().toString(), socket->errorString());
            return false;
        }
        const QNetworkInterface iface = interfaceOf(camera->address());
        if (iface.isValid()) {
            socket->setMulticastInterface(iface);
            bool known = false;
            for (const QNetworkInterface &i : std::as_const(interfaces))
                known = known || i.index() == iface.index();
            if (!known)
                interfaces.append(iface);
        }
        socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
        m_answerSockets.append(socket);
    }

    for (const QHostAddress &address : std::as_const(m_groupAddresses)) {
        bool hasCamera = false;
        for (SimCamera *camera : std::as_const(m_cameras))
            hasCamera = hasCamera || camera->address().protocol() == address.protocol();
        if (!hasCamera)
            continue;
        Group group{address, new QUdpSocket(this), true};
        const auto mode = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
        // Bound to the group itself, the socket sees only probes sent to that group.
        if (!group.socket->bind(address, m_probePort, mode)) {
            group.boundToGroup = false;
            const QHostAddress any = address.protocol() == QAbstractSocket::IPv6Protocol
                                         ? QHostAddress(QHostAddress::AnyIPv6)
                                         : QHostAddress(QHostAddress::AnyIPv4);
            if (!group.socket->bind(any, m_probePort, mode)) {
                *error = QStringLiteral("cannot bind port %1 for group %2: %3")
                             .arg(m_probePort)
                             .arg(address.toString(), group.socket->errorString());
                return false;
            }
        }
        bool joined = false;
        for (const QNetworkInterface &iface : std::as_const(interfaces))
            joined = group.socket->joinMulticastGroup(address, iface) || joined;
        if (!joined) {
            *error = QStringLiteral("cannot join the probe group %1: %2")
                         .arg(address.toString(), group.socket->errorString());
            return false;
        }
        connect(group.socket, &QUdpSocket::readyRead, this, [this, group] { readProbes(group); });
    }
    return true;
}

void DiscoveryResponder::readProbes(const Group &group)
{
    while (group.socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = group.socket->receiveDatagram();
        if (datagram.data() != probe || datagram.senderAddress().isNull())
            continue;
        if (!group.boundToGroup && !datagram.destinationAddress().isNull() &&
            !datagram.destinationAddress().isEqual(group.address))
            continue;
        for (int i = 0; i < m_cameras.size(); ++i) {
            SimCamera *camera = m_cameras.at(i);
            if (camera->address().protocol() != group.address.protocol())
                continue;
            if (camera->config().answerToGroup) {
                const bool v6 = group.address.protocol() == QAbstractSocket::IPv6Protocol;
                m_queue.enqueue({i, v6 ? answerGroupV6 : answerGroupV4, answerPort});
            } else {
                m_queue.enqueue({i, datagram.senderAddress(), quint16(datagram.senderPort())});
            }
        }
    }
    sendSome();
}

void DiscoveryResponder::sendSome()
{
    for (int n = 0; n < answersPerBatch && !m_queue.isEmpty(); ++n) {
        const Pending p = m_queue.dequeue();
        SimCamera *camera = m_cameras.at(p.camera);
        // Checked when sending, so a camera taken down meanwhile stays silent.
        if (!camera->answersDiscovery())
            continue;
        m_answerSockets.at(p.camera)->writeDatagram(camera->discoveryAnswer(), p.target, p.port);
    }
    if (m_queue.isEmpty())
        m_sendTimer.stop();
    else if (!m_sendTimer.isActive())
        m_sendTimer.start();
}
