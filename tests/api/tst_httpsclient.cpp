#include "api/TlsTrust.h"
#include "model/WebScheme.h"
#include "simulator/TlsIdentity.h"
#include "tests/api/ApiHarness.h"
#include "tests/api/ApiTexts.h"
#include "tests/common/CameraCategories.h"
#include "tests/common/TestNetwork.h"

#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString password = QStringLiteral("Wire-Secret-4711");

// Passes TCP connections from one loopback port to another and keeps every byte the
// client sent: what anyone on the path could read.
class TcpRelay : public QObject
{
public:
    bool listen(const QHostAddress &address, quint16 port, quint16 targetPort)
    {
        target = targetPort;
        connect(&server, &QTcpServer::newConnection, this, &TcpRelay::relay);
        return server.listen(address, port);
    }

    QByteArray sent; // client to camera, all connections in arrival order
    int connections = 0;

private:
    void relay()
    {
        while (QTcpSocket *client = server.nextPendingConnection()) {
            ++connections;
            auto *camera = new QTcpSocket(client);
            camera->connectToHost(server.serverAddress(), target);
            connect(client, &QTcpSocket::readyRead, camera, [this, client, camera] {
                const QByteArray bytes = client->readAll();
                sent += bytes;
                camera->write(bytes);
            });
            connect(camera, &QTcpSocket::readyRead, client,
                    [client, camera] { client->write(camera->readAll()); });
            connect(client, &QTcpSocket::disconnected, camera, &QTcpSocket::disconnectFromHost);
            connect(camera, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    }

    QTcpServer server;
    quint16 target = 0;
};

// A camera over TLS (a key of its own, made at start) that answers every request but
// the login with the same raw head: a redirect, or a body announced far too large.
class HostileTlsCamera : public QObject
{
public:
    bool listen(const QHostAddress &address, const QByteArray &head, QString *error)
    {
        const TlsIdentity identity = TlsIdentity::generate(QStringLiteral("hostile"), error);
        if (identity.isNull())
            return false;
        answerHead = head;
        server.setSslConfiguration(identity.serverConfiguration());
        connect(&server, &QSslServer::pendingConnectionAvailable, this, &HostileTlsCamera::accept);
        return server.listen(address, 443);
    }

    QStringList requests; // request lines, as they came

private:
    void accept()
    {
        while (auto *socket = static_cast<QSslSocket *>(server.nextPendingConnection())) {
            connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QSslSocket::readyRead, socket, [this, socket] { serve(socket); });
        }
    }

    void serve(QSslSocket *socket)
    {
        QByteArray &buffer = buffers[socket];
        buffer += socket->readAll();
        for (qsizetype end; (end = buffer.indexOf("\r\n\r\n")) >= 0;) {
            const QByteArray head = buffer.left(end);
            const qsizetype at = head.toLower().indexOf("content-length:");
            const qint64 length =
                at < 0 ? 0 : head.mid(at + 15).split('\r').value(0).trimmed().toLongLong();
            if (buffer.size() < end + 4 + length)
                return;
            buffer.remove(0, end + 4 + length);
            const QByteArray line = head.left(head.indexOf('\r'));
            requests << QString::fromLatin1(line);
            if (line.startsWith("POST /login "))
                socket->write("HTTP/1.1 200 OK\r\nSet-Cookie: session=s; Path=/\r\n"
                              "Content-Type: application/json\r\nContent-Length: 26\r\n\r\n"
                              "{\"msg\":\"Login successful\"}");
            else
                socket->write(answerHead + "\r\n");
        }
    }

    QSslServer server;
    QByteArray answerHead;
    QHash<QSslSocket *, QByteArray> buffers;
};

// The scheme is the tool's one setting; every test sets it and puts it back.
struct SchemeScope
{
    explicit SchemeScope(WebScheme::Scheme scheme) { WebScheme::set(scheme); }
    ~SchemeScope() { WebScheme::set(WebScheme::Http); }
};

} // namespace

class TestHttpsClient : public QObject
{
    Q_OBJECT

private slots:
    void init() { REQUIRE_PRIVATE_NETWORK(); }

