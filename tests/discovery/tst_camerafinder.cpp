/*
 * Runs a CameraFinder in its own thread against real UDP sockets on loopback and checks the probes
 * it sends and the answers it emits. The tests play the camera with plain sockets or start a
 * simulator process, while FinderThread collects the emitted answers on the test thread. Its
 * configure() and scan() return only after the finder has run them, so a datagram sent next meets
 * a finder already set up. The answers arrive queued, so they show up only while the test thread
 * runs its event loop, as waitForAnswers() and qWait() do.
 */
#include "discovery/CameraFinder.h"
#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"
#include "tests/discovery/FinderThread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

constexpr quint16 answerPort = 4900;
// Lets several sockets in this and other processes bind the same port, which the group listeners
// and the finders need when they run side by side.
const auto shared = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;

QAbstractSocket::NetworkLayerProtocol family(const QHostAddress &address)
{
    return address.protocol();
}

// Socket that hears a multicast group on loopback, as a camera would.
std::unique_ptr<QUdpSocket> groupListener(const QHostAddress &group, quint16 port)
{
    // The socket is bound before it joins, as QUdpSocket requires, and to the wildcard of the
    // group's own family, because an IPv4 group cannot be joined on a dual-stack socket. A failed
    // bind or join yields null, which the callers check before they scan.
    auto socket = std::make_unique<QUdpSocket>();
    const bool v4 = family(group) == QAbstractSocket::IPv4Protocol;
    if (!socket->bind(v4 ? QHostAddress::AnyIPv4 : QHostAddress::AnyIPv6, port, shared) ||
        !socket->joinMulticastGroup(group, loopbackInterface()))
        return nullptr;
    return socket;
}

void sendFrom(const QHostAddress &from, const QByteArray &data, const QHostAddress &to,
              quint16 port)
{
    // Binding to the given address makes it the sender that the finder sees, so one host can pose
    // as many cameras; port 0 lets the system choose. The multicast interface can be set only once
    // the socket is bound, and it has no bearing on unicast targets.
    QUdpSocket socket;
    socket.bind(from, 0);
    socket.setMulticastInterface(loopbackInterface());
    socket.writeDatagram(data, to, port);
}

// Gathers datagrams until atLeast have come or 5 seconds have passed, then keeps listening for
// settleMs. The result can therefore be shorter or longer than atLeast, and a caller that wants an
// exact number must compare the size itself.
QList<QNetworkDatagram> collect(QUdpSocket &socket, int atLeast, int settleMs)
{
    QList<QNetworkDatagram> datagrams;
    QElapsedTimer timer;
    timer.start();
    while (datagrams.size() < atLeast && timer.elapsed() < 5000) {
        // Waits only when nothing is queued, in slices of 50 ms, so the 5 second limit is looked
        // at often enough.
        if (!socket.hasPendingDatagrams())
            socket.waitForReadyRead(50);
        while (socket.hasPendingDatagrams())
            datagrams.append(socket.receiveDatagram());
    }
    // Anything beyond the expected count must show up within the settle time.
    QTest::qWait(settleMs);
    while (socket.hasPendingDatagrams())
        datagrams.append(socket.receiveDatagram());
    return datagrams;
}

// Groups the kernel has this network namespace's sockets joined to, as
// "interface group" pairs; empty where the kernel does not list them.
QStringList joinedGroups()
{
    QStringList groups;
    QFile igmp6("/proc/self/net/igmp6");
    if (igmp6.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : igmp6.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // A group is 32 hex digits, or 16 bytes, in the third field:
            // ff020000000000000000000000000001 becomes ff02::1. Shorter lines, such as the empty
            // one after the last line break, are skipped.
            if (fields.size() < 3 || fields[2].size() != 32)
                continue;
            QByteArray raw = QByteArray::fromHex(fields[2]);
            groups
                << QString::fromLatin1(fields[1]) + ' ' +
                       QHostAddress(reinterpret_cast<const quint8 *>(raw.constData())).toString();
        }
    }
    QFile igmp("/proc/self/net/igmp");
    if (igmp.open(QIODevice::ReadOnly)) {
        QString iface;
        for (const QByteArray &line : igmp.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (line.isEmpty() || fields.isEmpty())
                continue;
            // This table has two kinds of line. An unindented one names an interface, and the
            // tab-indented ones below it list that interface's groups, so iface must carry over
            // from line to line. The heading is taken for an interface too, which does no harm as
            // the next interface line replaces the name before a group is read.
            if (!line.startsWith('\t') && fields.size() >= 2) {
                iface = QString::fromLatin1(fields[1]).remove(':');
            } else if (fields[0].size() == 8) {
                // The group as the kernel stores it, printed as a host-order number.
                bool ok = false;
                const quint32 stored = fields[0].toUInt(&ok, 16);
                if (ok)
                    groups << iface + ' ' +
                                  QHostAddress(qFromBigEndian(qToLittleEndian(stored))).toString();
            }
        }
    }
    return groups;
}

