// One probe per interface is only visible with more than one interface. This
// test adds a pair of virtual Ethernet interfaces to the network namespace that
// ctest gives it alone, and watches with packet sockets which interface each
// probe leaves by. Linux only; skips where the namespace or veth is missing.
#include "discovery/CameraFinder.h"
#include "tests/common/TestNetwork.h"
#include "tests/discovery/FinderThread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#ifdef Q_OS_LINUX
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <memory>

namespace {

// Lets the camera socket bind its port beside other sockets on this host that are bound with
// sharing too.
const auto shared = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
// The two ends of one veth link: a frame sent out of one end arrives at the other. Deleting either
// end removes both.
const QStringList pair = {"cdas0", "cdas1"};

// True only if the tool started, ended within five seconds and exited with 0. A missing tool gives
// false like a failed command, so the caller decides between skip and failure.
bool run(const QStringList &arguments)
{
    QProcess ip;
    ip.start("ip", arguments);
    return ip.waitForFinished(5000) && ip.exitStatus() == QProcess::NormalExit &&
           ip.exitCode() == 0;
}

#ifdef Q_OS_LINUX
// Counts the probes that leave by one interface.
class ProbeCapture
{
public:
    // Binds a raw packet socket to one interface. ETH_P_ALL is needed because Linux shows outgoing
    // frames only to sockets that take all protocols. On failure fd is -1, which isValid()
    // reports.
    explicit ProbeCapture(int ifindex)
    {
        fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK, htons(ETH_P_ALL));
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = ifindex;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~ProbeCapture()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool isValid() const { return fd >= 0; }

    // Drains what has queued up since the capture was opened, so a second call counts just the
    // later frames. The socket does not block: an empty queue ends the loop as a receive error.
    int outgoingProbes()
    {
        int count = 0;
        // Larger than the biggest IP packet with its link header, so no frame is cut and its end
        // is the real end of the payload.
        QByteArray frame(70000, Qt::Uninitialized);
        while (true) {
            sockaddr_ll from{};
            socklen_t length = sizeof(from);
            const ssize_t size = ::recvfrom(fd, frame.data(), frame.size(), 0,
                                            reinterpret_cast<sockaddr *>(&from), &length);
            if (size < 0)
                return count;
            // The same frame also shows up as incoming on loopback and on the veth peer, so
            // counting by direction avoids counting it twice. The payload comes last, after the
            // headers, hence the match at the end.
            if (from.sll_pkttype == PACKET_OUTGOING &&
                QByteArrayView(frame.constData(), size).endsWith(probeDatagram()))
                ++count;
        }
    }

private:
    int fd = -1;
};
#endif

// Returns a null address while the interface has none, which initTestCase() polls for. The
// protocol check is needed because IPv4 has link-local addresses too.
QHostAddress linkLocal(const QNetworkInterface &iface)
{
    const auto entries = iface.addressEntries();
    for (const QNetworkAddressEntry &entry : entries) {
        if (entry.ip().isLinkLocal() && entry.ip().protocol() == QAbstractSocket::IPv6Protocol)
            return entry.ip();
    }
    return {};
}

} // namespace

class TestFinderInterfaces : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void probeLeavesByEveryInterface_data();
    void probeLeavesByEveryInterface();
    void ipv6AnswerGroupIsHeard();

private:
    // Set once the veth pair exists, so that a skipped run deletes nothing.
    bool created = false;
};

void TestFinderInterfaces::initTestCase()
{
#ifndef Q_OS_LINUX
    QSKIP("needs Linux packet sockets and veth interfaces");
#else
    qRegisterMetaType<QHostAddress>("QHostAddress");
    qRegisterMetaType<Properties>("QMap<QString,QString>");
    qRegisterMetaType<std::tm>("std::tm");
    // Interfaces are added only where this process has the namespace to itself.
    if (qgetenv("CDAS_OWN_NETNS") != "1" || !inPrivateNetwork())
        QSKIP("needs a private network namespace of its own (run through ctest)");
    // New interfaces copy these defaults, so this must come before the pair is added. Without
    // duplicate address detection the link-local addresses are usable at once. If the file cannot
    // be opened, the test carries on.
    QFile dad("/proc/sys/net/ipv6/conf/default/accept_dad");
    if (dad.open(QIODevice::WriteOnly))
        dad.write("0\n");
    dad.close();
    if (!run({"link", "add", pair[0], "type", "veth", "peer", "name", pair[1]}))
        QSKIP("veth interfaces are not available here");
    created = true;
    for (const QString &name : pair)
        QVERIFY(run({"link", "set", name, "up", "multicast", "on"}));
    // The kernel assigns the link-local addresses some time after both ends are up.
    QTRY_VERIFY_WITH_TIMEOUT(!linkLocal(QNetworkInterface::interfaceFromName(pair[0])).isNull() &&
                                 !linkLocal(QNetworkInterface::interfaceFromName(pair[1])).isNull(),
                             5000);
#endif
}

