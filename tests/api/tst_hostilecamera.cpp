#include "tests/api/ApiHarness.h"
#include "tests/api/ApiTexts.h"
#include "tests/api/LoopbackHttpServer.h"
#include "tests/common/TestNetwork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace std::chrono_literals;

namespace {

const QHostAddress cameraAddress(QStringLiteral("127.0.0.2"));
const QHostAddress otherAddress(QStringLiteral("127.0.0.3"));

// A camera that answers as told per path: redirects, endless or oversized bodies.
// Paths not told answer as a plain camera (logins with a session cookie, small
// JSON documents, a small archive). Records every request and connection.
class HostileServer : public LoopbackHttpServer
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray headers; // further header lines, each ending in CR LF
        QByteArray body;
        qint64 announced = -1; // Content-Length when larger than body: the rest never comes
        qint64 chunked = 0;    // > 0: a chunked body of this many bytes, < 0: endless
    };

    QStringList requests; // "METHOD PATH"

    void answer(const QString &path, const Answer &a) { answers.insert(path, a); }
    void answerProperly() { answers.clear(); }

protected:
    bool respond(QTcpSocket *socket, const Request &request) override
    {
        requests.append(QString::fromUtf8(request.method) + ' ' + request.path);
        send(socket, answers.value(request.path, plainAnswer(request.path)));
        return true;
    }

private:
    static Answer plainAnswer(const QString &path)
    {
        Answer a;
        if (path == QLatin1String("/login")) {
            a.headers = "Set-Cookie: session=hostile; Path=/\r\n";
            a.body = R"({"msg":"Login successful"})";
        } else if (path == QLatin1String("/export/results")) {
            a.body = "PK archive";
        } else {
            a.body = R"({"key": "value"})";
        }
        return a;
    }

    void send(QTcpSocket *socket, const Answer &a)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " Status\r\n";
        head += "Content-Type: application/json\r\n" + a.headers;
        if (a.chunked != 0)
            head += "Transfer-Encoding: chunked\r\n";
        else
            head +=
                "Content-Length: " + QByteArray::number(qMax(a.announced, qint64(a.body.size()))) +
                "\r\n";
        socket->write(head + "\r\n");
        if (a.chunked == 0) {
            socket->write(a.body);
            return;
        }
        // Chunks of 64 KiB, written as the socket drains.
        auto left = std::make_shared<qint64>(a.chunked);
        const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'x') + "\r\n";
        const auto pump = [socket, left, chunk] {
            while (socket->bytesToWrite() < 1024 * 1024 && *left != 0) {
                socket->write(chunk);
                if (*left > 0) {
                    *left = qMax<qint64>(0, *left - 0x10000);
                    if (*left == 0)
                        socket->write("0\r\n\r\n");
                }
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
    }

    QHash<QString, Answer> answers;
};

// Resident memory of this process in bytes (Linux).
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * 4096;
}

// Runs start, then waits until done() holds, sampling resident memory; returns the
// most it grew above its level before start, or -1 when done() did not hold in time.
template <typename Start, typename Done> qint64 measureUntil(Start start, Done done, int timeoutMs)
{
    // An earlier test's network threads may still be ending; memory they freed in
    // their own arenas counts as resident until it is handed back.
    QTest::qWait(300);
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    const qint64 before = residentBytes();
    start();
    qint64 most = before;
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return -1;
        QTest::qWait(5);
        most = qMax(most, residentBytes());
    }
    return most - before;
}

constexpr qint64 memoryBound = 200 * 1024 * 1024;

} // namespace

// Cameras that answer in ways no real camera should: the tool stays on the camera's
// own address, holds bounded memory, and recovers once the camera answers properly.
class TestHostileCamera : public QObject
{
    Q_OBJECT

private slots:
    void init() { REQUIRE_PRIVATE_NETWORK(); }
    void redirectsAreNotFollowed_data();
    void redirectsAreNotFollowed();
    void oversizedAnswersEndWithAnError_data();
    void oversizedAnswersEndWithAnError();
    void largeDownloadStillStreams();
    void correctedPasswordGetsItsOwnLogin();
};

