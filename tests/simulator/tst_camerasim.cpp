/*
 * Runs the camera simulator as a child process and checks it from outside, over HTTP, TLS, UDP
 * discovery, its control commands and its command line. Most tests start the shared simulator
 * process with their own arguments, drive it through a client or the discovery probe, and compare
 * the answers, the log lines or the state read back. HTTP traffic goes through one waiting routine
 * that turns a network reply into a plain value, so the tests read as straight sequences. The
 * cameras sit on fixed loopback addresses and ports, so one simulator has to be gone before the
 * next starts; the cleanup step after each test sees to that.
 */
#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <sys/resource.h>

#include <zlib.h>

namespace {
// The probe has to match byte for byte. The discovery rows change it by an added line feed, by
// lower case and by a missing exclamation mark, and expect silence each time.
const QByteArray probeBytes = QByteArrayLiteral("Hello there!");

// A plain copy of what a test needs from a network reply. It holds no pointer to the reply, so it
// stays valid after the reply has been deleted.
struct Answer
{
    // Stays -1 when no HTTP status line arrived, as with a refused connection, a hung request or
    // plain HTTP sent to the TLS port. Tests compare with -1 to tell that apart from an HTTP
    // refusal such as 401.
    int status = -1;
    // Qt also sets an error for HTTP statuses such as 401 and 404. Tests therefore check the
    // status for a refusal by the Web-API, and this field where the connection itself should fail.
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray contentType;
    // False when the wait in Client::wait() ran out; the reply was then aborted and the other
    // fields describe that aborted state.
    bool finished = false;
    bool setsCookie = false;

    // Parses the body anew on each call. A body that is not JSON gives a null document, so msg()
    // then returns an empty string instead of failing.
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    QString msg() const { return json().object().value(QLatin1String("msg")).toString(); }
};

// The path must start with a slash and already be percent-encoded. Both place markers are filled
// in one pass, so an escape such as %2F inside path is not taken for a marker and reaches the
// camera as written. The address goes in without brackets, which suits IPv4; the IPv6 tests build
// their own URLs.
QUrl cameraUrl(int camera, const QString &path)
{
    return QUrl(
        QStringLiteral("http://%1%2").arg(SimulatorProcess::address(camera).toString(), path));
}

// Depth of nested objects or arrays in a JSON value.
int depthOf(const QJsonValue &value)
{
    // Walks down through the first member of each level, so it gives the full depth only for
    // values nested along that one path, as the deep fault's body is expected to be. A loop
    // instead of recursion keeps the stack flat at a thousand levels. Example: {"a":[1]} counts
    // the object, then the array, then stops at the number and returns 2.
    int depth = 0;
    QJsonValue v = value;
    while (v.isObject() || v.isArray()) {
        // Counted before looking inside, so an empty object or array still adds one level; the
        // null value put in its place then ends the loop.
        ++depth;
        if (v.isObject()) {
            const QJsonObject o = v.toObject();
            v = o.isEmpty() ? QJsonValue() : o.begin().value();
        } else {
            const QJsonArray a = v.toArray();
            v = a.isEmpty() ? QJsonValue() : a.first();
        }
    }
    return depth;
}

// SHA-256 of the public key camera offers on port 443; empty when no handshake.
QByteArray tlsKeyOf(int camera)
{
    QSslSocket socket;
    // The certificate is self-signed, so with peer verification on the handshake would fail before
    // the key could be read.
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(SimulatorProcess::address(camera).toString(), 443);
    if (!socket.waitForEncrypted(10000))
        return QByteArray();
    // Hashing the key and not the whole certificate makes cameras comparable by key alone. A
    // SHA-256 digest is 32 bytes long, which is how tlsKeys() tells a result from the empty array
    // of a failed handshake.
    return QCryptographicHash::hash(socket.peerCertificate().publicKey().toDer(),
                                    QCryptographicHash::Sha256);
}

// Reads a little-endian number byte by byte, so neither alignment nor the byte order of the host
// matters. The caller makes sure that at + 3 lies inside data. The casts to quint8 keep a byte of
// 0x80 or more from being sign-extended over the higher bits. Example: 50 4b 03 04 gives
// 0x04034b50.
quint32 le32(const QByteArray &data, qsizetype at)
{
    return quint32(quint8(data[at])) | quint32(quint8(data[at + 1])) << 8 |
           quint32(quint8(data[at + 2])) << 16 | quint32(quint8(data[at + 3])) << 24;
}

// Same rule as le32() for two bytes: the bytes 0b 00 give 11, the length of "results.csv". The
// result is narrowed back because the shift and the OR work in int.
quint16 le16(const QByteArray &data, qsizetype at)
{
    return quint16(quint8(data[at]) | quint8(data[at + 1]) << 8);
}
} // namespace

// An HTTP client with its own cookie jar, as the tool's Web-API client has.
class Client
{
public:
    // Holds the cookie jar, so one Client is one browser-like session holder. Cookies are kept per
    // host, which lets one Client be logged in to several cameras at once, while a new Client
    // starts without a session. Public because tlsKeys() has to connect to its sslErrors signal.
    QNetworkAccessManager manager;

    // The common path of the requests without multipart data. An empty contentType sets no header,
    // and a transferTimeoutMs of 0 sets no transfer timeout, which leaves the limit in wait() as
    // the one that ends a silent request.
    Answer send(const QByteArray &method, const QUrl &url, const QByteArray &body = QByteArray(),
                const QByteArray &contentType = QByteArray(), int transferTimeoutMs = 0)
    {
        QNetworkRequest request(url);
        if (!contentType.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        if (transferTimeoutMs > 0)
            request.setTransferTimeout(transferTimeoutMs);
        // A custom request carries a body with whatever method is named. The entry listing needs
        // that for GET and the entry removal for DELETE.
        return wait(manager.sendCustomRequest(request, method, body));
    }

    Answer sendMultipart(const QByteArray &method, const QUrl &url,
                         const QList<QPair<QByteArray, QByteArray>> &parts)
    {
        // Created without a parent because the reply that will own it does not exist yet. It has
        // to outlive the upload, since the request reads the parts from it while sending.
        auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto &p : parts) {
            QHttpPart part;
            // The part name serves as both field name and file name: a part "list" is sent as
            // name="list"; filename="list". The camera finds its data by that name, so a test can
            // send a wrong one to provoke a refusal.
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"%1\"; filename=\"%1\"")
                               .arg(QString::fromLatin1(p.first)));
            part.setBody(p.second);
            multipart->append(part);
        }
        QNetworkRequest request(url);
        // PUT is sent as PUT and whatever else is passed goes out as POST, so a further method
        // would need its own branch here.
        QNetworkReply *reply =
            method == "PUT" ? manager.put(request, multipart) : manager.post(request, multipart);
        // Ties the parts to the reply, so they go when wait() has the reply deleted. This must
        // come before wait(), which gives the reply up.
        multipart->setParent(reply);
        return wait(reply);
    }

    Answer get(int camera, const QString &path, const QByteArray &body = QByteArray())
    {
        // A GET with a body declares it as JSON, which is how the search pattern for an access
        // list travels; without a body no content type is sent.
        return send("GET", cameraUrl(camera, path), body,
                    body.isEmpty() ? QByteArray() : QByteArray("application/json"));
    }

    Answer sendJson(const QByteArray &method, int camera, const QString &path,
                    const QJsonObject &object)
    {
        return send(method, cameraUrl(camera, path), QJsonDocument(object).toJson(),
                    "application/json");
    }

    Answer form(const QByteArray &method, int camera, const QString &path, const QByteArray &body,
                int transferTimeoutMs = 0)
    {
        // The body is sent as it stands, so the caller has to encode it. The login rows depend on
        // this: "a+b" and "a%2Bb" must reach the camera as different bytes.
        return send(method, cameraUrl(camera, path), body, "application/x-www-form-urlencoded",
                    transferTimeoutMs);
    }

    // On success the session cookie lands in this client's jar, and later requests to the same
    // camera carry it without further steps.
    Answer login(int camera, const QByteArray &body = "username=admin&password=admin",
                 int transferTimeoutMs = 0)
    {
        return form("POST", camera, QStringLiteral("/login"), body, transferTimeoutMs);
    }

    // Logs in with the default credentials at a login URL of any form.
    Answer loginAt(const QUrl &url)
    {
        return send("POST", url, "username=admin&password=admin",
                    "application/x-www-form-urlencoded");
    }

private:
    // Turns the asynchronous reply into a value by running the event loop until it ends. Takes
    // over the reply and schedules its deletion, so callers must not touch it afterwards.
    static Answer wait(QNetworkReply *reply)
    {
        Answer a;
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // Asks isFinished() first: a reply that ended before the spy was connected will not emit
        // the signal again, and waiting for it would cost the full 15 seconds.
        a.finished = reply->isFinished() || finished.wait(15000);
        if (!a.finished)
            reply->abort();
        a.error = reply->error();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The attribute is invalid when no response header came, and toInt() would turn that into
        // 0; -1 keeps "no answer" recognisable.
        a.status = status.isValid() ? status.toInt() : -1;
        // An aborted or failed reply may already be closed, and reading from a closed device only
        // produces a warning, so the body stays empty then.
        if (reply->isOpen())
            a.body = reply->readAll();
        a.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        a.setsCookie = reply->hasRawHeader("Set-Cookie");
        // The deletion runs later from the event loop, not here, because the reply may still have
        // events or signals in progress. What the test needs has been copied by now.
        reply->deleteLater();
        return a;
    }
};