    void httpsFillsEveryCategoryAndWrites();
    void passwordOnTheWire_data();
    void passwordOnTheWire();
    void changedKeyIsRefusedUntilTrusted();
    void httpOnlyCameraIsAnError_data();
    void httpOnlyCameraIsAnError();
    void hangingCameraMeetsTheDeadline();
    void hostileAnswersOverTls_data();
    void hostileAnswersOverTls();
    void trustingAKeyLeavesOtherCamerasAlone();
    void replacedPinIsNotServedByAnOpenConnection();
};

// The simulator's arguments for count cameras that all take password.
QStringList fleet(int count, const QStringList &more)
{
    QStringList args{"--cameras", QString::number(count), "--log-requests"};
    for (int i = 0; i < count; ++i)
        args << "--password" << QStringLiteral("%1:%2").arg(i).arg(password);
    return args + more;
}

void TestHttpsClient::httpsFillsEveryCategoryAndWrites()
{
    const SchemeScope https(WebScheme::Https);
    QTemporaryDir dir;
    CertificatePins pins(dir.filePath("pins.ini"));
    ApiHarness h(&pins);
    QVERIFY(h.startSim(fleet(3, {"--tls"})));
    h.wireLikeWindow();
    QList<QSharedPointer<CameraItem>> cams;
    for (int i = 0; i < 3; ++i)
        cams << h.addCamera(i);
    QCOMPARE(cams.at(0)->url("/login").toString(), QStringLiteral("https://127.0.0.2/login"));

    h.setCredentials("admin", password);
    for (const auto &cam : cams)
        h.login(cam);
    QTRY_VERIFY2_WITH_TIMEOUT(h.updates.size() == 33, qPrintable(texts(h.errors).join('\n')),
                              20000);
    QVERIFY(h.waitIdle());
    QVERIFY2(h.errors.isEmpty(), qPrintable(texts(h.errors).join('\n')));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(h.sim.requests(i, "/login").size(), 1);
        for (const auto &row : categoryRows(cams.at(i)))
            QVERIFY2(row->childCount() > 0, qPrintable(row->data(0).toString()));
        // The fleet shares one key: each camera pinned it on its first handshake.
        QCOMPARE(pins.pinned(cams.at(i)->serial()).size(), 32);
        QCOMPARE(pins.pinned(cams.at(i)->serial()), pins.pinned(cams.at(0)->serial()));
    }
    // The login and the eleven reads after it share one kept-alive connection.
    const int opened = h.api->tlsTrust()->handshakes();
    QCOMPARE(opened, 3);

    // A bulk write over the same scheme: one PATCH per camera, each answered.
    h.inWorker([&h, cams] {
        for (const auto &cam : cams)
            h.api->setSystemProperties(cam, {{"exposure", "20"}});
    });
    QTRY_COMPARE_WITH_TIMEOUT(h.successes.size(), 3, 10000);
    QVERIFY(h.waitIdle());
    QVERIFY2(h.errors.isEmpty(), qPrintable(texts(h.errors).join('\n')));
    for (int i = 0; i < 3; ++i) {
        const auto writes = h.sim.requests(i, "/system/exposure");
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes.at(0).method, QStringLiteral("PATCH"));
        QCOMPARE(writes.at(0).status, 200);
    }
    // The pins reach the settings file.
    pins.flush();
    QCOMPARE(CertificatePins(dir.filePath("pins.ini")).pinned(cams.at(2)->serial()),
             pins.pinned(cams.at(2)->serial()));
}

void TestHttpsClient::passwordOnTheWire_data()
{
    QTest::addColumn<bool>("secure");
    // Plain HTTP through the same relay shows that it would see the password.
    QTest::newRow("HTTP: in clear") << false;
    QTest::newRow("HTTPS: never in clear") << true;
}