bool sameAddress(const QHostAddress &a, const QHostAddress &b)
{
    return a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
}

} // namespace

class TestCameraFinder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void scanBeforeConfigureSendsNothing();
    void scanSendsOneProbePerInterface_data();
    void scanSendsOneProbePerInterface();
    void answersAreEmitted_data();
    void answersAreEmitted();
    void configureRebindsToTheGroupsFamily();
    void twoFindersShareTheAnswerPort();
    void badInputYieldsOneEmission_data();
    void badInputYieldsOneEmission();
    void floodIsParsedOffTheGuiThread();
    void findsTheSimulatedFleet_data();
    void findsTheSimulatedFleet();
    void directProbesReachOnlyTheListedAddresses();
    void directProbesArePacedAndCounted();
};

void TestCameraFinder::initTestCase()
{
    // Queued signals and calls copy their arguments from one thread to the other, and Qt looks the
    // types up by these names. They must be registered before the first FinderThread connects or
    // an invokeMethod() by name uses them.
    qRegisterMetaType<QHostAddress>("QHostAddress");
    qRegisterMetaType<Properties>("QMap<QString,QString>");
    qRegisterMetaType<std::tm>("std::tm");
    qRegisterMetaType<AddressList>("AddressList");
    // A zone away from UTC, so that a reception time in UTC instead of local
    // time shows up.
    qputenv("TZ", "XST-5:30");
    // Makes the C library take up the new TZ. POSIX offsets count westwards, so -5:30 is 5 h 30
    // min ahead of UTC; a UTC time read as local by mktime() would come out 19800 seconds early
    // and miss the window in answersAreEmitted().
    tzset();
}

void TestCameraFinder::init()
{
    REQUIRE_PRIVATE_NETWORK();
    // Qt Test calls init() before each test function and each data row, and a failure here keeps
    // that test from running.
    QVERIFY(loopbackInterface().isValid());
}

void TestCameraFinder::scanBeforeConfigureSendsNothing()
{
    const QHostAddress group(defaultGroupIPv4);
    auto listener = groupListener(group, 4800);
    QVERIFY(listener);
    FinderThread harness;
    harness.scan();
    // The scan has already finished in the finder's thread, so these 500 ms need to cover only the
    // delivery of a probe, not the start of the thread.
    QVERIFY(!listener->waitForReadyRead(500));

    // The same listener does hear the first scan after configure.
    harness.configure(group, 4800, 16);
    harness.scan();
    QVERIFY(listener->waitForReadyRead(2000));
}

void TestCameraFinder::scanSendsOneProbePerInterface_data()
{
    QTest::addColumn<QHostAddress>("group");
    QTest::addColumn<int>("port");
    QTest::addColumn<uint>("ttl");
    // The hop limit expected in the received packet. That field has 8 bits, so any ttl above 255
    // must arrive as 255; ttl itself is unsigned so that 2^32-1 can be given.
    QTest::addColumn<int>("sent");

    QTest::newRow("IPv4 default group, TTL 16")
        << QHostAddress(defaultGroupIPv4) << 4800 << 16u << 16;
    QTest::newRow("IPv4 other group and port, TTL 255")
        << QHostAddress("239.192.13.240") << 4811 << 255u << 255;
    QTest::newRow("IPv4 TTL 1") << QHostAddress(defaultGroupIPv4) << 4800 << 1u << 1;
    // Above what a packet can carry: the most there is, not the socket's old TTL.
    QTest::newRow("IPv4 TTL 300 goes out as 255")
        << QHostAddress(defaultGroupIPv4) << 4800 << 300u << 255;
    QTest::newRow("IPv4 TTL 2^32-1 goes out as 255")
        << QHostAddress(defaultGroupIPv4) << 4800 << 4294967295u << 255;
    QTest::newRow("IPv6 default group, hop limit 16")
        << QHostAddress(defaultGroupIPv6) << 4800 << 16u << 16;
    QTest::newRow("IPv6 hop limit 300 goes out as 255")
        << QHostAddress(defaultGroupIPv6) << 4800 << 300u << 255;
}

