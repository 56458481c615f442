/*
 * Receives probes on group sockets and, if asked, on the cameras' own addresses, and turns each
 * into queued answers. start() opens the sockets and fills the per-camera interface indices before
 * any probe is read. readProbes queues an answer for every camera of the group's address family,
 * readDirectProbes for one camera only, and both then call sendSome. That sends a limited batch
 * and leaves the rest to a timer, so a large fleet does not flood the receiver. Queue entries hold
 * camera positions, so the camera list must keep its order.
 */
#include "simulator/DiscoveryResponder.h"

#include "simulator/SimCamera.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

const QByteArray DiscoveryResponder::probe = QByteArrayLiteral("Hello there!");

namespace {
// Where cameras set to answer to the group send their answers, whichever group the probe came in
// on.
const QHostAddress answerGroupV4(QStringLiteral("239.192.13.231"));
const QHostAddress answerGroupV6(QStringLiteral("ff68::57a7"));
const quint16 answerPort = 4900;

// Finds the interface that carries an address. The result is invalid if none does, and start()
// then records index 0 for the camera.
QNetworkInterface interfaceOf(const QHostAddress &address, const QList<QNetworkInterface> &all)
{
    for (const QNetworkInterface &iface : all) {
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

// Qt fills the IPv4 packet information with the sender in ipi_addr, which Linux
// ignores on sending; the source address goes in ipi_spec_dst. With no interface
// given, a multicast answer leaves by the interface that holds the camera address.
void sendFromIPv4(QUdpSocket *socket, const QByteArray &data, const QHostAddress &from,
                  const QHostAddress &to, quint16 port)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(to.toIPv4Address());
    // The cast is needed because iovec has no const form; sendmsg only reads the data.
    iovec part{const_cast<char *>(data.constData()), size_t(data.size())};
    // The control buffer must be aligned for the header placed at its start. CMSG_SPACE includes
    // the trailing padding, while cmsg_len below takes CMSG_LEN, which does not.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &target;
    message.msg_namelen = sizeof target;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    // The interface index stays 0, which leaves the choice of interface to the kernel.
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(from.toIPv4Address());
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    // A full send buffer drops the answer, as a busy camera's network would.
    (void)::sendmsg(int(socket->socketDescriptor()), &message, MSG_DONTWAIT);
}

QUdpSocket *answerSocket(const QHostAddress &any, QObject *parent, QString *error)
{
    auto *socket = new QUdpSocket(parent);
    // Port 0 takes any free port, so answers do not come from the probe port.
    if (!socket->bind(any, 0)) {
        *error = QStringLiteral("cannot bind a discovery answer socket to %1: %2")
                     .arg(any.toString(), socket->errorString());
        return nullptr;
    }
    // Lets a program on this same host receive answers sent to a multicast group.
    socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
    return socket;
}
} // namespace

DiscoveryResponder::DiscoveryResponder(const QList<SimCamera *> &cameras,
                                       const QList<QHostAddress> &groups, quint16 probePort,
                                       int answersPerBatch, bool directProbes, QObject *parent)
    : QObject(parent), m_cameras(cameras), m_groupAddresses(groups), m_probePort(probePort),
      m_answersPerBatch(answersPerBatch), m_directProbes(directProbes)
{
    // Together with the batch size this sets the pace: 8 answers a batch come to about 8 a
    // millisecond.
    m_sendTimer.setInterval(1);
    connect(&m_sendTimer, &QTimer::timeout, this, &DiscoveryResponder::sendSome);
}

bool DiscoveryResponder::start(QString *error)
{
    // Interfaces that carry camera addresses: the groups are joined there only.
    QList<QNetworkInterface> interfaces;
    // Listed once for all cameras, which spares a system query for each.
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (SimCamera *camera : std::as_const(m_cameras)) {
        const bool v6 = camera->address().protocol() == QAbstractSocket::IPv6Protocol;
        // A reference to the member pointer, so the socket opened below is stored for later
        // cameras of that family. A family without cameras gets no socket.
        QUdpSocket *&socket = v6 ? m_answerSocketV6 : m_answerSocketV4;
        if (!socket) {
            socket = answerSocket(v6 ? QHostAddress(QHostAddress::AnyIPv6)
                                     : QHostAddress(QHostAddress::AnyIPv4),
                                  this, error);
            if (!socket)
                return false;
        }
        const QNetworkInterface iface = interfaceOf(camera->address(), all);
        // Appended even when the interface is unknown, because sendSome looks the index up by
        // camera position.
        m_interfaceIndex.append(iface.isValid() ? iface.index() : 0);
        if (iface.isValid()) {
            bool known = false;
            // Cameras sharing an interface add it once, so the group is not joined there again for
            // each of them.
            for (const QNetworkInterface &i : std::as_const(interfaces))
                known = known || i.index() == iface.index();
            if (!known)
                interfaces.append(iface);
        }
    }

    for (const QHostAddress &address : std::as_const(m_groupAddresses)) {
        bool hasCamera = false;
        for (SimCamera *camera : std::as_const(m_cameras))
            hasCamera = hasCamera || camera->address().protocol() == address.protocol();
        // A group whose family no camera uses is passed over, so a fleet with IPv4 addresses only
        // does not need IPv6 on the host.
        if (!hasCamera)
            continue;
        Group group{address, new QUdpSocket(this), true};
        const auto mode = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
        // Bound to the group itself, the socket sees only probes sent to that group.
        if (!group.socket->bind(address, m_probePort, mode)) {
            // With the wildcard address the socket can also receive probes for other groups on
            // this port; the flag makes readProbes check the destination.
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
        // The lambda holds a copy of the group, so boundToGroup must have its final value by now.
        connect(group.socket, &QUdpSocket::readyRead, this, [this, group] { readProbes(group); });
    }
    return !m_directProbes || listenOnCameraAddresses(error);
}

bool DiscoveryResponder::listenOnCameraAddresses(QString *error)
{
    // A camera takes the probe on every address it has, so a tool behind a router
    // that drops multicast can still probe it directly. Bound to the camera's own
    // address, the socket sees neither group probes nor another camera's.
    const auto mode = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
    for (int i = 0; i < m_cameras.size(); ++i) {
        auto *socket = new QUdpSocket(this);
        const QHostAddress address = m_cameras.at(i)->address();
        if (!socket->bind(address, m_probePort, mode)) {
            *error = QStringLiteral("cannot bind the probe port %1 on %2: %3")
                         .arg(m_probePort)
                         .arg(address.toString(), socket->errorString());
            return false;
        }
        // The position is captured along with the socket, since it tells readDirectProbes which
        // camera was addressed.
        connect(socket, &QUdpSocket::readyRead, this,
                [this, i, socket] { readDirectProbes(i, socket); });
    }
    return true;
}

void DiscoveryResponder::readDirectProbes(int camera, QUdpSocket *socket)
{
    const bool v6 = m_cameras.at(camera)->address().protocol() == QAbstractSocket::IPv6Protocol;
    // The socket is emptied in one go, because readyRead is not repeated while datagrams are left
    // unread.
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        // The payload must equal the probe exactly, and without a sender address there is nobody
        // to answer.
        if (datagram.data() != probe || datagram.senderAddress().isNull())
            continue;
        enqueueAnswer(camera, v6 ? answerGroupV6 : answerGroupV4, datagram);
    }
    sendSome();
}

void DiscoveryResponder::enqueueAnswer(int camera, const QHostAddress &group,
                                       const QNetworkDatagram &received)
{
    // The group answer goes to a fixed port; otherwise the answer returns to the address and port
    // the probe came from.
    if (m_cameras.at(camera)->config().answerToGroup)
        m_queue.enqueue({camera, group, answerPort});
    else
        m_queue.enqueue({camera, received.senderAddress(), quint16(received.senderPort())});
}

void DiscoveryResponder::readProbes(const Group &group)
{
    while (group.socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = group.socket->receiveDatagram();
        if (datagram.data() != probe || datagram.senderAddress().isNull())
            continue;
        // Needed only after the wildcard bind. A datagram whose destination is unknown is let
        // through.
        if (!group.boundToGroup && !datagram.destinationAddress().isNull() &&
            !datagram.destinationAddress().isEqual(group.address))
            continue;
        // One probe fans out here: with 100 cameras of this family it queues 100 answers.
        for (int i = 0; i < m_cameras.size(); ++i) {
            SimCamera *camera = m_cameras.at(i);
            if (camera->address().protocol() != group.address.protocol())
                continue;
            const bool v6 = group.address.protocol() == QAbstractSocket::IPv6Protocol;
            enqueueAnswer(i, v6 ? answerGroupV6 : answerGroupV4, datagram);
        }
    }
    sendSome();
}

void DiscoveryResponder::sendSome()
{
    // A camera that stays silent still uses up its place in the batch, which bounds the work done
    // in one call.
    for (int n = 0; n < m_answersPerBatch && !m_queue.isEmpty(); ++n) {
        const Pending p = m_queue.dequeue();
        SimCamera *camera = m_cameras.at(p.camera);
        // Checked when sending, so a camera taken down meanwhile stays silent.
        if (!camera->answersDiscovery())
            continue;
        if (camera->address().protocol() != QAbstractSocket::IPv6Protocol) {
            sendFromIPv4(m_answerSocketV4, camera->discoveryAnswer(), camera->address(), p.target,
                         p.port);
            continue;
        }
        QNetworkDatagram datagram(camera->discoveryAnswer(), p.target, p.port);
        // Sets the source address, so the one shared socket can speak for every IPv6 camera.
        datagram.setSender(camera->address());
        // A link-local source names its link, whatever the target: without it the kernel
        // refuses the datagram.
        if (p.target.isMulticast() || camera->address().isLinkLocal())
            datagram.setInterfaceIndex(uint(m_interfaceIndex.at(p.camera)));
        m_answerSocketV6->writeDatagram(datagram);
    }
    // The timer runs only while answers wait. With a batch of 8 and 20 queued, 8 leave at once,
    // then 8 and 4 on the next two ticks, and the timer stops.
    if (m_queue.isEmpty())
        m_sendTimer.stop();
    else if (!m_sendTimer.isActive())
        m_sendTimer.start();
}