void TestHttpsClient::passwordOnTheWire()
{
    QFETCH(bool, secure);
    const SchemeScope scheme(secure ? WebScheme::Https : WebScheme::Http);
    QTemporaryDir dir;
    CertificatePins pins(dir.filePath("pins.ini"));
    ApiHarness h(&pins);
    // The camera listens on 8000; the client reaches it through the relay on the
    // scheme's own port.
    QVERIFY(h.startSim(fleet(1, secure ? QStringList{"--tls", "--http-port", "8000"}
                                       : QStringList{"--http-port", "8000"})));
    TcpRelay relay;
    QVERIFY(relay.listen(SimulatorProcess::address(0), secure ? 443 : 80, 8000));
    h.wireLikeWindow();
    const auto cam = h.addCamera(0);
    h.setCredentials("admin", password);
    h.login(cam);
    QTRY_COMPARE_WITH_TIMEOUT(h.updates.size(), 11, 20000);
    QVERIFY(h.waitIdle());
    QVERIFY2(h.errors.isEmpty(), qPrintable(texts(h.errors).join('\n')));

    // The login really carried the password to the camera...
    const auto logins = h.sim.requests(0, "/login");
    QCOMPARE(logins.size(), 1);
    QVERIFY(logins.at(0).body.contains(password.toUtf8()));
    QVERIFY(relay.connections >= 1);
    QVERIFY(relay.sent.size() > 1000);
    // ...and over HTTPS nothing of the exchange can be read on the way.
    QCOMPARE(relay.sent.contains(password.toUtf8()), !secure);
    QCOMPARE(relay.sent.contains("POST /login"), !secure);
    QCOMPARE(relay.sent.contains("session="), !secure);
    if (secure)
        QCOMPARE(relay.sent.left(1), QByteArray("\x16")); // a TLS handshake record first
}