// Qt Test finds the private slots through the meta-object: a slot with a matching _data slot runs
// once per row, and initTestCase and cleanup are called by name. A new test has to be declared
// among the slots, since a plain private method such as probe() is not run as a test.
class tst_CameraSim : public QObject
{
    Q_OBJECT

private:
    // Sends one probe to group and collects what arrives, at the sender socket
    // (answers to the source) and at the answer group, until no more come.
    void probe(const QHostAddress &group, const QByteArray &bytes, int expected,
               QList<QNetworkDatagram> *toSource, QList<QNetworkDatagram> *toGroup);
    // Returns a bool because the QVERIFY family leaves the calling function with a plain return,
    // which works only where the return type is void. Callers wrap it in QVERIFY.
    bool startLoggedIn(Client &client, const QStringList &args, int camera = 0);

    // The simulator of the running test, stopped after each test.
    SimulatorProcess sim;

private slots:
    void initTestCase();
    void cleanup();

    void discovery_data();
    void discovery();
    void fleetFile();

    void login_data();
    void login();
    void ipv6Camera();
    void categoryReads_data();
    void categoryReads();
    void unknownPathsAndMethods_data();
    void unknownPathsAndMethods();

    void propertyWrites_data();
    void propertyWrites();
    void entryListing_data();
    void entryListing();
    void entryAddAndDelete();
    void listUpload();
    void classifiers();
    void requestLog();
    void encodedNamesStayOneSegment();
    void snapshotChangesEveryRequest();
    void exportResultsIsZip();
    void cameraCommands_data();
    void cameraCommands();

    void faultRefuse();
    void faultyReads_data();
    void faultyReads();
    void faultDelay();
    void faultHang();
    void faultDropSession();

    void tlsKeys();
    void controlAnswers_data();
    void controlAnswers();
    void controlChangesBehaviour();
    void commandLineRefused_data();
    void commandLineRefused();
    void addressInUseFailsStart();
    void startsWithinFewDescriptors();
    void endsWhenControlPipeCloses();
};

void tst_CameraSim::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
    // Checked once here, because a failure in initTestCase keeps the tests from running at all. A
    // missing program is then reported once and not as a failed start in test after test.
    QVERIFY2(QFile::exists(SimulatorProcess::program()), "camera-sim is not built");
}

void tst_CameraSim::cleanup()
{
    // Runs after each data row as well, also when the row failed or was skipped, and after tests
    // that did not start this simulator. Without it the old process would still hold the camera
    // addresses when the next test starts.
    sim.stop();
}

// Starts the simulator with args and logs client in to camera with the default
// credentials. A failed step is named in a warning before the caller's check fails.
bool tst_CameraSim::startLoggedIn(Client &client, const QStringList &args, int camera)
{
    if (!sim.start(args)) {
        qWarning("camera-sim did not start");
        return false;
    }
    // Only the named camera gets a session. Requests to the others are still answered with 401,
    // which controlChangesBehaviour() makes use of.
    const int status = client.login(camera).status;
    if (status != 200) {
        qWarning("the login to camera %d answered %d", camera, status);
        return false;
    }
    return true;
}

