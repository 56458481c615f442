/*
 * Finds cameras by sending a short UDP probe and turning each answer into a property map. init
 * creates the sockets and the timer, configure then stores the target and joins the answer group,
 * and only after both does scan send one multicast probe per network interface. probeAddresses
 * instead walks a list by unicast, a batch per timer tick. Answers to either kind arrive on the
 * sending or the listening socket and leave through readAnswers as foundRemote signals.
 */
#include "discovery/CameraFinder.h"

#include "discovery/MulticastOptions.h"

#include <QNetworkInterface>
#include <QStringView>
#include <QTimer>
#include <QUdpSocket>
#include <QVariant>

const char *const defaultGroupIPv4 = "239.192.13.230";
const char *const defaultGroupIPv6 = "ff18::CADA:DEE0";
const char *const answerGroupIPv4 = "239.192.13.231";
const char *const answerGroupIPv6 = "ff68::57A7";

namespace {

constexpr quint16 answerPort = 4900;

const auto bindMode = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;

// localtime_s and localtime_r fill the caller's own struct; std::localtime may share one buffer
// between threads, and this runs in a worker thread.
std::tm localNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

} // namespace

QByteArray probeDatagram()
{
    return QByteArrayLiteral("Hello there!");
}

// Each line is split at its first ": " and the value is cut at the next one: "Name: a: b" gives
// Name = a. A repeated key keeps its last value, and lines without the separator are skipped. Only
// text before the first NUL counts.
QMap<QString, QString> parseAnswer(const QByteArray &datagram)
{
    const qsizetype nul = datagram.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? datagram : datagram.left(nul));

    // Walks the text once with views so that a 64 KiB answer full of lines
    // costs no more than a pass over it plus the map entries.
    QMap<QString, QString> properties;
    const QStringView all(text);
    const QStringView separator = u": ";
    qsizetype start = 0;
    while (start <= all.size()) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0)
            end = all.size();
        const QStringView line = all.mid(start, end - start);
        const qsizetype keyEnd = line.indexOf(separator);
        if (keyEnd >= 0) {
            QStringView value = line.mid(keyEnd + separator.size());
            const qsizetype valueEnd = value.indexOf(separator);
            if (valueEnd >= 0)
                value = value.left(valueEnd);
            properties.insert(line.left(keyEnd).trimmed().toString(), value.trimmed().toString());
        }
        start = end + 1;
    }
    // Without an S/N line the whole text is stored under that key, so callers can look it up
    // unconditionally.
    if (!properties.contains(QStringLiteral("S/N")))
        properties.insert(QStringLiteral("S/N"), text);
    return properties;
}

CameraFinder::CameraFinder(QObject *parent) : QObject(parent) {}

CameraFinder::~CameraFinder()
{
    delete directTimer;
    delete sendSocket;
    delete listenSocket;
}

void CameraFinder::init()
{
    if (sendSocket)
        return;
    // No parent is given: an object with a parent cannot be moved to another thread. The
    // destructor therefore deletes them by hand.
    sendSocket = new QUdpSocket();
    listenSocket = new QUdpSocket();
    sendSocket->moveToThread(thread());
    listenSocket->moveToThread(thread());
    connect(sendSocket, &QUdpSocket::readyRead, this, &CameraFinder::read);
    connect(listenSocket, &QUdpSocket::readyRead, this, &CameraFinder::readMessage);
    // Port 0 lets the system choose a free port, and Any covers IPv4 and IPv6 with one socket.
    sendSocket->bind(QHostAddress::Any, 0, bindMode);
    directTimer = new QTimer();
    directTimer->moveToThread(thread());
    directTimer->setInterval(directProbeTickMs);
    connect(directTimer, &QTimer::timeout, this, &CameraFinder::sendDirectProbes);
}

void CameraFinder::configure(QHostAddress address, quint16 groupPort, quint32 hopLimit)
{
    groupAddress = address;
    port = groupPort;
    ttl = hopLimit;
    if (!listenSocket)
        return;

    // A bound socket cannot be bound again; closing it also drops the memberships in the previous
    // answer group.
    if (listenSocket->state() == QAbstractSocket::BoundState)
        listenSocket->close();
    const bool ipv4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    // The socket is bound to the group's own family because an IPv4 group cannot be joined on a
    // dual-stack socket.
    listenSocket->bind(ipv4 ? QHostAddress::AnyIPv4 : QHostAddress::AnyIPv6, answerPort, bindMode);
    const QHostAddress answerGroup(QString::fromLatin1(ipv4 ? answerGroupIPv4 : answerGroupIPv6));
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces)
        listenSocket->joinMulticastGroup(answerGroup, iface);
    ready = true;
}

void CameraFinder::scan()
{
    if (!ready || !sendSocket)
        return;

    sendSocket->setSocketOption(QAbstractSocket::MulticastTtlOption, clampedMulticastTtl(ttl));
    // On the dual-stack socket the option above only reaches the IPv6 hop
    // limit; IPv4 probes take their TTL from the IPv4 option.
    setIPv4MulticastTtl(sendSocket->socketDescriptor(), ttl);

    const QByteArray probe = probeDatagram();
    const bool ipv4 = groupAddress.protocol() == QAbstractSocket::IPv4Protocol;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        sendSocket->setMulticastInterface(iface);
        // A failed selection would leave the previous interface selected and send
        // a second probe there.
        if (ipv4 && !setIPv4MulticastInterface(sendSocket->socketDescriptor(), iface))
            continue;
        sendSocket->writeDatagram(probe, groupAddress, port);
    }
}

void CameraFinder::probeAddresses(AddressList addresses)
{
    if (!directTimer)
        return;
    directTargets = std::move(addresses);
    // The cursor points at directTargets, so it must be taken anew after the list is replaced.
    directCursor = directTargets.begin();
    directSent = 0;
    emit directProbeProgress(0, directTargets.size());
    if (directTargets.isEmpty())
        directTimer->stop();
    else
        directTimer->start();
}

// Sends up to 20 probes per tick: 254 addresses take 13 ticks, the last sending 14. Failed writes
// count as sent, so the progress still reaches its total.
void CameraFinder::sendDirectProbes()
{
    const QByteArray probe = probeDatagram();
    QHostAddress target;
    for (int n = 0; n < directProbesPerTick; ++n) {
        if (!directCursor.next(&target)) {
            directTimer->stop();
            break;
        }
        // Answers come back to this socket (or the answer group) and take the same
        // way through readAnswers as multicast answers.
        sendSocket->writeDatagram(probe, target, port);
        ++directSent;
    }
    emit directProbeProgress(directSent, directTargets.size());
    // Stopping here when the last batch was full saves a further tick that would only repeat the
    // final progress.
    if (directSent >= directTargets.size())
        directTimer->stop();
}

void CameraFinder::read()
{
    readAnswers(sendSocket);
}

void CameraFinder::readMessage()
{
    readAnswers(listenSocket);
}

void CameraFinder::readAnswers(QUdpSocket *socket)
{
    QByteArray buffer;
    // readyRead is not emitted again while datagrams are left unread, so the queue is drained
    // here.
    while (socket->hasPendingDatagrams()) {
        const qint64 size = socket->pendingDatagramSize();
        if (size < 0)
            break;
        buffer.resize(size);
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 received = socket->readDatagram(buffer.data(), size, &sender, &senderPort);
        // A failed read leaves the datagram queued; stop instead of spinning on it.
        if (received < 0)
            break;
        buffer.truncate(received);
        if (sender.isNull())
            continue;
        const std::tm receivedAt = localNow();
        emit foundRemote(sender, parseAnswer(buffer), receivedAt);
    }
}
