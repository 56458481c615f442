#include "tests/api/ApiHarness.h"
#include "tests/api/ApiTexts.h"
#include "tests/api/RawHttpServer.h"
#include "tests/common/TestNetwork.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

namespace {
// Sockets this process holds open.
int openSockets()
{
    int sockets = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System)) {
        if (fd.symLinkTarget().contains(QLatin1String("socket:")))
            ++sockets;
    }
    return sockets;
}
int lowestFreeDescriptor()
{
    int fd = 0;
    while (fcntl(fd, F_GETFD) != -1)
        ++fd;
    return fd;
}
} // namespace

// How the client paces its requests: a few per camera on the wire, the clock started
// there, a deadline for every answer, sessions kept per camera.
class TestRequestPacing : public QObject
{
    Q_OBJECT

private slots:
    void init() { REQUIRE_PRIVATE_NETWORK(); }
    void slowCameraFillsEveryCategory();
    void stalledAnswerEndsAtTheDeadline_data();
    void stalledAnswerEndsAtTheDeadline();
    void silentDownloadTimesOut();
    void cookieStaysWithItsCamera();
    void idleCamerasHoldNoConnection();
    void noDescriptorLeftIsAnError();
};

// Each answer takes 60 % of the time-out: with the reads queued in the client and the
// clock started on the wire, none of them runs out of time.
void TestRequestPacing::slowCameraFillsEveryCategory()
{
    ApiHarness h;
    h.wireLikeWindow();
    h.api->setTransferTimeout(1500);
    const auto cam = h.startWithCamera({"--cameras", "1", "--fault", "0:delay=900"});
    QVERIFY(cam);
    h.login(cam);
    QTRY_COMPARE_WITH_TIMEOUT(h.updates.size(), 11, 20000);
    QVERIFY(h.waitIdle());
    QVERIFY2(h.errors.isEmpty(), qPrintable(texts(h.errors).join('\n')));
    QVERIFY(categoriesFilled(cam));
}

void TestRequestPacing::stalledAnswerEndsAtTheDeadline_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("login sent one byte at a time") << "/login";
    QTest::newRow("category read sent one byte at a time") << "/live/status";
}

// Bytes keep coming, so only an overall deadline can end the request.
void TestRequestPacing::stalledAnswerEndsAtTheDeadline()
{
    QFETCH(QString, path);
    ApiHarness h;
    RawHttpServer raw;
    QVERIFY(raw.listenOn(SimulatorProcess::address(0)));
    RawHttpServer::Answer slow;
    slow.body = QByteArray(200, ' ') + "{}";
    slow.trickleMs = 100;
    raw.answer(path, slow);
    h.api->setTransferTimeout(1000);
    const auto cam = h.addCamera(0);
    h.setCredentials("admin", "admin");
    if (path != QLatin1String("/login"))
        ApiHarness::setLastLogin(cam, Clock::now());
    QElapsedTimer clock;
    clock.start();
    h.inWorker([&h, cam] { h.api->viewCameraStatus(cam); });
    QTRY_COMPARE_WITH_TIMEOUT(h.errors.size(), 1, 5000);
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(texts(h.errors),
             QStringList{cameraPrefix(cam) + "Time-out: no complete answer within 1 s"});
    QTRY_COMPARE(h.connectionErrors.size(), 1);
    QVERIFY(h.waitIdle());
}