void TestHttpsClient::changedKeyIsRefusedUntilTrusted()
{
    const SchemeScope https(WebScheme::Https);
    QTemporaryDir dir;
    CertificatePins pins(dir.filePath("pins.ini"));
    ApiHarness h(&pins);
    QVERIFY(h.startSim(fleet(2, {"--tls"})));
    h.wireLikeWindow();
    const auto rotated = h.addCamera(0);
    const auto other = h.addCamera(1);
    h.setCredentials("admin", password);
    h.login(rotated);
    h.login(other);
    QTRY_COMPARE_WITH_TIMEOUT(h.updates.size(), 22, 20000);
    QVERIFY(h.waitIdle());
    const QByteArray first = pins.pinned(rotated->serial());
    QCOMPARE(first.size(), 32);

    QCOMPARE(h.sim.command("tls-rotate 0"), QStringLiteral("ok"));
    h.sim.clearRequests();
    ApiHarness::setLastLogin(rotated, {});
    ApiHarness::setLastLogin(other, {});
    h.login(rotated);
    h.login(other);
    QTRY_COMPARE_WITH_TIMEOUT(h.errors.size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(h.updates.size(), 33, 10000);
    QVERIFY(h.waitIdle());

    const QByteArray now = pins.offered(rotated->serial());
    QCOMPARE(now.size(), 32);
    QVERIFY(now != first);
    QCOMPARE(texts(h.errors),
             QStringList{cameraPrefix(rotated) + QStringLiteral("its certificate changed (was %0, "
                                                                "now %1)")
                                                     .arg(CertificatePins::fingerprintText(first),
                                                          CertificatePins::fingerprintText(now))});
    QCOMPARE(h.connectionErrors.size(), 1);
    // Nothing reached the rotated camera, its password least of all; the other
    // camera logged in again as usual.
    for (const auto &request : h.sim.requests())
        QCOMPARE(request.camera, 1);
    QCOMPARE(h.sim.requests(1, "/login").size(), 1);
    QCOMPARE(pins.pinned(rotated->serial()), first);

    // "Trust New Certificate": the key shown is pinned and the camera answers again.
    QVERIFY(pins.trustOffered(rotated->serial()));
    QCOMPARE(pins.pinned(rotated->serial()), now);
    h.login(rotated);
    QTRY_COMPARE_WITH_TIMEOUT(h.updates.size(), 44, 10000);
    QVERIFY(h.waitIdle());
    QCOMPARE(h.errors.size(), 1);
    QCOMPARE(h.sim.requests(0, "/login").size(), 1);
    QVERIFY(categoriesFilled(rotated));
}

void TestHttpsClient::httpOnlyCameraIsAnError_data()
{
    QTest::addColumn<bool>("plainOn443");
    QTest::newRow("plain HTTP on port 443") << true;
    QTest::newRow("plain HTTP on port 80 only") << false;
}

void TestHttpsClient::httpOnlyCameraIsAnError()
{
    QFETCH(bool, plainOn443);
    const SchemeScope https(WebScheme::Https);
    QTemporaryDir dir;
    CertificatePins pins(dir.filePath("pins.ini"));
    ApiHarness h(&pins);
    // On 443 the relay sits in front of the plain camera, and keeps what it was sent.
    QVERIFY(h.startSim(fleet(1, plainOn443 ? QStringList{"--http-port", "8000"} : QStringList{})));
    TcpRelay relay;
    if (plainOn443)
        QVERIFY(relay.listen(SimulatorProcess::address(0), 443, 8000));
    h.wireLikeWindow();
    const auto cam = h.addCamera(0);
    h.setCredentials("admin", password);
    h.login(cam);
    QTRY_COMPARE_WITH_TIMEOUT(h.errors.size(), 1, 10000);
    QVERIFY(h.waitIdle());
    QTest::qWait(200); // a second error would be here by now

    const QString text = texts(h.errors).at(0);
    QVERIFY2(text.startsWith(cameraPrefix(cam) + "it gives no HTTPS answer on port 443 ("),
             qPrintable(text));
    QVERIFY2(text.endsWith("); the tool does not fall back to HTTP"), qPrintable(text));
    QCOMPARE(h.errors.size(), 1);
    QCOMPARE(h.connectionErrors.size(), 1);
    QCOMPARE(h.logins.size(), 0);
    // Not one request over plain HTTP: the camera parsed none, the wire carried a
    // TLS greeting only.
    QCOMPARE(h.sim.requests().size(), 0);
    QCOMPARE(h.countRequests(cam->address(), "POST", "/login"), 0);
    if (plainOn443) {
        QCOMPARE(relay.sent.left(1), QByteArray("\x16"));
        QVERIFY(!relay.sent.contains("HTTP/1.1"));
        QVERIFY(!relay.sent.contains(password.toUtf8()));
    }
    QVERIFY(pins.pinned(cam->serial()).isEmpty());
}

void TestHttpsClient::hangingCameraMeetsTheDeadline()
{
    const SchemeScope https(WebScheme::Https);
    QTemporaryDir dir;
    CertificatePins pins(dir.filePath("pins.ini"));
    ApiHarness h(&pins);
    QVERIFY(h.startSim(fleet(1, {"--tls", "--fault", "0:hang"})));
    h.inWorker([&h] { h.api->setTransferTimeout(500); });
    const auto cam = h.addCamera(0);
    h.setCredentials("admin", password);
    h.login(cam);
    QTRY_COMPARE_WITH_TIMEOUT(h.errors.size(), 1, 10000);
    QVERIFY(h.waitIdle());
    QVERIFY2(texts(h.errors).at(0).startsWith(cameraPrefix(cam)),
             qPrintable(texts(h.errors).at(0)));
    QCOMPARE(h.connectionErrors.size(), 1);
    QCOMPARE(h.logins.size(), 0);
}

void TestHttpsClient::hostileAnswersOverTls_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("error");
    QTest::newRow("redirect to another address")
        << QByteArray("HTTP/1.1 307 Moved\r\nLocation: https://127.0.0.3/properties/system\r\n"
                      "Content-Length: 0\r\n")
        << "HTTP Error: 307 - Redirection to https://127.0.0.3/properties/system not followed";
    QTest::newRow("redirect to plain HTTP")
        << QByteArray("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.2/properties/system\r\n"
                      "Content-Length: 0\r\n")
        << "HTTP Error: 302 - Redirection to http://127.0.0.2/properties/system not followed";
    QTest::newRow("answer announced far over the cap")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                      "Content-Length: 524288000\r\n")
        << "The answer is larger than 64 MiB and was not read.";
}