void TestHostileCamera::redirectsAreNotFollowed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("location");

    QTest::newRow("307 on the login to another address")
        << "/login" << 307 << "http://127.0.0.3/login";
    QTest::newRow("303 on the login") << "/login" << 303 << "http://127.0.0.2/welcome";
    QTest::newRow("302 on a category read to another address")
        << "/properties/system" << 302 << "http://127.0.0.3/properties/system";
    QTest::newRow("302 on a download to another address")
        << "/export/results" << 302 << "http://127.0.0.3/export/results";
    QTest::newRow("308 on a category read to the same address")
        << "/live/status" << 308 << "http://127.0.0.2/elsewhere";
}

void TestHostileCamera::redirectsAreNotFollowed()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, location);

    HostileServer camera;
    HostileServer other;
    QVERIFY(camera.listenOn(cameraAddress));
    QVERIFY(other.listenOn(otherAddress));
    camera.answer(path, {status, "Location: " + location.toUtf8() + "\r\n", "moved", -1, 0});
    ApiHarness h;
    const auto cam = h.addCamera(0, "A123");
    h.setCredentials("admin", "admin");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto ask = [&] {
        if (path == QLatin1String("/login"))
            h.login(cam);
        else if (path == QLatin1String("/export/results"))
            h.inWorker([&h, cam, &dir] { h.api->exportResults(cam, dir.path()); });
        else
            h.inWorker([&h, cam, path] { h.api->sendGet(cam, path); });
    };

    ask();
    QTRY_COMPARE(h.errors.size(), 1);
    QVERIFY(h.waitIdle());
    QCOMPARE(h.errors.at(0).at(0).toString(),
             cameraPrefix(cam) + QStringLiteral("HTTP Error: %1 - Redirection to %2 not followed")
                                     .arg(QString::number(status), location));
    QCOMPARE(h.connectionErrors.size(), 1);
    QCOMPARE(other.connections, 0);
    QCOMPARE(
        camera.requests.filter("/welcome").size() + camera.requests.filter("/elsewhere").size(), 0);
    QCOMPARE(filesIn(dir.path()), QStringList());
    if (path == QLatin1String("/login"))
        QVERIFY(ApiHarness::lastLogin(cam) == std::chrono::system_clock::time_point{});

    // Once the camera answers properly, the same request goes through: a redirected
    // login left nothing behind that stops the next one.
    camera.answerProperly();
    const int loginsBefore = int(h.logins.size());
    ask();
    if (path == QLatin1String("/login")) {
        QTRY_COMPARE(int(h.logins.size()), loginsBefore + 1);
    } else if (path == QLatin1String("/export/results")) {
        QTRY_COMPARE(filesIn(dir.path()).size(), 1);
    } else {
        QTRY_VERIFY(camera.requests.count("GET " + path) == 2);
    }
    QVERIFY(h.waitIdle());
    QCOMPARE(h.errors.size(), 1);
    QVERIFY(ApiHarness::lastLogin(cam) != std::chrono::system_clock::time_point{});
    QCOMPARE(other.connections, 0);
}

void TestHostileCamera::oversizedAnswersEndWithAnError_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<qint64>("chunked");

    QTest::newRow("endless chunked category") << "/properties/system" << qint64(-1) << qint64(-1);
    QTest::newRow("endless chunked login") << "/login" << qint64(-1) << qint64(-1);
    QTest::newRow("endless chunked snapshot") << "/live/snapshot" << qint64(-1) << qint64(-1);
    QTest::newRow("announced larger than the limit")
        << "/properties/anpr" << qint64(500) * 1024 * 1024 << qint64(0);
    QTest::newRow("just over the limit")
        << "/properties/roi" << qint64(-1) << CameraAPI::maxAnswerBytes + 0x10000;
}