void tst_CameraSim::probe(const QHostAddress &group, const QByteArray &bytes, int expected,
                          QList<QNetworkDatagram> *toSource, QList<QNetworkDatagram> *toGroup)
{
    // The target may be a multicast group or the address of a single camera; its protocol alone
    // decides which answer group and which source address are used. A failed check in here leaves
    // only this function, so a caller that goes on has to ask whether the test has failed.
    const bool v6 = group.protocol() == QAbstractSocket::IPv6Protocol;
    // The listener is bound and joined before the probe is sent, since an answer to a group nobody
    // has joined would be lost. Sharing the port lets it coexist with other sockets on 4900 that
    // are opened the same way.
    QUdpSocket listener;
    QVERIFY(listener.bind(v6 ? QHostAddress(QHostAddress::AnyIPv6)
                             : QHostAddress(QHostAddress::AnyIPv4),
                          4900, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    QVERIFY(listener.joinMulticastGroup(
        QHostAddress(v6 ? QStringLiteral("ff68::57a7") : QStringLiteral("239.192.13.231")),
        loopbackInterface()));
    QUdpSocket sender;
    // Port 0 lets the system pick a free port. Answers to the source come back to exactly this
    // socket, so they cannot be confused with those sent to the answer group.
    QVERIFY(sender.bind(QHostAddress(v6 ? QStringLiteral("::1") : QStringLiteral("127.0.0.1")), 0));
    // Needs the bound socket, so it follows bind(). It keeps a multicast probe on the loopback
    // interface instead of leaving the choice to the routing table.
    sender.setMulticastInterface(loopbackInterface());
    // Room for the answers of a large fleet between two reads.
    for (QUdpSocket *socket : {&listener, &sender})
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
    QCOMPARE(sender.writeDatagram(bytes, group, 4800), qint64(bytes.size()));

    // Empties both sockets in one go, keeping arrival order within each list. Whole datagrams are
    // stored because the tests also compare sender addresses.
    auto drain = [&] {
        while (sender.hasPendingDatagrams())
            toSource->append(sender.receiveDatagram());
        while (listener.hasPendingDatagrams())
            toGroup->append(listener.receiveDatagram());
    };
    (void)QTest::qWaitFor(
        [&] {
            drain();
            // Counts both lists together, so an answer that arrives at the wrong place ends the
            // wait too and is then reported by the caller. With 0 expected this is true at the
            // first look. When the 3 seconds run out nothing fails here; the caller's comparison
            // shows how many answers there were.
            return toSource->size() + toGroup->size() >= expected;
        },
        3000);
    // Give surplus answers the chance to show up: the callers check that none came.
    QTest::qWait(300);
    // Picks up what came during the extra wait. For the rows that expect silence, that wait is
    // nearly the whole time in which a wrong answer can be noticed.
    drain();
}

void tst_CameraSim::discovery_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QByteArray>("probe");
    // Control commands sent after the start and before the probe; each has to be answered with
    // "ok".
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<bool>("toGroup");
    // The number of senders is also the number of answers that probe() waits for, so a row that
    // expects silence leaves it empty.
    QTest::addColumn<QStringList>("senders");
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QByteArray>("lineEnd");

    const QString g = QStringLiteral("239.192.13.230");
    const QStringList three = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    const QStringList serials = {"SN100000", "SN100001", "SN100002"};
    const QStringList base = {"--cameras", "3"};
    QTest::newRow("three cameras answer the sender")
        << base << g << probeBytes << QStringList() << false << three << serials
        << QByteArray("\r\n");
    QTest::newRow("answers to the answer group")
        << base + QStringList{"--answer-to", "group"} << g << probeBytes << QStringList() << true
        << three << serials << QByteArray("\r\n");
    QTest::newRow("line feed line ends")
        << base + QStringList{"--line-end", "lf"} << g << probeBytes << QStringList() << false
        << three << serials << QByteArray("\n");
    QTest::newRow("extra probe group")
        << base + QStringList{"--group", "239.255.77.1"} << QStringLiteral("239.255.77.1")
        << probeBytes << QStringList() << false << three << serials << QByteArray("\r\n");
    // This row and the next two pin the exact match: a 13-byte probe, one with a different first
    // letter and one that is a byte short all stay unanswered.
    QTest::newRow("probe with a line end is not answered")
        << base << g << QByteArray("Hello there!\n") << QStringList() << false << QStringList()
        << QStringList() << QByteArray();
    QTest::newRow("probe in lower case is not answered")
        << base << g << QByteArray("hello there!") << QStringList() << false << QStringList()
        << QStringList() << QByteArray();
    QTest::newRow("short probe is not answered")
        << base << g << QByteArray("Hello there") << QStringList() << false << QStringList()
        << QStringList() << QByteArray();
    QTest::newRow("no-discovery fault silences one camera")
        << base + QStringList{"--fault", "1:no-discovery"} << g << probeBytes << QStringList()
        << false << QStringList{"127.0.0.2", "127.0.0.4"} << QStringList{"SN100000", "SN100002"}
        << QByteArray("\r\n");
    QTest::newRow("camera taken down is silent")
        << base << g << probeBytes << QStringList{"down 2"} << false
        << QStringList{"127.0.0.2", "127.0.0.3"} << QStringList{"SN100000", "SN100001"}
        << QByteArray("\r\n");
    QTest::newRow("camera down and up again answers")
        << base << g << probeBytes << QStringList{"down 2", "up 2"} << false << three << serials
        << QByteArray("\r\n");
    QTest::newRow("fault added at run time")
        << base << g << probeBytes << QStringList{"fault 0 no-discovery"} << false
        << QStringList{"127.0.0.3", "127.0.0.4"} << QStringList{"SN100001", "SN100002"}
        << QByteArray("\r\n");
    // The serials look like paths, but have to come back unchanged, as the simulator passes them
    // on as plain text.
    QTest::newRow("serials with path characters")
        << base + QStringList{"--serial", "0:../x", "--serial", "1:a/b", "--serial", "2:C:"} << g
        << probeBytes << QStringList() << false << three << QStringList{"../x", "a/b", "C:"}
        << QByteArray("\r\n");
    // As many threads as cameras, so commands and probes have to find cameras that do not share a
    // thread. The rows built on it repeat cases from above and expect the same results.
    const QStringList sharded = {"--cameras", "3", "--threads", "3"};
    QTest::newRow("cameras in three threads answer from their own addresses")
        << sharded << g << probeBytes << QStringList() << false << three << serials
        << QByteArray("\r\n");
    QTest::newRow("cameras in three threads answer to the answer group")
        << sharded + QStringList{"--answer-to", "group"} << g << probeBytes << QStringList() << true
        << three << serials << QByteArray("\r\n");
    QTest::newRow("command reaches the camera in another thread")
        << sharded << g << probeBytes << QStringList{"down 1"} << false
        << QStringList{"127.0.0.2", "127.0.0.4"} << QStringList{"SN100000", "SN100002"}
        << QByteArray("\r\n");
    // With no IPv4 cameras the IPv6 camera is number 0 and so has the first serial. In
    // ipv6Camera() one IPv4 camera comes before it, and it becomes number 1.
    QTest::newRow("IPv6 camera on the IPv6 group")
        << QStringList{"--cameras", "0", "--ipv6-address", "::1"}
        << QStringLiteral("ff18::cada:dee0") << probeBytes << QStringList() << false
        << QStringList{"::1"} << QStringList{"SN100000"} << QByteArray("\r\n");
    // A probe to a single address must not spread: the other two cameras run as well, and an
    // answer from either would break the comparison of senders.
    QTest::newRow("probe to a camera's own address is answered by it alone")
        << base << QStringLiteral("127.0.0.3") << probeBytes << QStringList() << false
        << QStringList{"127.0.0.3"} << QStringList{"SN100001"} << QByteArray("\r\n");
    QTest::newRow("probe to the address of a camera in another thread")
        << sharded << QStringLiteral("127.0.0.4") << probeBytes << QStringList() << false
        << QStringList{"127.0.0.4"} << QStringList{"SN100002"} << QByteArray("\r\n");
    QTest::newRow("probe to a camera's address answered to the answer group")
        << base + QStringList{"--answer-to", "group"} << QStringLiteral("127.0.0.2") << probeBytes
        << QStringList() << true << QStringList{"127.0.0.2"} << QStringList{"SN100000"}
        << QByteArray("\r\n");
    QTest::newRow("probe to an address without a camera is not answered")
        << base << QStringLiteral("127.0.0.9") << probeBytes << QStringList() << false
        << QStringList() << QStringList() << QByteArray();
    QTest::newRow("probe to a silenced camera's address is not answered")
        << base + QStringList{"--fault", "1:no-discovery"} << QStringLiteral("127.0.0.3")
        << probeBytes << QStringList() << false << QStringList() << QStringList() << QByteArray();
    QTest::newRow("IPv6 camera probed on its own address")
        << QStringList{"--cameras", "0", "--ipv6-address", "::1"} << QStringLiteral("::1")
        << probeBytes << QStringList() << false << QStringList{"::1"} << QStringList{"SN100000"}
        << QByteArray("\r\n");
}

void tst_CameraSim::discovery()
{
    QFETCH(QStringList, args);
    QFETCH(QString, group);
    QFETCH(QByteArray, probe);
    QFETCH(QStringList, commands);
    QFETCH(bool, toGroup);
    QFETCH(QStringList, senders);
    QFETCH(QStringList, serials);
    QFETCH(QByteArray, lineEnd);

    // Checked before the simulator starts. The row that probes ::1 directly is no multicast and so
    // runs on such a kernel too.
    if (QHostAddress(group).protocol() == QAbstractSocket::IPv6Protocol &&
        QHostAddress(group).isMulticast() && !ipv6MulticastOnLoopback())
        QSKIP("this kernel does not deliver IPv6 multicast on loopback");
    QVERIFY(sim.start(args));
    for (const QString &c : commands)
        QCOMPARE(sim.command(c), QStringLiteral("ok"));

    QList<QNetworkDatagram> atSource, atGroup;
    // The fetched column named probe hides the method of the same name, hence the explicit this.
    this->probe(QHostAddress(group), probe, int(senders.size()), &atSource, &atGroup);
    // A check that fails inside probe() returns from there only. Without this stop the lists would
    // be judged although the probe may not have been sent.
    if (QTest::currentTestFailed())
        return;
    const QList<QNetworkDatagram> &answers = toGroup ? atGroup : atSource;
    // The destination that was not asked for must stay empty, so a camera that answers in both
    // places fails here.
    QCOMPARE((toGroup ? atSource : atGroup).size(), 0);

    QStringList gotSenders, gotSerials;
    for (const QNetworkDatagram &d : answers) {
        gotSenders << d.senderAddress().toString();
        const QByteArray text = d.data();
        QVERIFY2(text.startsWith("S/N: "), text.constData());
        QVERIFY(text.endsWith(lineEnd));
        // endsWith() looks at the last line alone, so the rest is checked by count: with "\n" no
        // carriage return may occur, and with "\r\n" there must be as many pairs as line feeds.
        // "a\r\nb\n" would give 1 against 2.
        if (lineEnd == "\n")
            QVERIFY(!text.contains('\r'));
        else
            QCOMPARE(text.count("\r\n"), text.count('\n'));
        const QList<QByteArray> lines = text.split('\n');
        // Skips the five characters of "S/N: ". With CRLF line ends the split leaves a carriage
        // return on the line, which trimmed() removes.
        gotSerials << QString::fromUtf8(lines.first().mid(5)).trimmed();
        QVERIFY(text.contains("uname: cam"));
        QVERIFY(text.contains("firmware: "));
    }
    // Cameras answer in no fixed order, above all from several threads, so both sides are sorted
    // before they are compared. The fetched lists are local copies and may be changed.
    gotSenders.sort();
    gotSerials.sort();
    senders.sort();
    serials.sort();
    QCOMPARE(gotSenders, senders);
    QCOMPARE(gotSerials, serials);
}

void tst_CameraSim::fleetFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fleet.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"cameras": [
        {"address": "127.0.0.2", "serial": "FLEET-A", "uname": "north", "user": "op",
         "password": "pw", "answer": "group", "lineEnd": "lf"},
        {"serial": "FLEET-B", "faults": {"reject-login": true}},
        {"address": "127.0.0.9", "serial": "FLEET-C", "faults": ["delay=20"]}
    ]})");
    file.close();

    QVERIFY(sim.start({"--fleet", path}));
    QCOMPARE(sim.readyLine(), QStringLiteral("ready 3"));

    QList<QNetworkDatagram> atSource, atGroup;
    probe(QHostAddress(QStringLiteral("239.192.13.230")), probeBytes, 3, &atSource, &atGroup);
    QCOMPARE(atGroup.size(), 1);
    QCOMPARE(atGroup.first().senderAddress(), QHostAddress(QStringLiteral("127.0.0.2")));
    // Compares one answer in full, which fixes the order of the lines and shows that the host name
    // follows the uname set in the file.
    QCOMPARE(atGroup.first().data(),
             QByteArray("S/N: FLEET-A\nuname: north\nmodel: ANPR-C4 Lite\nfirmware: 4.2.0\n"
                        "mac: 02:53:49:00:00:00\nhostname: north\nwebapi: http\n"));
    QCOMPARE(atSource.size(), 2);
    QStringList sources;
    // Address and serial are joined into one string before sorting, so this also checks which
    // camera sent which serial. These two use CRLF, so the text before the first carriage return
    // is the first line.
    for (const QNetworkDatagram &d : atSource)
        sources << d.senderAddress().toString() + QLatin1Char(' ') +
                       QString::fromUtf8(d.data().split('\r').first());
    sources.sort();
    QCOMPARE(sources, QStringList({"127.0.0.3 S/N: FLEET-B", "127.0.0.9 S/N: FLEET-C"}));

    Client client;
    // Credentials from the file replace the defaults, so admin fails on camera 0 with 401. Camera
    // 1 refuses because of its fault, although the credentials are right. Camera 2 was moved by
    // the file and is therefore reached by its URL and not by number.
    QCOMPARE(client.login(0, "username=op&password=pw").status, 200);
    QCOMPARE(client.login(0).status, 401);
    QCOMPARE(client.login(1).status, 401);
    QCOMPARE(client.loginAt(QUrl("http://127.0.0.9/login")).status, 200);
}

void tst_CameraSim::login_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("msg");

    const QString ok = QStringLiteral("Login successful");
    const QString bad = QStringLiteral("Invalid username or password");
    QTest::newRow("default credentials")
        << QStringList() << QByteArray("username=admin&password=admin") << 200 << ok;
    QTest::newRow("wrong password")
        << QStringList() << QByteArray("username=admin&password=nimda") << 401 << bad;
    QTest::newRow("wrong user") << QStringList() << QByteArray("username=root&password=admin")
                                << 401 << bad;
    QTest::newRow("no password") << QStringList() << QByteArray("username=admin") << 401 << bad;
    QTest::newRow("camera's own credentials")
        << QStringList{"--user", "0:installer", "--password", "0:s3cret"}
        << QByteArray("username=installer&password=s3cret") << 200 << ok;
    // This row and the next two fix the form decoding. "%2B" becomes a plus and matches "a+b"; a
    // raw plus becomes a space, so "a+b" on the wire matches the password "a b" and is refused for
    // the password "a+b".
    QTest::newRow("plus sent as %2B") << QStringList{"--password", "0:a+b"}
                                      << QByteArray("username=admin&password=a%2Bb") << 200 << ok;
    QTest::newRow("raw plus is a space") << QStringList{"--password", "0:a b"}
                                         << QByteArray("username=admin&password=a+b") << 200 << ok;
    QTest::newRow("raw plus is not a plus")
        << QStringList{"--password", "0:a+b"} << QByteArray("username=admin&password=a+b") << 401
        << bad;
    QTest::newRow("reject-login fault")
        << QStringList{"--fault", "0:reject-login"} << QByteArray("username=admin&password=admin")
        << 401 << bad;
}