void TestCameraFinder::scanSendsOneProbePerInterface()
{
    QFETCH(QHostAddress, group);
    QFETCH(int, port);
    QFETCH(uint, ttl);
    QFETCH(int, sent);
    if (family(group) == QAbstractSocket::IPv6Protocol && !ipv6MulticastOnLoopback())
        QSKIP("this kernel does not deliver IPv6 multicast on loopback");

    auto listener = groupListener(group, quint16(port));
    QVERIFY(listener);
    FinderThread harness;
    harness.configure(group, quint16(port), ttl);
    harness.scan();

    // The expected number follows the interfaces Qt lists, so with loopback alone exactly one
    // probe must come. The 300 ms of settling catch a surplus one.
    const int interfaces = int(QNetworkInterface::allInterfaces().size());
    const QList<QNetworkDatagram> probes = collect(*listener, interfaces, 300);
    QCOMPARE(probes.size(), interfaces);
    for (const QNetworkDatagram &probe : probes) {
        // Compares all twelve bytes, so a trailing NUL or line end would fail as well.
        QCOMPARE(probe.data().toHex(' '), QByteArray("48 65 6c 6c 6f 20 74 68 65 72 65 21"));
        QCOMPARE(probe.destinationAddress(), group);
        QCOMPARE(probe.hopLimit(), sent);
    }
}

void TestCameraFinder::answersAreEmitted_data()
{
    QTest::addColumn<QHostAddress>("group");
    // False sends the answer to the answer group on the answer port; true sends it by unicast to
    // the port the probe came from, which the finder has to listen on too.
    QTest::addColumn<bool>("toProbeSource");
    QTest::addColumn<QHostAddress>("camera");

    QTest::newRow("IPv4 answer group")
        << QHostAddress(defaultGroupIPv4) << false << QHostAddress("127.0.0.5");
    QTest::newRow("back to the probe's source port")
        << QHostAddress(defaultGroupIPv4) << true << QHostAddress("127.0.0.6");
    QTest::newRow("back to the probe's source port from IPv6")
        << QHostAddress(defaultGroupIPv4) << true << QHostAddress(QHostAddress::LocalHostIPv6);
    QTest::newRow("IPv6 answer group")
        << QHostAddress(defaultGroupIPv6) << false << QHostAddress(QHostAddress::LocalHostIPv6);
}

void TestCameraFinder::answersAreEmitted()
{
    QFETCH(QHostAddress, group);
    QFETCH(bool, toProbeSource);
    QFETCH(QHostAddress, camera);
    const bool v6 = family(group) == QAbstractSocket::IPv6Protocol;
    if (v6 && !ipv6MulticastOnLoopback())
        QSKIP("this kernel does not deliver IPv6 multicast on loopback");

    FinderThread harness;
    harness.configure(group, 4800, 16);
    QHostAddress target(QString::fromLatin1(v6 ? answerGroupIPv6 : answerGroupIPv4));
    quint16 targetPort = answerPort;
    if (toProbeSource) {
        // The listener must have joined before the scan, or the probe that reveals the source port
        // is missed.
        auto listener = groupListener(group, 4800);
        QVERIFY(listener);
        harness.scan();
        const QList<QNetworkDatagram> probes = collect(*listener, 1, 0);
        QVERIFY(!probes.isEmpty());
        targetPort = quint16(probes.first().senderPort());
        // An IPv6 camera cannot send to the IPv4 address of the probe, so only the port is taken
        // from the probe and ::1 stands in as the address. This row passes only if the finder's
        // probe socket takes in IPv6 although the group is IPv4.
        target = family(camera) == QAbstractSocket::IPv6Protocol
                     ? QHostAddress(QHostAddress::LocalHostIPv6)
                     : probes.first().senderAddress();
    }

    // The reception time has whole seconds, so it is checked against a window taken around the
    // send and the wait rather than against one exact value.
    const std::time_t before = std::time(nullptr);
    sendFrom(camera, "S/N: 1234\r\nuname: cam-a\r\n", target, targetPort);
    QVERIFY(harness.waitForAnswers(1));
    const std::time_t after = std::time(nullptr);
    // Gives a second emission of the same datagram time to arrive before the count is checked.
    QTest::qWait(100);

    QCOMPARE(harness.answers.size(), 1);
    const Answer &answer = harness.answers.first();
    QVERIFY2(sameAddress(answer.sender, camera), qPrintable(answer.sender.toString()));
    QCOMPARE(answer.properties, (Properties{{"S/N", "1234"}, {"uname", "cam-a"}}));
    // mktime() normalises the structure it is given, so it works on a copy and the recorded answer
    // stays const.
    std::tm received = answer.received;
    const std::time_t receivedAt = std::mktime(&received);
    QVERIFY(receivedAt >= before && receivedAt <= after);
}