void TestHostileCamera::oversizedAnswersEndWithAnError()
{
    QFETCH(QString, path);
    QFETCH(qint64, announced);
    QFETCH(qint64, chunked);

    HostileServer camera;
    QVERIFY(camera.listenOn(cameraAddress));
    camera.answer(path, {200, "", "{", announced, chunked});
    ApiHarness h;
    // 64 MiB must meet the size limit, not the overall deadline of a read, however
    // busy the machine is.
    h.api->setTransferTimeout(120000);
    const auto cam = h.addCamera(0, "A123");
    h.setCredentials("admin", "admin");
    const auto ask = [&] {
        if (path == QLatin1String("/login"))
            h.login(cam);
        else
            h.inWorker([&h, cam, path] { h.api->sendGet(cam, path); });
    };

    // A snapshot's failure goes to the snapshot task that asked, not to the window.
    const bool snapshot = path == QLatin1String("/live/snapshot");
    QueuedSpy &failures = snapshot ? h.snapshotFailures : h.errors;
    const int textAt = snapshot ? 1 : 0;
    const qint64 grown = measureUntil(
        ask, [&] { return failures.size() >= 1; }, 30000);
    QVERIFY2(grown >= 0, "no error within 30 s");
    QVERIFY2(grown < memoryBound, qPrintable(QString::number(grown)));
    QVERIFY(h.waitIdle());
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.at(0).at(textAt).toString(),
             cameraPrefix(cam) + "The answer is larger than 64 MiB and was not read.");
    QCOMPARE(h.errors.size(), snapshot ? 0 : 1);
    QCOMPARE(h.connectionErrors.size(), 1);
    QVERIFY(h.images.isEmpty());

    camera.answerProperly();
    const int loginsBefore = int(h.logins.size());
    ask();
    if (path == QLatin1String("/login"))
        QTRY_COMPARE(int(h.logins.size()), loginsBefore + 1);
    else
        QTRY_COMPARE(camera.requests.count("GET " + path), 2);
    QVERIFY(h.waitIdle());
    QCOMPARE(failures.size(), 1);
}

void TestHostileCamera::largeDownloadStillStreams()
{
    HostileServer camera;
    QVERIFY(camera.listenOn(cameraAddress));
    const qint64 size = CameraAPI::maxAnswerBytes + 16 * 0x10000;
    camera.answer("/export/results", {200, "", "", -1, size});
    ApiHarness h;
    const auto cam = h.addCamera(0, "A123");
    h.setCredentials("admin", "admin");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    const qint64 grown = measureUntil(
        [&] { h.inWorker([&h, cam, &dir] { h.api->exportResults(cam, dir.path()); }); },
        [&] {
            const QStringList files = filesIn(dir.path());
            return files.size() == 1 && files.first().endsWith(".zip");
        },
        60000);
    QVERIFY2(grown >= 0, "no archive within 60 s");
    QVERIFY2(grown < memoryBound, qPrintable(QString::number(grown)));
    QVERIFY(h.waitIdle());
    QVERIFY2(h.errors.isEmpty(), qPrintable(texts(h.errors).join('\n')));
    QCOMPARE(QFileInfo(dir.filePath(filesIn(dir.path()).first())).size(), size);
}

// A password corrected while the login with the wrong one is still on its way is
// sent in a login of its own, and the camera is read with it.
void TestHostileCamera::correctedPasswordGetsItsOwnLogin()
{
    ApiHarness h;
    QVERIFY(h.startSim({"--cameras", "1", "--fault", "0:delay=1500"}));
    h.wireLikeWindow();
    const auto cam = h.addCamera(0, "A123");
    h.setCredentials("admin", "wrong");
    h.login(cam);
    // The wrong login is on its way (its answer held back) when the password is corrected.
    QTest::qWait(300);
    // What Set Credentials does: new credentials, then every camera refreshed.
    h.setCredentials("admin", "admin");
    h.login(cam);

    QTRY_VERIFY_WITH_TIMEOUT(categoriesFilled(cam), 20000);
    QVERIFY(h.waitIdle(20000));
    QCOMPARE(h.countRequests(cam->address(), "POST", "/login"), 2);
    QCOMPARE(h.logins.size(), 1);
    // The first login did fail, and says so.
    QCOMPARE(h.errors.size(), 1);
    QVERIFY(h.errors.at(0).at(0).toString().startsWith(cameraPrefix(cam) + "HTTP Error: 401"));
}

QTEST_GUILESS_MAIN(TestHostileCamera)
#include "tst_hostilecamera.moc"