void tst_CameraSim::login()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, msg);

    QVERIFY(sim.start(QStringList{"--cameras", "1"} + args));
    Client client;
    const Answer login = client.login(0, body);
    QCOMPARE(login.status, status);
    QCOMPARE(login.msg(), msg);
    // A refused login must not hand out a cookie; the read below shows the same from the other
    // side, with 200 or 401 depending on the login.
    QCOMPARE(login.setsCookie, status == 200);

    // The session cookie is what opens the other paths.
    const Answer read = client.get(0, QStringLiteral("/live/status"));
    QCOMPARE(read.status, status == 200 ? 200 : 401);
    if (status != 200)
        QCOMPARE(read.msg(), QStringLiteral("Not logged in"));
}

void tst_CameraSim::ipv6Camera()
{
    QVERIFY(sim.start({"--cameras", "1", "--ipv6-address", "::1", "--log"}));
    Client client;
    // An IPv6 address needs brackets in a URL, which cameraUrl() does not add.
    const QString v6 = QStringLiteral("http://[::1]%1");
    QCOMPARE(client.loginAt(QUrl(v6.arg("/login"))).status, 200);
    const Answer status = client.send("GET", QUrl(v6.arg("/live/status")));
    QCOMPARE(status.status, 200);
    // The IPv4 camera takes number 0, so this one is number 1: its serial ends in 1 and its log
    // line starts with "cam 1".
    QCOMPARE(status.json().object().value("serial").toString(), QStringLiteral("SN100001"));
    QVERIFY(sim.waitForLogLine(QStringLiteral("cam 1 ::1 GET /live/status 200")));
}

void tst_CameraSim::categoryReads_data()
{
    QTest::addColumn<QString>("path");
    // Members the answer has to contain; more are allowed. An empty list leaves the check that the
    // answer is JSON and not empty, which also suits answers that are arrays.
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("camera status") << "/live/status" << QStringList{"state", "uptime"};
    QTest::newRow("applications") << "/live/apps" << QStringList{"anpr"};
    QTest::newRow("system") << "/properties/system"
                            << QStringList{"hostname", "timezone", "ntp",
                                           "exposure", "gain",     "config"};
    QTest::newRow("ANPR") << "/properties/anpr"
                          << QStringList{"country",       "min_confidence", "blackentries",
                                         "ignoreentries", "whiteentries",   "versioninfo",
                                         "camlog"};
    QTest::newRow("access lists") << "/properties/access" << QStringList{"white", "black"};
    QTest::newRow("action events") << "/properties/action" << QStringList();
    QTest::newRow("ROI") << "/properties/roi" << QStringList{"regions"};
    QTest::newRow("actions") << "/available_actions" << QStringList();
    QTest::newRow("current classifier") << "/classifier/info" << QStringList{"name"};
    QTest::newRow("available classifiers") << "/classifier/list" << QStringList();
    QTest::newRow("digital I/O") << "/digitalio" << QStringList{"inputs", "outputs"};
}

void tst_CameraSim::categoryReads()
{
    QFETCH(QString, path);
    QFETCH(QStringList, keys);

    Client client;
    // Uses the second of two cameras, so a simulator that mixes up its cameras shows in the answer
    // or in the address of the log line.
    QVERIFY(startLoggedIn(client, {"--cameras", "2", "--log"}, 1));
    const Answer read = client.get(1, path);
    QCOMPARE(read.status, 200);
    QCOMPARE(read.contentType, QByteArray("application/json"));
    const QJsonDocument doc = read.json();
    QVERIFY2(doc.isObject() || doc.isArray(), read.body.left(200).constData());
    // Of object() and array() the one that does not fit the document returns an empty value, so
    // this passes as soon as the real one has content.
    QVERIFY(!doc.object().isEmpty() || !doc.array().isEmpty());
    for (const QString &key : keys)
        QVERIFY2(doc.object().contains(key), qPrintable(key));
    QVERIFY(sim.waitForLogLine(QStringLiteral("cam 1 127.0.0.3 GET %1 200").arg(path)));

    // A second client has its own empty cookie jar, so the same request now comes without a
    // session.
    Client stranger;
    const Answer refused = stranger.get(1, path);
    QCOMPARE(refused.status, 401);
    QCOMPARE(refused.msg(), QStringLiteral("Not logged in"));
    QVERIFY(sim.waitForLogLine(QStringLiteral("cam 1 127.0.0.3 GET %1 401").arg(path)));
}

void tst_CameraSim::unknownPathsAndMethods_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("msg");

    QTest::newRow("unknown path") << QByteArray("GET") << "/nowhere" << 404 << "Not found";
    QTest::newRow("unknown access list")
        << QByteArray("GET") << "/access/nosuch" << 404 << "Access list 'nosuch' not found";
    // An empty name is treated as an unknown path, not as a list called "", hence the general
    // message instead of the one naming a list.
    QTest::newRow("empty access list name")
        << QByteArray("GET") << "/access/" << 404 << "Not found";
    QTest::newRow("command read with GET")
        << QByteArray("GET") << "/camera/reboot" << 405 << "Method not allowed";
    QTest::newRow("category deleted")
        << QByteArray("DELETE") << "/properties/system" << 405 << "Method not allowed";
    QTest::newRow("login with GET") << QByteArray("GET") << "/login" << 405 << "Method not allowed";
}

void tst_CameraSim::unknownPathsAndMethods()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, msg);

    Client client;
    // Logged in first, because without a session the answer would be 401 and would hide the 404 or
    // 405 under test.
    QVERIFY(startLoggedIn(client, {"--cameras", "1"}));
    const Answer a = client.send(method, cameraUrl(0, path));
    QCOMPARE(a.status, status);
    QCOMPARE(a.msg(), msg);
}

void tst_CameraSim::propertyWrites_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("readPath");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("value"); // compact JSON of the value read afterwards

    const QString sys = QStringLiteral("/properties/system");
    const QString anpr = QStringLiteral("/properties/anpr");
    QTest::newRow("system number") << "/system/exposure" << QByteArray("exposure=20") << 200 << sys
                                   << "exposure" << QByteArray("20");
    QTest::newRow("system text with a space")
        << "/system/hostname" << QByteArray("hostname=gate%20west") << 200 << sys << "hostname"
        << QByteArray("\"gate west\"");
    QTest::newRow("system boolean") << "/system/ntp_enabled" << QByteArray("ntp_enabled=false")
                                    << 200 << sys << "ntp_enabled" << QByteArray("false");
    QTest::newRow("ANPR text") << "/anpr/country" << QByteArray("country=FR") << 200 << anpr
                               << "country" << QByteArray("\"FR\"");
    QTest::newRow("ANPR threshold") << "/anpr/min_confidence" << QByteArray("min_confidence=85")
                                    << 200 << anpr << "min_confidence" << QByteArray("85");
    // From here on the writes are refused, and value is what the camera had before: gain stays 2,
    // exposure stays 10 and the count stays 4. An empty value means the key must not have
    // appeared.
    QTest::newRow("text for a number is refused")
        << "/system/gain" << QByteArray("gain=loud") << 400 << sys << "gain" << QByteArray("2");
    QTest::newRow("body names another key") << "/system/exposure" << QByteArray("gain=9") << 400
                                            << sys << "exposure" << QByteArray("10");
    QTest::newRow("unknown key") << "/system/colour" << QByteArray("colour=red") << 404 << sys
                                 << "colour" << QByteArray();
    QTest::newRow("list count is read-only") << "/anpr/whiteentries" << QByteArray("whiteentries=0")
                                             << 403 << anpr << "whiteentries" << QByteArray("4");
}

void tst_CameraSim::propertyWrites()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, readPath);
    QFETCH(QString, key);
    QFETCH(QByteArray, value);

    Client client;
    QVERIFY(startLoggedIn(client, {"--cameras", "2"}));
    // The same client holds a session on both cameras, as cookies are kept per host. Camera 1 is
    // the untouched reference whose value is compared before and after the write.
    QCOMPARE(client.login(1).status, 200);
    const QJsonObject otherBefore = client.get(1, readPath).json().object();

    const Answer write = client.form("PATCH", 0, path, body);
    QCOMPARE(write.status, status);
    QVERIFY(!write.msg().isEmpty());

    const QJsonObject after = client.get(0, readPath).json().object();
    if (value.isEmpty()) {
        QVERIFY(!after.contains(key));
    } else {
        // A QJsonDocument takes only an object or an array at the top, so the value is wrapped in
        // an array: exposure 20 becomes [20]. The text also shows the type, since a value stored
        // as a string would give ["20"].
        const QByteArray got =
            QJsonDocument(QJsonArray{after.value(key)}).toJson(QJsonDocument::Compact);
        QCOMPARE(got, "[" + value + "]");
    }
    // Cameras keep their own state.
    QCOMPARE(client.get(1, readPath).json().object().value(key), otherBefore.value(key));
}

void tst_CameraSim::entryListing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("plates");

    // The plates a new camera starts with, in list order. Rows keep this order because
    // entryListing() compares the sequence and does not sort.
    const QStringList all = {"B-SC 1000", "M-AX 42", "HH-QL 7701", "K-DE 300"};
    QTest::newRow("no body lists all") << QByteArray() << all;
    QTest::newRow("empty pattern lists all") << QByteArray(R"({"pattern":""})") << all;
    QTest::newRow("prefix") << QByteArray(R"({"pattern":"M*"})") << QStringList{"M-AX 42"};
    QTest::newRow("suffix") << QByteArray(R"({"pattern":"*7701"})") << QStringList{"HH-QL 7701"};
    // A question mark stands for exactly one character and the pattern covers the whole plate, so
    // "HH-QL 7701" with two letters before the hyphen is left out.
    QTest::newRow("single characters")
        << QByteArray(R"({"pattern":"?-*"})") << QStringList{"B-SC 1000", "M-AX 42", "K-DE 300"};
    QTest::newRow("case does not matter")
        << QByteArray(R"({"pattern":"m-ax 42"})") << QStringList{"M-AX 42"};
    // Read as a regular expression the dot would match the hyphen of "M-AX 42"; as plain text it
    // matches nothing.
    QTest::newRow("regex characters are literal")
        << QByteArray(R"({"pattern":"M.AX*"})") << QStringList();
    QTest::newRow("no match") << QByteArray(R"({"pattern":"X*"})") << QStringList();
}