void TestCameraFinder::configureRebindsToTheGroupsFamily()
{
    const QHostAddress v4Group(answerGroupIPv4), v6Group(answerGroupIPv6);
    const QString lo = loopbackInterface().name();
    const bool v6Multicast = ipv6MulticastOnLoopback();
    FinderThread harness;

    // The IPv4 datagram goes out ahead of the IPv6 one. Had the finder heard it, it would be among
    // the answers, so a single answer with the serial v6-unicast shows that the socket is IPv6
    // only.
    harness.configure(QHostAddress(defaultGroupIPv6), 4800, 16);
    // Bound to the IPv6 wildcard on the answer port, IPv6 only.
    sendFrom(QHostAddress::LocalHost, "S/N: v4-unicast", QHostAddress::LocalHost, answerPort);
    sendFrom(QHostAddress::LocalHostIPv6, "S/N: v6-unicast", QHostAddress::LocalHostIPv6,
             answerPort);
    QVERIFY(harness.waitForAnswers(1));
    QTest::qWait(200);
    QCOMPARE(harness.answers.size(), 1);
    QCOMPARE(harness.answers.first().properties.value("S/N"), QString("v6-unicast"));
    QCOMPARE(harness.answers.first().sender, QHostAddress(QHostAddress::LocalHostIPv6));
    QStringList groups = joinedGroups();
    // An empty list means that the kernel does not list its groups, and the membership checks are
    // left out. Otherwise the answer group of the current family must be joined on loopback and
    // that of the other family must not.
    if (!groups.isEmpty()) {
        QVERIFY2(groups.contains(lo + ' ' + v6Group.toString()), qPrintable(groups.join(", ")));
        QVERIFY2(!groups.contains(lo + ' ' + v4Group.toString()), qPrintable(groups.join(", ")));
    }
    if (v6Multicast) {
        sendFrom(QHostAddress::LocalHostIPv6, "S/N: v6-group", v6Group, answerPort);
        QVERIFY(harness.waitForAnswers(2));
        QCOMPARE(harness.answers.last().properties.value("S/N"), QString("v6-group"));
    }

    // No lock is needed, since the answers are appended on this thread too. Clearing them lets the
    // counts below speak for the second configure() alone.
    harness.answers.clear();
    // Changing the family has to replace the socket and leave the old group. Now the IPv6 unicast
    // goes first and must stay unheard, while the IPv4 group gets through.
    harness.configure(QHostAddress(defaultGroupIPv4), 4800, 16);
    sendFrom(QHostAddress::LocalHostIPv6, "S/N: v6-unicast", QHostAddress::LocalHostIPv6,
             answerPort);
    sendFrom(QHostAddress::LocalHost, "S/N: v4-group", v4Group, answerPort);
    QVERIFY(harness.waitForAnswers(1));
    QTest::qWait(200);
    QCOMPARE(harness.answers.size(), 1);
    QCOMPARE(harness.answers.first().properties.value("S/N"), QString("v4-group"));
    groups = joinedGroups();
    if (!groups.isEmpty()) {
        QVERIFY2(groups.contains(lo + ' ' + v4Group.toString()), qPrintable(groups.join(", ")));
        QVERIFY2(!groups.contains(lo + ' ' + v6Group.toString()), qPrintable(groups.join(", ")));
    }
    // Skipping comes last so that the binding and membership checks above have run, and can fail,
    // on such a kernel too.
    if (!v6Multicast)
        QSKIP("IPv6 group delivery not checked: this kernel does not deliver IPv6 multicast on "
              "loopback (binding and membership were checked)");
}