// A download has no overall deadline (an archive may be large), but one that stops
// sending ends after the idle time-out, named as a time-out.
void TestRequestPacing::silentDownloadTimesOut()
{
    ApiHarness h;
    RawHttpServer raw;
    QVERIFY(raw.listenOn(SimulatorProcess::address(0)));
    RawHttpServer::Answer silent;
    silent.contentType = "application/zip";
    silent.body = "PK";
    silent.trickleMs = 60000;
    raw.answer("/export/results", silent);
    h.api->setTransferTimeout(1000);
    const auto cam = h.addCamera(0);
    h.setCredentials("admin", "admin");
    ApiHarness::setLastLogin(cam, Clock::now());
    QTemporaryDir dir;
    QElapsedTimer clock;
    clock.start();
    h.inWorker([&h, cam, &dir] { h.api->exportResults(cam, dir.path()); });
    QTRY_COMPARE_WITH_TIMEOUT(h.errors.size(), 1, 5000);
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(texts(h.errors), QStringList{cameraPrefix(cam) + "Time-out: no data for 1 s"});
    QVERIFY(h.waitIdle());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestRequestPacing::cookieStaysWithItsCamera()
{
    ApiHarness h;
    RawHttpServer first;
    RawHttpServer second;
    QVERIFY(first.listenOn(SimulatorProcess::address(0)));
    QVERIFY(second.listenOn(SimulatorProcess::address(1)));
    first.setSessionCookie("first");
    second.setSessionCookie("second");
    first.answer("/live/status", {200, "application/json", "{}", -1, 0});
    second.answer("/live/status", {200, "application/json", "{}", -1, 0});
    const auto cam0 = h.addCamera(0);
    const auto cam1 = h.addCamera(1);
    h.setCredentials("admin", "admin");

    h.inWorker([&h, cam0] { h.api->viewCameraStatus(cam0); });
    QTRY_COMPARE(h.updates.size(), 1);
    // The second camera looks logged in (another client did it): it gets no cookie.
    ApiHarness::setLastLogin(cam1, Clock::now());
    h.inWorker([&h, cam0, cam1] {
        h.api->viewCameraStatus(cam1);
        h.api->viewCameraStatus(cam0);
    });
    QTRY_COMPARE(h.updates.size(), 3);
    QVERIFY(h.waitIdle());
    QCOMPARE(first.cookiesSeen, (QList<QByteArray>{"", "session=first", "session=first"}));
    QCOMPARE(second.cookiesSeen, QList<QByteArray>{""});
}

// Once a camera has nothing outstanding its connections are closed, by either side.
void TestRequestPacing::idleCamerasHoldNoConnection()
{
    ApiHarness h;
    h.wireLikeWindow();
    QVERIFY(h.startSim({"--cameras", "20"}));
    QVERIFY(h.waitIdle());
    const int before = openSockets();
    QList<QSharedPointer<CameraItem>> cams;
    for (int i = 0; i < 20; ++i)
        cams << h.addCamera(i);
    h.setCredentials("admin", "admin");
    for (const auto &cam : std::as_const(cams))
        h.login(cam);
    QTRY_COMPARE_WITH_TIMEOUT(h.updates.size(), 20 * 11, 20000);
    QVERIFY(h.waitIdle());
    QVERIFY2(h.errors.isEmpty(), qPrintable(texts(h.errors).join('\n')));
    QTRY_COMPARE(openSockets(), before);
}

// With every descriptor taken, the connection cannot be opened: the camera gets an
// error text, as it would get one for a refused connection, and nothing waits forever.
void TestRequestPacing::noDescriptorLeftIsAnError()
{
    ApiHarness h;
    RawHttpServer raw;
    QVERIFY(raw.listenOn(SimulatorProcess::address(0)));
    raw.answer("/live/status", {200, "application/json", "{}", -1, 0});
    h.api->setTransferTimeout(2000);
    const auto cam = h.addCamera(0);
    h.setCredentials("admin", "admin");
    h.inWorker([&h, cam] { h.api->viewCameraStatus(cam); });
    QTRY_COMPARE(h.updates.size(), 1); // the client's threads and pipes exist now
    QVERIFY(h.waitIdle());

    struct rlimit saved
    {
    };
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit none = saved;
    // Descriptors are numbered lowest first: below the lowest free number, none is left.
    none.rlim_cur = rlim_t(lowestFreeDescriptor());
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &none), 0);
    h.inWorker([&h, cam] { h.api->viewCameraStatus(cam); });
    const bool reported = QTest::qWaitFor([&] { return !h.errors.isEmpty(); }, 8000);
    setrlimit(RLIMIT_NOFILE, &saved);
    QVERIFY(reported);
    QVERIFY2(h.errors.at(0).at(0).toString().startsWith(cameraPrefix(cam)),
             qPrintable(h.errors.at(0).at(0).toString()));
    QTRY_COMPARE(h.connectionErrors.size(), 1);
}

QTEST_GUILESS_MAIN(TestRequestPacing)
#include "tst_requestpacing.moc"