void tst_CameraSim::entryListing()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, plates);

    Client client;
    QVERIFY(startLoggedIn(client, {"--cameras", "1"}));
    // The pattern travels as the body of a GET, as the tool sends it.
    const Answer a = client.get(0, QStringLiteral("/access/white"), body);
    QCOMPARE(a.status, 200);
    QVERIFY(a.json().isArray());
    QStringList got;
    for (const QJsonValue &v : a.json().array())
        got << v.toObject().value(QLatin1String("plate")).toString();
    QCOMPARE(got, plates);
}

void tst_CameraSim::entryAddAndDelete()
{
    Client client;
    QVERIFY(startLoggedIn(client, {"--cameras", "1"}));
    const QString white = QStringLiteral("/access/white");
    // Lists the plates that match, or the whole list for an empty pattern. The pattern is pasted
    // into the JSON text without escaping, so it must not contain quotes or backslashes.
    auto plates = [&](const QByteArray &pattern) {
        QStringList out;
        const QByteArray body =
            pattern.isEmpty() ? QByteArray() : R"({"pattern":")" + pattern + R"("})";
        for (const QJsonValue &v : client.get(0, white, body).json().array())
            out << v.toObject().value(QLatin1String("plate")).toString();
        return out;
    };

    QCOMPARE(client.sendJson("POST", 0, white, {{"always", true}, {"plate", "TEST 1"}}).status,
             200);
    // The entry as the tool builds it: one schedule with period, time-span and weekdays.
    const QJsonObject schedule{
        {"period", QJsonObject{{"end", "2024-03-06"}, {"start", "2024-03-05"}}},
        {"time-span", QJsonObject{{"from", "07:30"}, {"to", "18:00"}}},
        {"weekdays", QJsonArray{"Mo", "Fr"}}};
    const QJsonObject scheduled{
        {"always", false}, {"plate", "TEST 2"}, {"schedules", QJsonArray{schedule}}};
    QCOMPARE(client.sendJson("POST", 0, white, scheduled).status, 200);
    // This entry has no plate, the next is neither permanent nor scheduled, and the last body is
    // not JSON. Each gets 400, and the counts below show that none of them was stored.
    QCOMPARE(client.sendJson("POST", 0, white, {{"always", true}, {"plate", ""}}).status, 400);
    QCOMPARE(
        client.sendJson("POST", 0, white, {{"always", false}, {"plate", "NO SCHEDULE"}}).status,
        400);
    QCOMPARE(client.send("POST", cameraUrl(0, white), "not json", "application/json").status, 400);

    const Answer listed = client.get(0, white, R"({"pattern":"TEST*"})");
    QCOMPARE(listed.json().array().size(), 2);
    // New entries go to the end in the order they were added, so TEST 2 is second. The comparison
    // covers the whole object, so the schedule has to come back as it was sent.
    QCOMPARE(listed.json().array().at(1).toObject(), scheduled);
    // Four plates from the start plus the two added make 6. The ANPR category below must report
    // the same count.
    QCOMPARE(client.get(0, QStringLiteral("/properties/access"))
                 .json()
                 .object()
                 .value(QLatin1String("white"))
                 .toObject()
                 .value(QLatin1String("entries"))
                 .toInt(),
             6);
    QCOMPARE(client.get(0, QStringLiteral("/properties/anpr"))
                 .json()
                 .object()
                 .value(QLatin1String("whiteentries"))
                 .toInt(),
             6);

    // With a pattern the index counts within the matching entries.
    Answer del = client.sendJson("DELETE", 0, white, {{"index", 0}, {"pattern", "TEST*"}});
    // Index 0 within "TEST*" is TEST 1, which is the fifth entry of the whole list. Were the index
    // counted over the list, B-SC 1000 would be gone and TEST 1 still there.
    QCOMPARE(del.status, 200);
    QCOMPARE(del.msg(), QStringLiteral("Deleted 1 entries"));
    QCOMPARE(plates("TEST*"), QStringList{"TEST 2"});

    QCOMPARE(client.sendJson("POST", 0, white, {{"always", true}, {"plate", "TEST 3"}}).status,
             200);
    // A pattern without an index removes every match, here TEST 2 and TEST 3.
    del = client.sendJson("DELETE", 0, white, {{"pattern", "TEST*"}});
    QCOMPARE(del.msg(), QStringLiteral("Deleted 2 entries"));
    QCOMPARE(plates("TEST*"), QStringList());

    // Without a pattern the index counts over the whole list from 0, so 1 removes M-AX 42.
    del = client.sendJson("DELETE", 0, white, {{"index", 1}});
    QCOMPARE(del.msg(), QStringLiteral("Deleted 1 entries"));
    QCOMPARE(plates(QByteArray()), QStringList({"B-SC 1000", "HH-QL 7701", "K-DE 300"}));

    // Three entries remain with the indexes 0 to 2, so 3 is just past the end. A request with
    // neither index nor pattern is refused and does not empty the list, while a pattern without a
    // match succeeds with a count of 0.
    QCOMPARE(client.sendJson("DELETE", 0, white, {{"index", 3}}).status, 404);
    QCOMPARE(client.sendJson("DELETE", 0, white, {}).status, 400);
    QCOMPARE(client.sendJson("DELETE", 0, white, {{"pattern", "NONE*"}}).msg(),
             QStringLiteral("Deleted 0 entries"));
    QCOMPARE(plates(QByteArray()).size(), 3);
}

void tst_CameraSim::listUpload()
{
    Client client;
    QVERIFY(startLoggedIn(client, {"--cameras", "1"}));

    // Covers the forms a line can take: a comment, a plate alone for a permanent entry, a plate
    // with start, end, weekdays, from and to, and an empty line. Comment and empty line give no
    // entry, so two remain.
    const QByteArray file = "# uploaded\nAB 1\nCD 2;2026-01-01;2026-06-30;Mo,Fr;07:30;18:00\n\n";
    Answer up = client.sendMultipart("PUT", cameraUrl(0, "/access/white/file"), {{"list", file}});
    QCOMPARE(up.status, 200);
    const QJsonArray entries = client.get(0, QStringLiteral("/access/white")).json().array();
    // The upload replaces the list: the four plates from the start are gone, not joined by two
    // more.
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).toObject(), QJsonObject({{"always", true}, {"plate", "AB 1"}}));
    const QJsonObject second = entries.at(1).toObject();
    // The default of true makes a missing "always" member fail here instead of passing as false.
    QCOMPARE(second.value("always").toBool(true), false);
    const QJsonObject schedule = second.value("schedules").toArray().first().toObject();
    QCOMPARE(schedule.value("period").toObject().value("end").toString(), "2026-06-30");
    QCOMPARE(schedule.value("time-span").toObject().value("from").toString(), "07:30");
    QCOMPARE(schedule.value("weekdays").toArray(), QJsonArray({"Mo", "Fr"}));

    // The download gives the list back in the same form.
    const Answer down = client.get(0, QStringLiteral("/access/white/file"));
    QCOMPARE(down.status, 200);
    QVERIFY(down.body.contains("\nAB 1\n"));
    QVERIFY(down.body.contains("\nCD 2;2026-01-01;2026-06-30;Mo,Fr;07:30;18:00\n"));

    // Month 13 is no valid date. The message has to name the line, and the count checked
    // afterwards shows that a refused file leaves the old list alone.
    up = client.sendMultipart("PUT", cameraUrl(0, "/access/white/file"),
                              {{"list", "EF 3;2026-13-01;2026-06-30;Mo;07:30;18:00\n"}});
    QCOMPARE(up.status, 400);
    QVERIFY(up.msg().contains("Line 1"));
    // The content would be fine, but the part is not called "list", so the upload is refused.
    up = client.sendMultipart("PUT", cameraUrl(0, "/access/white/file"), {{"file", "EF 3\n"}});
    QCOMPARE(up.status, 400);
    QCOMPARE(client.get(0, QStringLiteral("/access/white")).json().array().size(), 2);

    // Uploading to a name that does not exist yet creates that access list.
    up = client.sendMultipart("PUT", cameraUrl(0, "/access/visitors/file"), {{"list", "GH 4\n"}});
    QCOMPARE(up.status, 200);
    QVERIFY(
        client.get(0, QStringLiteral("/properties/access")).json().object().contains("visitors"));
}

void tst_CameraSim::classifiers()
{
    Client client;
    QVERIFY(startLoggedIn(client, {"--cameras", "1"}));
    const QUrl file = cameraUrl(0, "/classifier/file/trucks");

    QCOMPARE(client.sendMultipart("POST", file, {{"classifier", QByteArray(5000, 'c')}}).status,
             200);
    const QJsonObject list = client.get(0, QStringLiteral("/classifier/list")).json().object();
    QVERIFY(list.contains("trucks"));
    QCOMPARE(list.value("trucks").toObject().value("size").toInt(), 5000);

    // An existing name is a conflict unless an "overwrite" part is sent along. The size then drops
    // from 5000 to the 5 bytes of "again", which proves that the data was replaced.
    QCOMPARE(client.sendMultipart("POST", file, {{"classifier", "again"}}).status, 409);
    QCOMPARE(
        client.sendMultipart("POST", file, {{"overwrite", "true"}, {"classifier", "again"}}).status,
        200);
    QCOMPARE(client.get(0, QStringLiteral("/classifier/list"))
                 .json()
                 .object()
                 .value("trucks")
                 .toObject()
                 .value("size")
                 .toInt(),
             5);
    // Permission to overwrite without a classifier part is still an incomplete request.
    QCOMPARE(client.sendMultipart("POST", file, {{"overwrite", "true"}}).status, 400);

    // Uploading does not select: the current classifier changes only with the PATCH that follows.
    QCOMPARE(client.get(0, QStringLiteral("/classifier/info")).json().object().value("name"),
             QJsonValue("eu-standard"));
    QCOMPARE(client.send("PATCH", file).status, 200);
    QCOMPARE(client.get(0, QStringLiteral("/classifier/info")).json().object().value("name"),
             QJsonValue("trucks"));
    QCOMPARE(client.send("PATCH", cameraUrl(0, "/classifier/file/nosuch")).status, 404);
}