void TestCameraFinder::twoFindersShareTheAnswerPort()
{
    FinderThread first, second;
    first.configure(QHostAddress(defaultGroupIPv4), 4800, 16);
    second.configure(QHostAddress(defaultGroupIPv4), 4800, 16);
    // Sent to the group on purpose: multicast is delivered to every member socket on the port,
    // whereas a unicast datagram would reach just one of the two finders.
    sendFrom(QHostAddress("127.0.0.7"), "S/N: shared", QHostAddress(answerGroupIPv4), answerPort);
    QVERIFY(first.waitForAnswers(1));
    QVERIFY(second.waitForAnswers(1));
    for (const FinderThread *harness : {&first, &second}) {
        QCOMPARE(harness->answers.size(), 1);
        QCOMPARE(harness->answers.first().properties, (Properties{{"S/N", "shared"}}));
    }
}

void TestCameraFinder::badInputYieldsOneEmission_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("serial");

    // The fixed seed gives the same noise in each run, so a failing row can be repeated.
    QRandomGenerator random(4900);
    // 65507 bytes is the largest UDP payload over IPv4: 65535 less 20 for the IP header and 8 for
    // the UDP header.
    QByteArray noise(65507, Qt::Uninitialized);
    for (char &c : noise)
        c = char(random.bounded(256));
    QByteArray noiseWithoutNul = noise;
    noiseWithoutNul.replace('\0', '\x7f');

    // A null serial means that the row cannot foretell the value, so the test asks only that the
    // S/N property is there.
    QTest::newRow("65507 random bytes") << noise << QString();
    QTest::newRow("65507 random bytes without NUL") << noiseWithoutNul << QString();
    // The bytes FF and FE can never occur in UTF-8, and each turns into one U+FFFD, so the serial
    // keeps its digits on both sides. The literal is split before 34 because the hex escape would
    // otherwise swallow those digits.
    QTest::newRow("invalid UTF-8") << QByteArray("\xc0\xaf\nS/N: 12\xff\xfe"
                                                 "34\nuname: \xed\xa0\x80\r\n")
                                   << QStringView(u"12\uFFFD\uFFFD34").toString();
    // Empty but not null, so here the value is compared: a datagram without content must still
    // yield an S/N property, with an empty value.
    QTest::newRow("empty datagram") << QByteArray() << QString("");
}

void TestCameraFinder::badInputYieldsOneEmission()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, serial);

    FinderThread harness;
    harness.configure(QHostAddress(defaultGroupIPv4), 4800, 16);
    const QHostAddress camera("127.0.0.8");
    sendFrom(camera, datagram, QHostAddress(answerGroupIPv4), answerPort);
    QVERIFY(harness.waitForAnswers(1));
    // The finder goes on working after it.
    sendFrom(camera, "S/N: after", QHostAddress(answerGroupIPv4), answerPort);
    QVERIFY(harness.waitForAnswers(2));
    QTest::qWait(100);

    // Two answers in all, the last one being the good datagram, prove that the bad one was emitted
    // exactly once.
    QCOMPARE(harness.answers.size(), 2);
    const Answer &bad = harness.answers.first();
    QVERIFY(sameAddress(bad.sender, camera));
    QVERIFY(bad.properties.contains("S/N"));
    // isNull() and not isEmpty(), or the row with the empty datagram would lose its check.
    if (!serial.isNull())
        QCOMPARE(bad.properties.value("S/N"), serial);
    QCOMPARE(harness.answers.last().properties, (Properties{{"S/N", "after"}}));
}