void TestHttpsClient::hostileAnswersOverTls()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, error);
    const SchemeScope https(WebScheme::Https);
    HostileTlsCamera camera;
    QString problem;
    QVERIFY2(camera.listen(SimulatorProcess::address(0), head, &problem), qPrintable(problem));
    // Where a followed redirect would go, over either scheme.
    QTcpServer elsewhere, plain;
    QVERIFY(elsewhere.listen(QHostAddress("127.0.0.3"), 443));
    QVERIFY(plain.listen(SimulatorProcess::address(0), 80));
    QTemporaryDir dir;
    CertificatePins pins(dir.filePath("pins.ini"));
    ApiHarness h(&pins);
    const auto cam = h.addCamera(0);
    h.setCredentials("admin", password);
    h.inWorker([&h, cam] { h.api->sendGet(cam, "/properties/system"); });
    QTRY_COMPARE_WITH_TIMEOUT(h.errors.size(), 1, 20000);
    QVERIFY(h.waitIdle());
    QCOMPARE(texts(h.errors), QStringList{cameraPrefix(cam) + error});
    QCOMPARE(camera.requests,
             QStringList({"POST /login HTTP/1.1", "GET /properties/system HTTP/1.1"}));
    QVERIFY(!elsewhere.hasPendingConnections());
    QVERIFY(!plain.hasPendingConnections());
}

void TestHttpsClient::trustingAKeyLeavesOtherCamerasAlone()
{
    const SchemeScope https(WebScheme::Https);
    QTemporaryDir dir;
    CertificatePins pins(dir.filePath("pins.ini"));
    ApiHarness h(&pins);
    QVERIFY(h.startSim(fleet(2, {"--tls", "--fault", "1:delay=1500"})));
    const auto rotated = h.addCamera(0);
    const auto slow = h.addCamera(1);
    h.setCredentials("admin", password);
    h.login(rotated);
    QTRY_COMPARE_WITH_TIMEOUT(h.logins.size(), 1, 10000);
    QCOMPARE(h.sim.command("tls-rotate 0"), QStringLiteral("ok"));
    ApiHarness::setLastLogin(rotated, {});
    h.login(rotated);
    QTRY_COMPARE_WITH_TIMEOUT(h.errors.size(), 1, 10000);
    // The slow camera's login is on the wire, its answer a while away, when the new
    // key is trusted: it is answered as usual.
    h.login(slow);
    QTRY_COMPARE_WITH_TIMEOUT(h.api->tlsTrust()->handshakes(), 2, 5000);
    QVERIFY(pins.trustOffered(rotated->serial()));
    h.login(rotated);
    QTRY_COMPARE_WITH_TIMEOUT(h.logins.size(), 3, 10000);
    QVERIFY(h.waitIdle());
    QCOMPARE(h.errors.size(), 1);
    QCOMPARE(h.sim.requests(1, "/login").size(), 1);
}

void TestHttpsClient::replacedPinIsNotServedByAnOpenConnection()
{
    const SchemeScope https(WebScheme::Https);
    QTemporaryDir dir;
    CertificatePins pins(dir.filePath("pins.ini"));
    ApiHarness h(&pins);
    QVERIFY(h.startSim(fleet(1, {"--tls", "--fault", "0:delay=1000"})));
    const auto cam = h.addCamera(0);
    h.setCredentials("admin", password);
    h.login(cam);
    QTRY_COMPARE_WITH_TIMEOUT(h.logins.size(), 1, 10000);
    QVERIFY(h.waitIdle());
    const QByteArray genuine = pins.pinned(cam->serial());

    // Two reads: the first keeps its connection open for the second. While the first
    // is on the wire, another key is pinned (as a trusted chain or the user would).
    h.sim.clearRequests();
    h.inWorker([&h, cam] {
        h.api->sendGet(cam, "/properties/system");
        h.api->sendGet(cam, "/properties/anpr");
    });
    // The first read's handshake is done, its answer a second away.
    QTRY_COMPARE_WITH_TIMEOUT(h.api->tlsTrust()->handshakes(), 2, 5000);
    const QByteArray other = QByteArray(32, '\x5a');
    pins.pin(cam->serial(), other);
    QTRY_COMPARE_WITH_TIMEOUT(h.errors.size(), 1, 10000);
    QVERIFY(h.waitIdle());
    // The second read needed a connection of its own, and its handshake met the new pin.
    QCOMPARE(texts(h.errors),
             QStringList{cameraPrefix(cam) + TlsTrust::changedText(other, genuine)});
    QCOMPARE(h.sim.requests(0, "/properties/anpr").size(), 0);
    QCOMPARE(h.sim.requests(0, "/properties/system").size(), 1);
    QCOMPARE(h.api->tlsTrust()->handshakes(), 2);
}

QTEST_GUILESS_MAIN(TestHttpsClient)
#include "tst_httpsclient.moc"