void tst_CameraSim::requestLog()
{
    Client client;
    QVERIFY(startLoggedIn(client, {"--cameras", "2", "--log-requests"}, 1));
    QCOMPARE(client.form("PATCH", 1, "/system/a%20b", "a%20b=x%2By").status, 404);
    QCOMPARE(client.get(1, QStringLiteral("/access/white"), R"({"pattern":"M*"})").status, 200);
    QCOMPARE(client.sendMultipart("PUT", cameraUrl(1, "/access/white/file"), {{"list", "AB 1\n"}})
                 .status,
             200);

    // The login made by startLoggedIn() is the first of the four, followed by the PATCH, the GET
    // and the PUT. The log is waited for because it comes from another process and may lag behind
    // the HTTP answer.
    QVERIFY(sim.waitForRequests(4));
    const QList<SimulatorProcess::Request> log = sim.requests();
    QCOMPARE(log.size(), 4);
    QCOMPARE(log.at(0).method, QStringLiteral("POST"));
    QCOMPARE(log.at(0).path, QStringLiteral("/login"));
    QCOMPARE(log.at(0).status, 200);
    // The path keeps its encoding; the body is exactly what was sent, even when refused.
    const SimulatorProcess::Request &patch = log.at(1);
    QCOMPARE(patch.camera, 1);
    QCOMPARE(patch.method, QStringLiteral("PATCH"));
    QCOMPARE(patch.path, QStringLiteral("/system/a%20b"));
    QCOMPARE(patch.contentType, QStringLiteral("application/x-www-form-urlencoded"));
    QCOMPARE(patch.body, QByteArray("a%20b=x%2By"));
    QCOMPARE(patch.status, 404);
    QCOMPARE(log.at(2).method, QStringLiteral("GET"));
    QCOMPARE(log.at(2).contentType, QStringLiteral("application/json"));
    QCOMPARE(log.at(2).body, QByteArray(R"({"pattern":"M*"})"));
    // Qt picks the boundary text, so only the part before it can be compared.
    QVERIFY(log.at(3).contentType.startsWith(QLatin1String("multipart/form-data; boundary=")));
    QVERIFY(log.at(3).body.contains("name=\"list\""));
    // An empty line ends the part's headers and CRLF with two hyphens starts the next delimiter,
    // so exactly "AB 1\n" lies between them.
    QVERIFY(log.at(3).body.contains("\r\n\r\nAB 1\n\r\n--"));
    // The upload to /access/white/file is not counted, so the path filter compares whole paths and
    // not beginnings.
    QCOMPARE(sim.requests(1, QStringLiteral("/access/white")).size(), 1);
}

void tst_CameraSim::encodedNamesStayOneSegment()
{
    Client client;
    QVERIFY(startLoggedIn(client, {"--cameras", "1", "--log-requests"}));
    // Decodes to "a/b?c". The camera has to split the path before decoding, or the slash would
    // start a new segment and the question mark a query.
    const QString list = QStringLiteral("/access/a%2Fb%3Fc");
    QCOMPARE(client.sendJson("POST", 0, list, {{"always", true}, {"plate", "AB 1"}}).status, 200);
    QCOMPARE(client.sendMultipart("PUT", cameraUrl(0, list + "/file"), {{"list", "CD 2\n"}}).status,
             200);
    QVERIFY(client.get(0, QStringLiteral("/properties/access")).json().object().contains("a/b?c"));
    // The POST created the list with AB 1 and the upload replaced it by CD 2, so one entry is left
    // and both requests reached the same list.
    QCOMPARE(client.get(0, list).json().array().size(), 1);
    QVERIFY(client.get(0, list + "/file").body.contains("CD 2"));

    // A classifier name that reads as a path to a command stays a name.
    const QUrl reboot = cameraUrl(0, "/classifier/file/..%2Fcamera%2Freboot");
    // No classifier has this name yet, so the PATCH finds nothing. After the upload the same
    // request selects it.
    QCOMPARE(client.send("PATCH", reboot).status, 404);
    QCOMPARE(client.sendMultipart("POST", reboot, {{"classifier", "x"}}).status, 200);
    QVERIFY(client.get(0, QStringLiteral("/classifier/list"))
                .json()
                .object()
                .contains("../camera/reboot"));
    QCOMPARE(client.send("PATCH", reboot).status, 200);
    QCOMPARE(client.get(0, QStringLiteral("/classifier/info")).json().object().value("name"),
             QJsonValue("../camera/reboot"));
    // No request was logged under the command's path, and the read below still works with the old
    // session, which a reboot would have ended.
    QCOMPARE(sim.requests(0, QStringLiteral("/camera/reboot")).size(), 0);
    QCOMPARE(client.get(0, QStringLiteral("/live/status")).status, 200);
}

void tst_CameraSim::snapshotChangesEveryRequest()
{
    Client client;
    QVERIFY(startLoggedIn(client, {"--cameras", "1"}));
    const Answer first = client.get(0, QStringLiteral("/live/snapshot"));
    const Answer second = client.get(0, QStringLiteral("/live/snapshot"));
    QCOMPARE(first.status, 200);
    QVERIFY(first.contentType == "image/jpeg" || first.contentType == "image/png");
    // Two snapshots taken one after the other must differ in their bytes, so that a client can see
    // that it got a new picture. Both still have to decode to a full image of the same size.
    QVERIFY(first.body != second.body);
    for (const Answer *a : {&first, &second}) {
        const QImage image = QImage::fromData(a->body);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(640, 360));
    }
}

void tst_CameraSim::exportResultsIsZip()
{
    Client client;
    QVERIFY(startLoggedIn(client, {"--cameras", "1"}));
    const Answer a = client.get(0, QStringLiteral("/export/results"));
    QCOMPARE(a.status, 200);
    QCOMPARE(a.contentType, QByteArray("application/zip"));
    const QByteArray &zip = a.body;
    // The fixed part of a local file header is 30 bytes and the end record is 22. A smaller body
    // could not hold both, and the reads at fixed offsets below rely on this.
    QVERIFY(zip.size() > 30 + 22);
    QCOMPARE(le32(zip, 0), 0x04034b50u);
    QCOMPARE(le16(zip, 8), quint16(0)); // stored
    const quint32 crc = le32(zip, 14);
    const quint32 size = le32(zip, 18);
    // Offset 18 holds the compressed and 22 the uncompressed size. They are equal because the file
    // is stored without compression, and that also allows reading the CSV straight from the
    // archive.
    QCOMPARE(le32(zip, 22), size);
    const quint16 nameLength = le16(zip, 26);
    QCOMPARE(zip.mid(30, nameLength), QByteArray("results.csv"));
    // The data starts after the fixed header, the name and the extra field, whose length is at
    // offset 28. With an 11-byte name and no extra field that is offset 41.
    const QByteArray csv = zip.mid(30 + nameLength + le16(zip, 28), size);
    QVERIFY(csv.startsWith("time;plate;"));
    QVERIFY(csv.count('\n') > 10);
    QCOMPARE(
        quint32(::crc32(0, reinterpret_cast<const Bytef *>(csv.constData()), uInt(csv.size()))),
        crc);
    // End of the central directory: one entry, directory right after the data.
    const qsizetype end = zip.size() - 22;
    QCOMPARE(le32(zip, end), 0x06054b50u);
    QCOMPARE(le16(zip, end + 10), quint16(1));
    // Leaves no room for an extra field or a data descriptor between header and directory: the
    // directory has to start at 30 + 11 + size.
    QCOMPARE(qsizetype(le32(zip, end + 16)), 30 + nameLength + qsizetype(size));
    QCOMPARE(le32(zip, le32(zip, end + 16)), 0x02014b50u);
}

void tst_CameraSim::cameraCommands_data()
{
    QTest::addColumn<QString>("path"); // empty: the control command "reboot 0"
    QTest::addColumn<QString>("msg");
    // Tells a plain restart from a return to the defaults. Only the reset row expects the changed
    // property to be lost.
    QTest::addColumn<bool>("resetsProperties");

    QTest::newRow("reboot") << "/camera/reboot"
                            << "Reboot started" << false;
    QTest::newRow("reset") << "/camera/reset"
                           << "Reset started" << true;
    QTest::newRow("reinit") << "/camera/reinit"
                            << "Reinitialisation started" << false;
    QTest::newRow("control command") << QString() << QString() << false;
}