void TestFinderInterfaces::cleanupTestCase()
{
    if (created)
        run({"link", "del", pair[0]});
}

void TestFinderInterfaces::probeLeavesByEveryInterface_data()
{
    QTest::addColumn<QHostAddress>("group");
    QTest::addColumn<bool>("loopbackToo");

    QTest::newRow("IPv4") << QHostAddress(defaultGroupIPv4) << true;
    // Linux has no IPv6 multicast route on loopback; that probe is refused by
    // the kernel and only the others leave.
    QTest::newRow("IPv6") << QHostAddress(defaultGroupIPv6) << false;
}

void TestFinderInterfaces::probeLeavesByEveryInterface()
{
#ifdef Q_OS_LINUX
    QFETCH(QHostAddress, group);
    QFETCH(bool, loopbackToo);

    const auto interfaces = QNetworkInterface::allInterfaces();
    // Loopback and the two veth ends. Another interface in the namespace would upset the counts
    // below.
    QCOMPARE(interfaces.size(), 3);
    std::vector<std::unique_ptr<ProbeCapture>> captures;
    for (const QNetworkInterface &iface : interfaces) {
        // Kept in the order of the interfaces, so index i pairs them below. Held by pointer
        // because a copied capture would close the same descriptor twice.
        captures.push_back(std::make_unique<ProbeCapture>(iface.index()));
        QVERIFY(captures.back()->isValid());
    }

    FinderThread harness;
    harness.configure(group, 4800, 16);
    harness.scan();
    // A fixed wait, not a wait for the first probe, so that a surplus probe is counted as well.
    QTest::qWait(300);
    for (int i = 0; i < interfaces.size(); ++i) {
        const bool loopback = interfaces[i].flags() & QNetworkInterface::IsLoopBack;
        const int probes = captures[i]->outgoingProbes();
        // For IPv4 this expects 1 on all three interfaces, for IPv6 0 on loopback and 1 on both
        // veth ends.
        QVERIFY2(probes == (loopback && !loopbackToo ? 0 : 1),
                 qPrintable(QString("%1 probes left by %2").arg(probes).arg(interfaces[i].name())));
    }
#endif
}

void TestFinderInterfaces::ipv6AnswerGroupIsHeard()
{
    FinderThread harness;
    harness.configure(QHostAddress(defaultGroupIPv6), 4800, 16);

    // The probe reaches the peer with the configured hop limit.
    const QNetworkInterface receiving = QNetworkInterface::interfaceFromName(pair[1]);
    QUdpSocket camera;
    QVERIFY(camera.bind(QHostAddress::AnyIPv6, 4800, shared));
    // Bound and joined before the scan, or the probe would be gone before the camera listens.
    QVERIFY(camera.joinMulticastGroup(QHostAddress(defaultGroupIPv6), receiving));
    harness.scan();
    QVERIFY(camera.waitForReadyRead(2000));
    const QNetworkDatagram probe = camera.receiveDatagram();
    QCOMPARE(probe.data(), probeDatagram());
    QCOMPARE(probe.hopLimit(), 16);

    // The camera's answer to the IPv6 answer group is heard by the finder.
    camera.setMulticastInterface(receiving);
    QVERIFY(camera.writeDatagram("S/N: v6-cam\nuname: cam-6\n", QHostAddress(answerGroupIPv6),
                                 4900) > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!harness.answers.isEmpty(), 5000);
    const QHostAddress cameraAddress = linkLocal(receiving);
    // The answer may be heard more than once, so all copies are checked and their number is left
    // open.
    for (const auto &answer : std::as_const(harness.answers)) {
        QHostAddress sender = answer.sender;
        // The scope names a local interface, not the camera. It is dropped here, and the expected
        // address is rebuilt from its 16 bytes without one.
        sender.setScopeId(QString());
        QCOMPARE(sender, QHostAddress(cameraAddress.toIPv6Address()));
        QCOMPARE(answer.properties, (Properties{{"S/N", "v6-cam"}, {"uname", "cam-6"}}));
    }
}

QTEST_GUILESS_MAIN(TestFinderInterfaces)
#include "tst_finderinterfaces.moc"