void TestCameraFinder::floodIsParsedOffTheGuiThread()
{
    // With bursts of 40 this makes 250 rounds, each waiting until all answers so far have come in,
    // so that no more than one burst is ever under way.
    constexpr int total = 10000;
    // Small bursts, so that the kernel's receive buffer does not drop any.
    constexpr int burst = 40;

    FinderThread harness;
    harness.configure(QHostAddress(defaultGroupIPv4), 4800, 16);

    // The ticker runs in this thread's event loop and notes the longest time between two of its
    // ticks. Work that blocks the thread delays the next tick and shows up as a gap well above the
    // 10 ms interval.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGap = qMax(longestGap, sinceTick.restart()); });

    QUdpSocket camera;
    QVERIFY(camera.bind(QHostAddress("127.0.0.9"), 0));
    camera.setMulticastInterface(loopbackInterface());
    QByteArray filler;
    // Thirty properties which, with the S/N line put in front, make the 31 counted in each answer
    // below.
    for (int line = 0; line < 30; ++line)
        filler += "property" + QByteArray::number(line) + ": some value of a camera\r\n";

    // Started ahead of the ticker, since restart() needs a timer that is already running.
    sinceTick.start();
    ticker.start();
    for (int sent = 0; sent < total;) {
        for (int i = 0; i < burst && sent < total; ++i, ++sent)
            camera.writeDatagram("S/N: " + QByteArray::number(sent) + "\r\n" + filler,
                                 QHostAddress(answerGroupIPv4), answerPort);
        QVERIFY2(
            harness.waitForAnswers(sent),
            qPrintable(QString("%1 of %2 answers emitted").arg(harness.answers.size()).arg(sent)));
    }
    ticker.stop();

    QCOMPARE(harness.answers.size(), total);
    QSet<QString> serials;
    for (const Answer &answer : std::as_const(harness.answers)) {
        serials.insert(answer.properties.value("S/N"));
        QCOMPARE(answer.properties.size(), 31);
    }
    // The serials are distinct numbers, so the set reaches the total only if every datagram came
    // through; the plain count would not notice a duplicate that made up for a loss.
    QCOMPARE(serials.size(), total);
    QVERIFY2(longestGap < 200, qPrintable(QString("GUI thread stalled for %1 ms").arg(longestGap)));
}

void TestCameraFinder::findsTheSimulatedFleet_data()
{
    QTest::addColumn<QString>("answerTo");
    QTest::addColumn<QString>("lineEnd");

    QTest::newRow("answers to the probe's source, CR LF") << "source"
                                                          << "crlf";
    QTest::newRow("answers to the answer group, LF") << "group"
                                                     << "lf";
}

void TestCameraFinder::findsTheSimulatedFleet()
{
    QFETCH(QString, answerTo);
    QFETCH(QString, lineEnd);
    constexpr int cameras = 5;

    SimulatorProcess simulator;
    // The simulator must be up before the scan, which is sent just once and would otherwise find
    // no camera listening.
    QVERIFY2(simulator.start({"--cameras", QString::number(cameras), "--answer-to", answerTo,
                              "--line-end", lineEnd}),
             "camera-sim did not start");
    FinderThread harness;
    harness.configure(QHostAddress(defaultGroupIPv4), 4800, 16);
    harness.scan();
    QVERIFY(harness.waitForAnswers(cameras));
    QTest::qWait(200);

    QCOMPARE(harness.answers.size(), cameras);
    QSet<int> seen;
    for (const Answer &answer : std::as_const(harness.answers)) {
        // The index ties the fields of an answer together: cam3 gives 3, so the serial must be
        // SN100003 and the sender the simulator's address for 3. A name without a number gives 0
        // and fails the comparison with uname below.
        const int index = answer.properties.value("uname").mid(3).toInt();
        QVERIFY2(sameAddress(answer.sender, SimulatorProcess::address(index)),
                 qPrintable(answer.sender.toString()));
        QCOMPARE(answer.properties.value("S/N"), QString("SN%1").arg(100000 + index));
        QCOMPARE(answer.properties.value("uname"), QString("cam%1").arg(index));
        QVERIFY(answer.properties.contains("model"));
        seen.insert(index);
    }
    // Answers come in any order, and the set makes sure that they stem from different cameras.
    QCOMPARE(seen.size(), cameras);
}