void tst_CameraSim::cameraCommands()
{
    QFETCH(QString, path);
    QFETCH(QString, msg);
    QFETCH(bool, resetsProperties);

    Client client;
    // The reboot time has to be long enough for the checks made while the camera is down and short
    // enough to end within the 5 second wait below.
    QVERIFY(startLoggedIn(client, {"--cameras", "2", "--reboot-time", "1000"}));
    QCOMPARE(client.form("PATCH", 0, "/system/exposure", "exposure=33").status, 200);

    if (path.isEmpty()) {
        QCOMPARE(sim.command(QStringLiteral("reboot 0")), QStringLiteral("ok"));
    } else {
        const Answer a = client.send("POST", cameraUrl(0, path));
        QCOMPARE(a.status, 200);
        QCOMPARE(a.msg(), msg);
    }
    // Down: new connections are refused, the other camera carries on.
    Client fresh;
    // A new client has no open connection to reuse, so this really tries to connect. It has to run
    // right after the command, while the camera is still down.
    const Answer refused = fresh.login(0);
    QCOMPARE(refused.error, QNetworkReply::ConnectionRefusedError);
    QCOMPARE(fresh.login(1).status, 200);

    // Up again after the reboot time, with every session forgotten.
    QTRY_COMPARE_WITH_TIMEOUT(Client().login(0).status, 200, 5000);
    // The first client still sends the cookie from before the restart, and 401 shows that the
    // camera no longer knows it.
    const Answer stale = client.get(0, QStringLiteral("/properties/system"));
    QCOMPARE(stale.status, 401);
    QCOMPARE(client.login(0).status, 200);
    const int exposure = client.get(0, QStringLiteral("/properties/system"))
                             .json()
                             .object()
                             .value("exposure")
                             .toInt();
    // 10 is the value a new camera starts with and 33 was written above, so the two outcomes
    // cannot be confused.
    QCOMPARE(exposure, resetsProperties ? 10 : 33);
}

void tst_CameraSim::faultRefuse()
{
    QVERIFY(sim.start({"--cameras", "2", "--fault", "0:refuse"}));
    Client client;
    QCOMPARE(client.login(0).error, QNetworkReply::ConnectionRefusedError);
    QCOMPARE(client.login(1).status, 200);
    // The refusing camera is still found.
    QList<QNetworkDatagram> atSource, atGroup;
    probe(QHostAddress(QStringLiteral("239.192.13.230")), probeBytes, 2, &atSource, &atGroup);
    QCOMPARE(atSource.size(), 2);
}

void tst_CameraSim::faultyReads_data()
{
    QTest::addColumn<QString>("fault");
    // Of these faults only http500 also spoils the login; the others let it pass and change the
    // reads.
    QTest::addColumn<int>("loginStatus");
    QTest::addColumn<int>("readStatus");
    // Selects the check that faultyReads() makes on the body, so a new row needs a text known
    // there; one that is not falls into the branch for nesting depth.
    QTest::addColumn<QString>("expect");

    QTest::newRow("http500") << "http500" << 500 << 500 << "msg";
    QTest::newRow("nonjson") << "nonjson" << 200 << 200 << "not json";
    QTest::newRow("huge") << "huge" << 200 << 200 << "200000 members";
    QTest::newRow("deep") << "deep" << 200 << 200 << "1000 levels";
}

void tst_CameraSim::faultyReads()
{
    QFETCH(QString, fault);
    QFETCH(int, loginStatus);
    QFETCH(int, readStatus);
    QFETCH(QString, expect);

    QVERIFY(sim.start({"--cameras", "1", "--fault", "0:" + fault}));
    Client client;
    const Answer login = client.login(0);
    QCOMPARE(login.status, loginStatus);
    for (const QString &path : {QStringLiteral("/properties/anpr"), QStringLiteral("/digitalio")}) {
        const Answer read = client.get(0, path);
        // With http500 there is no session, as the login failed too. The read must still give 500
        // and not 401, so the fault takes effect ahead of the session check.
        QCOMPARE(read.status, readStatus);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(read.body, &error);
        if (expect == QLatin1String("msg")) {
            QVERIFY(!read.msg().isEmpty());
        } else if (expect == QLatin1String("not json")) {
            // An empty body would give a null document as well, so it is ruled out first.
            QVERIFY(!read.body.isEmpty());
            QVERIFY(doc.isNull());
        } else if (expect == QLatin1String("200000 members")) {
            QCOMPARE(doc.object().size(), 200000);
        } else {
            // The body has to be valid JSON that is merely deep, and so has to stay within the
            // nesting limit of Qt's parser. The outermost object counts as the first of the 1000
            // levels.
            QCOMPARE(error.error, QJsonParseError::NoError);
            QCOMPARE(depthOf(doc.object()), 1000);
        }
    }
    if (expect == QLatin1String("not json")) {
        // Access lists are normally answered with an array, so this shows that the fault covers
        // that kind of read too.
        const Answer entries = client.get(0, QStringLiteral("/access/white"));
        QCOMPARE(entries.status, 200);
        QVERIFY(entries.json().isNull());
    }
}

void tst_CameraSim::faultDelay()
{
    QVERIFY(sim.start({"--cameras", "1", "--fault", "0:delay=400"}));
    Client client;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(client.login(0).status, 200);
    // Ten milliseconds less than the delay, to allow for timers and clocks that do not agree
    // exactly. The second measurement shows that the delay applies to later requests and not just
    // to the first.
    QVERIFY2(clock.elapsed() >= 390, qPrintable(QString::number(clock.elapsed())));
    clock.restart();
    QCOMPARE(client.get(0, QStringLiteral("/live/status")).status, 200);
    QVERIFY(clock.elapsed() >= 390);
}

void tst_CameraSim::faultHang()
{
    QVERIFY(sim.start({"--cameras", "1", "--log", "--fault", "0:hang"}));
    Client client;
    // The connection is accepted but no answer follows, so the transfer timeout of 500 ms ends the
    // request well before the 15 seconds of wait(). The checks below tell this from a refused
    // connection.
    const Answer hung = client.login(0, "username=admin&password=admin", 500);
    QVERIFY(hung.error != QNetworkReply::NoError);
    QVERIFY(hung.error != QNetworkReply::ConnectionRefusedError);
    QCOMPARE(hung.status, -1);
    // A dash stands in the log where the status would be, as the request arrived but was not
    // answered.
    QVERIFY(sim.waitForLogLine(QStringLiteral("cam 0 127.0.0.2 POST /login -")));

    QCOMPARE(sim.command(QStringLiteral("clear 0")), QStringLiteral("ok"));
    QCOMPARE(Client().login(0).status, 200);
}

void tst_CameraSim::faultDropSession()
{
    QVERIFY(sim.start({"--cameras", "1", "--fault", "0:drop-session=2"}));
    Client client;
    const QString path = QStringLiteral("/live/status");
    // With drop-session=2 the login does not count: two reads get 200, the third 401. The session
    // stays lost until a new login, after which reads work again.
    QCOMPARE(client.login(0).status, 200);
    QCOMPARE(client.get(0, path).status, 200);
    QCOMPARE(client.get(0, path).status, 200);
    const Answer dropped = client.get(0, path);
    QCOMPARE(dropped.status, 401);
    QCOMPARE(dropped.msg(), QStringLiteral("Not logged in"));
    QCOMPARE(client.get(0, path).status, 401);
    QCOMPARE(client.login(0).status, 200);
    QCOMPARE(client.get(0, path).status, 200);
}

void tst_CameraSim::tlsKeys()
{
    // Camera 1 gets a key of its own at the start, while cameras 0 and 2 share one.
    QVERIFY(sim.start({"--cameras", "3", "--tls", "--tls-rotate", "1", "--log"}));
    const QByteArray fleetKey = tlsKeyOf(0);
    // The length is checked before keys are compared, because two failed handshakes would both
    // give an empty array and look equal.
    QCOMPARE(fleetKey.size(), 32);
    QCOMPARE(tlsKeyOf(2), fleetKey);
    const QByteArray ownKey = tlsKeyOf(1);
    QCOMPARE(ownKey.size(), 32);
    QVERIFY(ownKey != fleetKey);

    // The Web-API itself answers over HTTPS on port 443, with a self-signed certificate.
    Client client;
    QList<QSslError> seen;
    QObject::connect(&client.manager, &QNetworkAccessManager::sslErrors,
                     [&seen](QNetworkReply *reply, const QList<QSslError> &errors) {
                         seen += errors;
                         // Must be called inside the handler of the signal: once it returns
                         // without this, Qt drops the connection.
                         reply->ignoreSslErrors();
                     });
    const QUrl login(
        QStringLiteral("https://%1/login").arg(SimulatorProcess::address(0).toString()));
    QCOMPARE(client.loginAt(login).status, 200);
    // Looks for the self-signed error among the ones collected, since other certificate errors may
    // be reported along with it.
    QVERIFY(std::any_of(seen.cbegin(), seen.cend(), [](const QSslError &e) {
        return e.error() == QSslError::SelfSignedCertificate;
    }));
    QVERIFY(sim.waitForLogLine(QStringLiteral("cam 0 127.0.0.2 POST /login 200")));

    // Plain HTTP on that port is no request at all.
    sim.clearLogLines();
    const Answer plain = Client().loginAt(
        QUrl(QStringLiteral("http://%1:443/login").arg(SimulatorProcess::address(2).toString())));
    QCOMPARE(plain.status, -1);
    // The log was cleared after the successful login, so a line here could only come from the
    // plain request, which must not be logged.
    QVERIFY(sim.logLines().isEmpty());

    // A new key at run time changes that camera only.
    QCOMPARE(sim.command(QStringLiteral("tls-rotate 0")), QStringLiteral("ok"));
    const QByteArray rotated = tlsKeyOf(0);
    QCOMPARE(rotated.size(), 32);
    // Compared with both earlier keys, so the new one is neither the old shared key nor the one
    // made for camera 1. Camera 2 keeps the shared key.
    QVERIFY(rotated != fleetKey);
    QVERIFY(rotated != ownKey);
    QCOMPARE(tlsKeyOf(2), fleetKey);
}

void tst_CameraSim::controlAnswers_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("fault") << "fault 0 hang" << true;
    QTest::newRow("fault with argument") << "fault 1 delay=10" << true;
    QTest::newRow("fault on all cameras") << "fault all drop-session=3" << true;
    QTest::newRow("clear") << "clear 0" << true;
    QTest::newRow("clear all") << "clear all" << true;
    QTest::newRow("down") << "down 1" << true;
    QTest::newRow("up") << "up 1" << true;
    QTest::newRow("reboot") << "reboot 0" << true;
    // Accepted at run time even without TLS, whereas the matching command line option is refused
    // unless --tls is given.
    QTest::newRow("new key without TLS") << "tls-rotate 1" << true;
    // controlAnswers() starts two cameras, numbered 0 and 1, so 2 is the first number out of
    // range.
    QTest::newRow("camera out of range") << "fault 2 hang" << false;
    QTest::newRow("negative camera") << "down -1" << false;
    QTest::newRow("unknown fault") << "fault 0 explode" << false;
    QTest::newRow("delay without a number") << "fault 0 delay=soon" << false;
    QTest::newRow("flag with an argument") << "fault 0 hang=1" << false;
    QTest::newRow("fault without mode") << "fault 0" << false;
    QTest::newRow("down without camera") << "down" << false;
    QTest::newRow("unknown command") << "jump 0" << false;
}

void tst_CameraSim::controlAnswers()
{
    QFETCH(QString, line);
    QFETCH(bool, accepted);

    QVERIFY(sim.start({"--cameras", "2"}));
    const QString answer = sim.command(line);
    if (accepted)
        QCOMPARE(answer, QStringLiteral("ok"));
    else
        QVERIFY2(answer.startsWith(QLatin1String("error ")), qPrintable(answer));
    // A rejected line must not end the simulator either, so this holds for both kinds of row.
    QVERIFY(sim.isRunning());
}

void tst_CameraSim::controlChangesBehaviour()
{
    Client client;
    QVERIFY(startLoggedIn(client, {"--cameras", "2"}));

    QCOMPARE(sim.command(QStringLiteral("fault 0 http500")), QStringLiteral("ok"));
    QCOMPARE(client.get(0, QStringLiteral("/live/status")).status, 500);
    // 401 and not 500: the fault stays with camera 0, and this client has no session on camera 1.
    QCOMPARE(client.get(1, QStringLiteral("/live/status")).status, 401);
    QCOMPARE(sim.command(QStringLiteral("clear 0")), QStringLiteral("ok"));
    // No new login was needed, so neither setting nor clearing the fault ended the session.
    QCOMPARE(client.get(0, QStringLiteral("/live/status")).status, 200);

    // An invalid fault leaves the camera as it was.
    QCOMPARE(sim.command(QStringLiteral("fault 0 bogus")).left(6), QStringLiteral("error "));
    QCOMPARE(client.get(0, QStringLiteral("/live/status")).status, 200);

    // Down also ends connections the client keeps open.
    QCOMPARE(sim.command(QStringLiteral("down 0")), QStringLiteral("ok"));
    // This client still has a connection open from the earlier reads. Without an end to it the
    // camera could go on answering here although it is down.
    const Answer down = client.get(0, QStringLiteral("/live/status"));
    QVERIFY(down.error != QNetworkReply::NoError);
    QCOMPARE(down.status, -1);
    QCOMPARE(Client().login(0).error, QNetworkReply::ConnectionRefusedError);
    QCOMPARE(sim.command(QStringLiteral("up 0")), QStringLiteral("ok"));
    QCOMPARE(Client().login(0).status, 200);

    QCOMPARE(sim.command(QStringLiteral("fault 0 refuse")), QStringLiteral("ok"));
    QCOMPARE(Client().login(0).error, QNetworkReply::ConnectionRefusedError);
    QCOMPARE(sim.command(QStringLiteral("clear all")), QStringLiteral("ok"));
    QCOMPARE(Client().login(0).status, 200);

    QCOMPARE(sim.command(QStringLiteral("quit")), QStringLiteral("ok"));
    // The simulator answers "ok" before it exits, so its end has to be waited for.
    QTRY_VERIFY(!sim.isRunning());
}

void tst_CameraSim::commandLineRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    QTest::newRow("address outside loopback")
        << QStringList{"--address-base", "10.0.0.7"} << "not a loopback address";
    QTest::newRow("IPv6 address outside loopback")
        << QStringList{"--cameras", "1", "--ipv6-address", "2001:db8::5"}
        << "not a loopback address";
    QTest::newRow("fleet leaving loopback")
        << QStringList{"--cameras", "3", "--address-base", "127.255.255.254"}
        << "not a loopback address";
    QTest::newRow("camera count not a number") << QStringList{"--cameras", "many"} << "--cameras";
    QTest::newRow("unknown fault") << QStringList{"--fault", "0:explode"} << "unknown fault";
    QTest::newRow("fault for a missing camera")
        << QStringList{"--cameras", "2", "--fault", "2:hang"} << "no camera 2";
    QTest::newRow("answer target") << QStringList{"--answer-to", "everyone"} << "--answer-to";
    QTest::newRow("group that is not multicast")
        << QStringList{"--group", "127.0.0.1"} << "multicast";
    QTest::newRow("unknown option") << QStringList{"--colour", "red"} << "colour";
    QTest::newRow("new key without TLS") << QStringList{"--tls-rotate", "0"} << "needs --tls";
    QTest::newRow("new key for a missing camera")
        << QStringList{"--cameras", "2", "--tls", "--tls-rotate", "2"} << "no camera 2";
}

void tst_CameraSim::commandLineRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);

    // Started directly instead of through the helper, as the exit code and the error output are
    // what counts here.
    QProcess process;
    process.start(SimulatorProcess::program(), args);
    QVERIFY(process.waitForFinished(10000));
    // Checked before the exit code, which means nothing after a crash. Code 2 stands for refused
    // arguments, while a failed listen gives 1 and a normal end 0.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
    QVERIFY(!process.readAllStandardOutput().contains("ready"));
}

void tst_CameraSim::addressInUseFailsStart()
{
    SimulatorProcess first;
    QVERIFY(first.start({"--cameras", "2"}));
    QProcess second;
    second.start(SimulatorProcess::program(), {"--cameras", "1", "--address-base", "127.0.0.3"});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(second.readAllStandardError().contains("cannot listen on 127.0.0.3 port 80"));
    // The helper reports the failure at once instead of waiting for "ready".
    SimulatorProcess third;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!third.start({"--cameras", "1"}, 8000));
    QVERIFY(clock.elapsed() < 8000);
    // The failed starts must not disturb the first simulator, which still answers at the shared
    // address.
    QCOMPARE(Client().login(0).status, 200);
}

void tst_CameraSim::startsWithinFewDescriptors()
{
    // A camera costs one listening socket; discovery shares a few sockets per
    // thread and, under a tight limit, the update ports one, so a thousand cameras
    // fit in a limit well below two per camera.
    QProcess process;
    // Runs in the child between fork and exec, so the limit applies to the simulator and not to
    // this test. Only calls allowed after a fork, such as setrlimit(), belong in here.
    process.setChildProcessModifier([] {
        // Soft and hard limit are both set, so an ordinary process cannot raise it again. A
        // thousand listening sockets leave 100 descriptors for the rest.
        const rlimit limit{1100, 1100};
        setrlimit(RLIMIT_NOFILE, &limit);
    });
    process.start(SimulatorProcess::program(), {"--cameras", "1000", "--threads", "4"});
    QVERIFY(process.waitForReadyRead(20000));
    QCOMPARE(process.readAllStandardOutput().trimmed(), QByteArray("ready 1000"));
    QCOMPARE(Client().login(999).status, 200);
    QList<QNetworkDatagram> atSource, atGroup;
    probe(QHostAddress(QStringLiteral("239.192.13.230")), probeBytes, 1000, &atSource, &atGroup);
    // Each camera answers once, and nearly at the same time. The enlarged receive buffers in
    // probe() are there for this case.
    QCOMPARE(atSource.size(), 1000);

    // The update ports then share one socket; a camera that is down resets at once.
    QTcpSocket update;
    // Connected before another camera goes down, so that the check below can show that this
    // connection is left alone.
    update.connectToHost(SimulatorProcess::address(999), 4799);
    QVERIFY(update.waitForConnected(5000));
    process.write("down 5\n");
    QVERIFY(process.waitForReadyRead(5000));
    QCOMPARE(process.readAllStandardOutput().trimmed(), QByteArray("ok"));
    QTcpSocket toDown;
    toDown.connectToHost(SimulatorProcess::address(5), 4799);
    // waitForDisconnected() returns false when the socket is already unconnected, as after an
    // immediate reset, so the state is asked as well.
    QVERIFY(toDown.waitForDisconnected(5000) ||
            toDown.state() == QAbstractSocket::UnconnectedState);
    QVERIFY(update.state() == QAbstractSocket::ConnectedState);
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(5000));
}

void tst_CameraSim::endsWhenControlPipeCloses()
{
    QProcess process;
    process.start(SimulatorProcess::program(), {"--cameras", "1"});
    QVERIFY(process.waitForReadyRead(10000));
    QVERIFY(process.readAllStandardOutput().startsWith("ready 1"));
    // Closing the pipe gives the simulator the end of its input, as happens when the program that
    // started it goes away. It has to end by itself, with exit code 0.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 0);
    // Its address is free again.
    SimulatorProcess next;
    QVERIFY(next.start({"--cameras", "1"}));
}

// Creates an application object without a GUI, so the tests need no display; QImage works without
// one. The moc include that follows is needed because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(tst_CameraSim)
#include "tst_camerasim.moc"