void TestCameraFinder::directProbesReachOnlyTheListedAddresses()
{
    // Cameras 127.0.0.2 to .6; the list names two of them and one silent address.
    SimulatorProcess simulator;
    QVERIFY2(simulator.start({"--cameras", "5"}), "camera-sim did not start");
    FinderThread harness;
    // Holds the reports flat, two entries each: the number sent, then the total. With the harness
    // context as receiver they are appended on this thread.
    QList<qint64> progress;
    QObject::connect(harness.finder, &CameraFinder::directProbeProgress, &harness.context,
                     [&](qint64 sent, qint64 total) { progress << sent << total; });
    harness.configure(QHostAddress(defaultGroupIPv4), 4800, 16);
    QString error;
    const AddressList list = AddressList::parse(QStringLiteral("127.0.0.3-4 127.0.0.20"), &error);
    QCOMPARE(error, QString());
    // The finder lives in another thread, so the call is queued with a copy of the list and
    // returns at once, unlike configure().
    QMetaObject::invokeMethod(harness.finder, "probeAddresses", Q_ARG(AddressList, list));
    QVERIFY(harness.waitForAnswers(2));
    QTest::qWait(300);

    QStringList senders;
    for (const Answer &answer : std::as_const(harness.answers))
        senders << QHostAddress(answer.sender.toIPv4Address()).toString();
    senders.sort();
    QCOMPARE(senders, (QStringList{"127.0.0.3", "127.0.0.4"}));
    // The range 3-4 gives two addresses and .20 a third, so the reports run from 0 of 3 to 3 of 3.
    // The silent address counts as well, as progress is about probes sent and not about answers.
    QCOMPARE(progress.mid(0, 2), (QList<qint64>{0, 3}));
    QCOMPARE(progress.mid(progress.size() - 2), (QList<qint64>{3, 3}));
}

void TestCameraFinder::directProbesArePacedAndCounted()
{
    // Every probe of a /22 leaves, one batch a tick, and the count follows them.
    QUdpSocket camera;
    QVERIFY(camera.bind(QHostAddress::AnyIPv4, 4800, shared));
    // Asks for 1 MiB, to hold the probes that arrive while this thread is busy reading.
    camera.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
    FinderThread harness;
    QList<qint64> sentCounts;
    qint64 total = -1;
    QObject::connect(harness.finder, &CameraFinder::directProbeProgress, &harness.context,
                     [&](qint64 sent, qint64 all) {
                         sentCounts << sent;
                         total = all;
                     });
    harness.configure(QHostAddress(defaultGroupIPv4), 4800, 16);
    QString error;
    const AddressList list = AddressList::parse(QStringLiteral("127.9.0.0/22"), &error);
    QCOMPARE(list.size(), qint64(1022));
    QMetaObject::invokeMethod(harness.finder, "probeAddresses", Q_ARG(AddressList, list));

    QSet<QString> reached;
    QElapsedTimer timer;
    timer.start();
    // This loop waits on the socket and does not run the event loop, so sentCounts stays empty
    // until QTRY_VERIFY below processes the queued reports.
    while (reached.size() < 1022 && timer.elapsed() < 10000) {
        camera.waitForReadyRead(20);
        while (camera.hasPendingDatagrams()) {
            const QNetworkDatagram d = camera.receiveDatagram();
            QCOMPARE(d.data(), probeDatagram());
            // Keyed by the address each probe was sent to, so a repeated probe adds nothing and
            // 1022 entries mean 1022 different targets.
            reached.insert(QHostAddress(d.destinationAddress().toIPv4Address()).toString());
        }
    }
    // The finder's counts come to this thread queued, behind the probes.
    QTRY_VERIFY(!sentCounts.isEmpty() && sentCounts.last() == 1022);
    QCOMPARE(reached.size(), 1022);
    QVERIFY(reached.contains("127.9.0.1") && reached.contains("127.9.3.254"));
    QVERIFY(!reached.contains("127.9.0.0") && !reached.contains("127.9.3.255"));
    QCOMPARE(total, qint64(1022));
    QCOMPARE(sentCounts.last(), qint64(1022));
    // Paced: the count rose in steps of one batch, never all at once.
    QVERIFY(sentCounts.size() >= 1022 / CameraFinder::directProbesPerTick);
    // Compares neighbouring reports, so even a single jump of more than one batch fails, wherever
    // in the run it happens.
    for (qsizetype i = 1; i < sentCounts.size(); ++i)
        QVERIFY(sentCounts.at(i) - sentCounts.at(i - 1) <= CameraFinder::directProbesPerTick);
}

QTEST_MAIN(TestCameraFinder)
#include "tst_camerafinder.moc"
