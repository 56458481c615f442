/*
 * Drives the camera API client against a simulator, or against a raw HTTP server where the reply
 * must be exact, and checks both the requests that went out and the signals that came back. A test
 * sets up an ApiHarness with cameras and credentials, starts API calls, and waits until the
 * recorded signals reach an expected count. It then calls waitIdle and looks again, so that a late
 * extra signal or request is noticed too. Much of the behaviour hangs on the camera's lastLogin
 * time, which the tests set by hand to stage a fresh, expired or foreign login without waiting for
 * one.
 */
#include "api/UploadBody.h"
#include "tests/api/ApiHarness.h"
#include "tests/api/ApiTexts.h"
#include "tests/api/RawHttpServer.h"
#include "tests/common/CameraCategories.h"
#include "tests/common/TestNetwork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Qt Test runs the private slots as tests, in the order declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row, so the two names must stay in
// step.
class TestCameraApi : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and again before each data row, so the network
    // condition is checked ahead of any server or simulator start.
    void init() { REQUIRE_PRIVATE_NETWORK(); }

    void setCredentialsFillsEveryCategory();
    void cameraFoundLaterIsFilled();
    void wrongPasswordGivesOneError();
    void plusInPasswordLogsIn();
    void loginValidityDecidesTraffic_data();
    void loginValidityDecidesTraffic();
    void errorTexts_data();
    void errorTexts();
    void requestIdsWrapAround();
    void nonJsonCategoryLeavesRows();
    void hostHeaderHasNoZone_data();
    void hostHeaderHasNoZone();
    void snapshotArrives_data();
    void snapshotArrives();
    void exportNames_data();
    void exportNames();
    void exportNeverOverwrites();
    void failedDownloadLeavesNoFile();
    void expiredLoginKeepsTheRequest();
    void rebootedCameraRecoversSilently();
    void lostSessionIsRecovered();
    void failedRecoveryIsReportedOnce();
    void accessListDownload_data();
    void accessListDownload();
    void writesReportSuccess_data();
    void writesReportSuccess();
    void uploadTakesTheLoginPath_data();
    void uploadTakesTheLoginPath();
};

// Without credentials the cameras must stay silent; once credentials are set and the logins run,
// the wiring from wireLikeWindow follows each login with eleven category reads.
void TestCameraApi::setCredentialsFillsEveryCategory()
{
    ApiHarness h;
    QVERIFY(h.startSim({"--cameras", "3"}));
    h.wireLikeWindow();
    QList<QSharedPointer<CameraItem>> cams;
    for (int i = 0; i < 3; ++i)
        cams << h.addCamera(i);
    // Idle has to come first: an empty log read too early would also pass while a request was
    // still on its way.
    QVERIFY(h.waitIdle());
    QCOMPARE(h.sim.logLines().size(), 0); // no credentials, no traffic

    h.setCredentials("admin", "admin");
    for (const auto &cam : cams)
        h.login(cam);
    // Three cameras with eleven categories each give 3 * 11 = 33 updates. The longer timeout
    // leaves room for that many replies.
    QTRY_COMPARE_WITH_TIMEOUT(h.updates.size(), 33, 10000);
    QVERIFY(h.waitIdle());
    QVERIFY2(h.errors.isEmpty(), qPrintable(texts(h.errors).join('\n')));
    for (const auto &cam : cams) {
        // Eleven reads per camera must still share a single login request.
        QCOMPARE(h.countRequests(cam->address(), "POST", "/login"), 1);
        for (const auto &row : categoryRows(cam))
            QVERIFY2(row->childCount() > 0, qPrintable(row->data(0).toString()));
    }
}

// Here the credentials are known before any camera exists, and the test never calls login itself:
// adding a camera must be enough to start its login and reads.
void TestCameraApi::cameraFoundLaterIsFilled()
{
    ApiHarness h;
    QVERIFY(h.startSim({"--cameras", "2"}));
    h.wireLikeWindow();
    h.setCredentials("admin", "admin");
    const auto first = h.addCamera(0);
    QTRY_COMPARE_WITH_TIMEOUT(h.updates.size(), 11, 10000);
    const auto later = h.addCamera(1);
    // The count is cumulative: 11 updates from the first camera plus 11 from the second. A
    // repeated read of the first camera would push it past 22 or leave the later one short of
    // rows.
    QTRY_COMPARE_WITH_TIMEOUT(h.updates.size(), 22, 10000);
    QVERIFY(h.waitIdle());
    QVERIFY(h.errors.isEmpty());
    QCOMPARE(h.logins.size(), 2);
    // The second login signal must carry the new camera; a repeated login of the first one would
    // give the same count of two.
    QCOMPARE(h.logins.at(1).at(0).value<QSharedPointer<CameraItem>>(), later);
    for (const auto &row : categoryRows(later))
        QVERIFY(row->childCount() > 0);
}

// A refused login must end in one error text and one connectionError, with no category read after
// it, although the window wiring is in place.
void TestCameraApi::wrongPasswordGivesOneError()
{
    ApiHarness h;
    QVERIFY(h.startSim({"--cameras", "1"}));
    h.wireLikeWindow();
    const auto cam = h.addCamera(0);
    h.setCredentials("admin", "wrong");
    h.login(cam);
    QTRY_COMPARE(h.errors.size(), 1);
    QVERIFY(h.waitIdle());
    // The wait above returns at the first error. Comparing again once the harness is idle catches
    // a second one that arrives later.
    QCOMPARE(h.errors.size(), 1);
    QCOMPARE(h.connectionErrors.size(), 1);
    const QString text = h.errors.at(0).at(0).toString();
    const QString head = cameraPrefix(cam) + "HTTP Error: 401 - ";
    QVERIFY2(text.startsWith(head), qPrintable(text));
    QVERIFY2(text.endsWith("\nInvalid username or password"), qPrintable(text));
    QCOMPARE(text.count('\n'), 1);
    // The text is the head, the HTTP phrase, a newline and the camera's message. Being longer than
    // head and message together proves that the phrase between them is not empty.
    QVERIFY(text.size() > head.size() + QStringLiteral("\nInvalid username or password").size());
    // A default time_point stands for no valid login, so the next request has to log in first.
    QCOMPARE(ApiHarness::lastLogin(cam), Clock::time_point{});
    QCOMPARE(h.updates.size(), 0);
}

// In form encoding "+" means a space, "&" and "=" separate fields and "%" starts an escape. The
// login therefore succeeds only if these characters and the space reach the simulator unchanged.
void TestCameraApi::plusInPasswordLogsIn()
{
    ApiHarness h;
    // The part before the first colon is the camera index; the rest, "a+b &c=%", is the password.
    QVERIFY(h.startSim({"--cameras", "1", "--password", "0:a+b &c=%"}));
    const auto cam = h.addCamera(0);
    h.setCredentials("admin", "a+b &c=%");
    h.login(cam);
    QTRY_COMPARE(h.logins.size(), 1);
    QVERIFY(h.errors.isEmpty());
}

void TestCameraApi::loginValidityDecidesTraffic_data()
{
    // An age of -1 is a marker for no login at all; the test turns it into a default time_point
    // instead of subtracting it from the clock.
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<bool>("loginSent");
    QTest::newRow("never logged in") << qint64(-1) << true;
    QTest::newRow("just logged in") << qint64(0) << false;
    // The validity is 30 minutes. This row stays 2 seconds below it, so that the time between
    // setting the age and the check inside the API does not tip it over; the next row is already 1
    // second past it.
    QTest::newRow("29:58 old") << qint64(30 * 60 * 1000 - 2000) << false;
    QTest::newRow("30:01 old") << qint64(30 * 60 * 1000 + 1000) << true;
}

// onLogin and a read behave alike: within the validity no login is sent; past it the
// login goes first and the read still follows it.
void TestCameraApi::loginValidityDecidesTraffic()
{
    QFETCH(qint64, ageMs);
    QFETCH(bool, loginSent);
    ApiHarness h;
    const auto cam = h.startWithCamera();
    QVERIFY(cam);
    h.login(cam); // a real session first, so that only the age of the login decides
    QTRY_COMPARE(h.logins.size(), 1);
    QVERIFY(h.waitIdle());
    // The real login above is already in the log, so later counts are taken relative to this one.
    const int loginsBefore = h.countRequests(cam->address(), "POST", "/login");
    QCOMPARE(loginsBefore, 1);
    if (ageMs < 0)
        ApiHarness::setLastLogin(cam, Clock::time_point{});
    else
        ApiHarness::setLastLogin(cam, Clock::now() - std::chrono::milliseconds(ageMs));

    h.inWorker([&h, cam] {
        h.api->onLogin(cam);
        h.api->viewSystemProperties(cam);
    });
    // The second login signal comes in all rows: onLogin announces success even when the login is
    // still valid and no request is sent. The request count below is what tells the cases apart.
    QTRY_COMPARE(h.logins.size(), 2);
    QTRY_COMPARE(h.updates.size(), 1);
    QVERIFY(h.waitIdle());
    // In the expired rows both onLogin and the read need a login, yet the difference must be 1,
    // not 2: the two calls share it.
    QCOMPARE(h.countRequests(cam->address(), "POST", "/login") - loginsBefore, loginSent ? 1 : 0);
    // Past the validity the read waits for the login instead of being dropped.
    QCOMPARE(h.countRequests(cam->address(), "GET", "/properties/system"), 1);
    QVERIFY2(h.errors.isEmpty(), qPrintable(texts(h.errors).join('\n')));
}

void TestCameraApi::errorTexts_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected"); // after "Camera S at A: "; * = the error string
    const auto row = [](const char *name, const char *fault, const char *path,
                        const QString &expected) {
        QTest::newRow(name) << QString(fault) << QString(path) << expected;
    };
    row("refused connection", "refuse", "/live/status", "*");
    row("camera that never answers", "hang", "/live/status", "*");
    // An HTTP answer shows its status and phrase, never the network layer's sentence
    // ("Error transferring <url> - server replied: ...").
    row("404 with msg", "", "/no/such/path", "HTTP Error: 404 - Not Found\nNot found");
    row("500 with msg", "http500", "/live/status",
        "HTTP Error: 500 - Internal Server Error\nInternal server error");
    // The test registers no answer for /html, so this row rests on what RawHttpServer replies to
    // that path by itself.
    row("404 with html body (raw)", "raw", "/html", "HTTP Error: 404 - Status");
    row("404 json without msg (raw)", "raw", "/nomsg", "HTTP Error: 404 - Status");
    // The reply has an empty phrase, so the expected text falls back to the standard phrase for
    // status 500, with the msg from the body on the second line.
    row("500 without a phrase (raw)", "raw", "/nophrase",
        "HTTP Error: 500 - Internal Server Error\ndisk full");
    // The server sends "Busy", a tab and 200 times "x". The tab becomes a space and the phrase is
    // cut to 80 characters: 5 for "Busy " and 75 of the "x".
    row("phrase with controls, cut short (raw)", "raw", "/oddphrase",
        "HTTP Error: 503 - Busy " + QString(75, 'x') + "\nlater");
}

// Sends one GET that must fail and compares the whole error text, camera prefix included, with the
// row's expectation.
void TestCameraApi::errorTexts()
{
    QFETCH(QString, fault);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    ApiHarness h;
    RawHttpServer raw;
    QSharedPointer<CameraItem> cam;
    if (fault == "raw") {
        // The raw server takes the address that camera 0 will use, so the simulator is not started
        // in this branch.
        QVERIFY(raw.listenOn(SimulatorProcess::address(0)));
        raw.answer("/nomsg", {404, "application/json", R"({"error":"gone"})", -1});
        raw.answer("/nophrase", {500, "application/json", R"({"msg":"disk full"})", -1, 0, ""});
        raw.answer("/oddphrase", {503, "application/json", R"({"msg":"later"})", -1, 0,
                                  "Busy\t" + QByteArray(200, 'x')});
        cam = h.addCamera(0);
    } else {
        QStringList args{"--cameras", "1"};
        if (!fault.isEmpty())
            args << "--fault"
                 << "0:" + fault;
        QVERIFY(h.startSim(args));
        cam = h.addCamera(0);
    }
    // One second ends the request to the camera that never answers well before QTRY_COMPARE gives
    // up, which by default is after five seconds.
    h.api->setTransferTimeout(1000);
    h.setCredentials("admin", "admin");
    // Pretend a login so that the request itself goes out (the 401 recovery is not
    // under test here).
    ApiHarness::setLastLogin(cam, Clock::now());
    h.inWorker([&h, cam, path] { h.api->sendGet(cam, path); });
    // Waits for connectionError because it is the later of the two signals; once it is there, the
    // error text has been recorded as well.
    QTRY_COMPARE(h.connectionErrors.size(), 1);
    QVERIFY(h.waitIdle());
    QCOMPARE(h.errors.size(), 1);
    QCOMPARE(h.connectionErrors.size(), 1);

    const QString text = h.errors.at(0).at(0).toString();
    QVERIFY2(text.startsWith(cameraPrefix(cam)), qPrintable(text));
    // Escaping comes first so that dots, brackets and the like in the address and text match
    // literally. It turns the "*" placeholder into "\*", which the next line replaces with "one or
    // more characters other than a newline". A "*" meant literally in an expected text would
    // become a wildcard too.
    QString pattern = QRegularExpression::escape(cameraPrefix(cam) + expected);
    pattern.replace("\\*", "[^\\n]+");
    QVERIFY2(QRegularExpression("^" + pattern + "$").match(text).hasMatch(), qPrintable(text));
    // The error text comes before connectionError.
    QCOMPARE(h.events, QStringList({"error", "connectionError"}));
    QCOMPARE(h.updates.size(), 0);
}

// The id is an unsigned 32-bit counter, so after 4294967295 comes 0. Both the request with the
// highest id and the one with id 0 must still have their replies matched, which shows that 0
// cannot be used to mean "no request".
void TestCameraApi::requestIdsWrapAround()
{
    ApiHarness h;
    const auto cam = h.startWithCamera();
    QVERIFY(cam);
    h.api->setNextRequestId(0xFFFFFFFFu);
    h.login(cam); // id 4294967295
    QTRY_COMPARE(h.logins.size(), 1);
    QCOMPARE(h.api->peekNextRequestId(), 0u);
    h.inWorker([&h, cam] { h.api->viewApps(cam); }); // id 0
    QTRY_COMPARE(h.updates.size(), 1);
    QCOMPARE(h.api->peekNextRequestId(), 1u);
    QVERIFY(h.errors.isEmpty());
}

// A category reply that is not JSON is dropped quietly: no update, no error, and the rows from the
// last good reply stay.
void TestCameraApi::nonJsonCategoryLeavesRows()
{
    ApiHarness h;
    h.wireLikeWindow();
    const auto cam = h.startWithCamera();
    QVERIFY(cam);
    h.login(cam);
    QTRY_COMPARE_WITH_TIMEOUT(h.updates.size(), 11, 10000);
    QVERIFY(h.waitIdle());
    const auto system = cam->systemRow();
    const QStringList before = childTexts(system);
    QVERIFY(!before.isEmpty());
    // Kept to compare the item itself later. Rows rebuilt with the same content would have equal
    // texts and slip past the text comparison.
    const auto firstChild = system->child(0);

    QCOMPARE(h.sim.command("fault 0 nonjson"), QStringLiteral("ok"));
    h.inWorker([&h, cam] { h.api->viewSystemProperties(cam); });
    QVERIFY(h.waitIdle());
    // One read came from the login and one from the call above. This shows that the request really
    // went out, so the unchanged update count is not simply due to nothing being sent.
    QCOMPARE(h.countRequests(cam->address(), "GET", "/properties/system"), 2);
    QCOMPARE(h.updates.size(), 11);
    QVERIFY(h.errors.isEmpty());
    QCOMPARE(system->child(0), firstChild); // the rows were not rebuilt
    QCOMPARE(childTexts(system), before);
}

void TestCameraApi::hostHeaderHasNoZone_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("host");
    QTest::newRow("IPv4") << "127.0.0.2" << QByteArray("127.0.0.2");
    QTest::newRow("IPv6 without a zone") << "::1" << QByteArray("[::1]");
    // The zone is needed locally to pick the interface, but it has no meaning to the other side,
    // so the header must carry the bracketed address alone.
    QTest::newRow("link-local with its zone") << "fe80::1%lo" << QByteArray("[fe80::1]");
}

void TestCameraApi::hostHeaderHasNoZone()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, host);
    if (address.startsWith("fe80")) {
        // Loopback has no link-local address of its own; this namespace's may get one.
        QProcess ip;
        // With nodad the kernel skips duplicate address detection, so the address can be listened
        // on at once instead of staying tentative for a while.
        ip.start("ip", {"-6", "addr", "add", "fe80::1/64", "dev", "lo", "nodad"});
        QVERIFY(ip.waitForFinished(5000));
    }
    RawHttpServer raw;
    QVERIFY(raw.listenOn(QHostAddress(address)));
    raw.answer("/live/snapshot", {200, "image/jpeg", QByteArray("x"), -1});
    ApiHarness h;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    h.model.addCamera(QHostAddress(address), {{QStringLiteral("S/N"), QStringLiteral("Z1")}},
                      local);
    // The model was just given this camera, and the test takes it back as the last one in the
    // list.
    const auto cam = allCameras(h.model.root().data()).constLast();
    h.setCredentials("admin", "admin");
    h.inWorker([&h, cam] { h.api->fetchLiveSnapshot(cam); });
    QTRY_COMPARE(h.images.size(), 1);
    // Without this check the loop below would pass on an empty list, having compared nothing.
    QVERIFY(!raw.hostsSeen.isEmpty());
    for (const QByteArray &seen : std::as_const(raw.hostsSeen))
        QCOMPARE(seen, host);
}

// An empty body is a valid reply as well: it must arrive as an image with no bytes, not as an
// error or a null pointer.
void TestCameraApi::snapshotArrives_data()
{
    QTest::addColumn<bool>("fromSimulator");
    QTest::newRow("image from the simulator") << true;
    QTest::newRow("empty body (raw)") << false;
}

void TestCameraApi::snapshotArrives()
{
    QFETCH(bool, fromSimulator);
    ApiHarness h;
    RawHttpServer raw;
    if (fromSimulator) {
        QVERIFY(h.startSim({"--cameras", "1"}));
    } else {
        QVERIFY(raw.listenOn(SimulatorProcess::address(0)));
        raw.answer("/live/snapshot", {200, "image/jpeg", QByteArray(), -1});
    }
    const auto cam = h.addCamera(0);
    h.setCredentials("admin", "admin");
    h.inWorker([&h, cam] { h.api->fetchLiveSnapshot(cam); });
    QTRY_COMPARE(h.images.size(), 1);
    QCOMPARE(h.images.at(0).at(0).value<QSharedPointer<CameraItem>>(), cam);
    const auto image = h.images.at(0).at(1).value<QSharedPointer<QByteArray>>();
    // Checks the pointer before the branches below dereference it; an empty image is still a
    // non-null one.
    QVERIFY(image);
    if (fromSimulator) {
        // FF D8 opens a JPEG and 89 "PNG" a PNG. The hex escape in the second literal ends at "P"
        // because that is not a hex digit.
        QVERIFY(image->startsWith("\xFF\xD8") || image->startsWith("\x89PNG"));
    } else {
        QVERIFY(image->isEmpty());
    }
    QVERIFY(h.errors.isEmpty());
}

void TestCameraApi::exportNames_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("nameSerial"); // the serial as it appears in the file name
    const auto row = [](const char *name, const char *serial, const char *nameSerial) {
        QTest::newRow(name) << QString(serial) << QString(nameSerial);
    };
    row("plain serial", "A123", "A123");
    // The six characters "../../" come out as four underscores, so the replacement is not one
    // underscore per character.
    row("climbing out of the directory", "../../x", "____x");
    row("characters file systems refuse", "a\\b:c*d?\"<>|", "a_b_c_d_____");
    // A serial holding %1 or %2 must come through as it is; filling a name template with chained
    // QString::arg calls could replace these markers.
    row("placeholder text", "%1%2", "%1%2");
    // 255 bytes at most: "Camera_", "_", the stamp and ".zip" take 35 of them.
    QTest::newRow("serial too long for a file name")
        << QString(400, QLatin1Char('S')) << QString(220, QLatin1Char('S'));
    // The limit counts UTF-8 bytes, not characters. 255 - 35 leaves 220 bytes, and at two bytes
    // each that is 110 characters.
    QTest::newRow("two-byte serial too long for a file name")
        << QString(300, QChar(0xdc)) << QString(110, QChar(0xdc));
    // U+202E reverses how the following text is displayed, so this name could look as if it ended
    // in another extension. It becomes an underscore.
    QTest::newRow("bidirectional override") << QString("A123") + QChar(0x202e) + "piz.exe"
                                            << "A123_piz.exe";
}

void TestCameraApi::exportNames()
{
    QFETCH(QString, serial);
    QFETCH(QString, nameSerial);
    ApiHarness h;
    const auto cam = h.startWithCamera({"--cameras", "1"}, serial);
    QVERIFY(cam);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    // The target lies two levels below the temporary directory, so that a file name climbing one
    // or two levels would land where the last two checks look.
    const QString dir = base.filePath("exports/inner");
    QVERIFY(QDir().mkpath(dir));
    h.inWorker([&h, cam, dir] { h.api->exportResults(cam, dir); });
    // A successful export emits no signal the test could wait for, so the request log shows that
    // it started; waitIdle then covers the rest of the download.
    QTRY_VERIFY(h.countRequests(cam->address(), "GET", "/export/results") == 1);
    QVERIFY(h.waitIdle());
    QVERIFY2(h.errors.isEmpty(), qPrintable(texts(h.errors).join('\n')));
    QVERIFY(h.successes.isEmpty()); // a successful export shows nothing

    const QStringList files = filesIn(dir);
    QCOMPARE(files.size(), 1);
    // The serial is escaped because it is data, not a pattern. The stamp uses dashes in the time
    // as well, with a dot before the three millisecond digits.
    const QRegularExpression name("^Camera_" + QRegularExpression::escape(nameSerial) +
                                  "_\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d\\.\\d{3}\\.zip$");
    QVERIFY2(name.match(files.at(0)).hasMatch(), qPrintable(files.at(0)));
    QFile archive(QDir(dir).filePath(files.at(0)));
    QVERIFY(archive.open(QIODevice::ReadOnly));
    // A zip archive starts with the letters "PK", so this tells a stored archive from an empty
    // file or an error page.
    QVERIFY(archive.read(2) == "PK");
    // Nothing landed anywhere else below the temporary directory.
    QCOMPARE(filesIn(base.filePath("exports")).size(), 0);
    QCOMPARE(filesIn(base.path()).size(), 0);
}

// The name carries milliseconds; with a file for every millisecond of the next
// seconds, the computed name is taken whenever the replies arrive. Two cameras
// with the same serial both keep their archive, and nothing is overwritten.
void TestCameraApi::exportNeverOverwrites()
{
    ApiHarness h;
    QVERIFY(h.startSim({"--cameras", "2", "--serial", "0:A123", "--serial", "1:A123"}));
    const QList<QSharedPointer<CameraItem>> cams{h.addCamera(0, "A123"), h.addCamera(1, "A123")};
    h.setCredentials("admin", "admin");
    for (const auto &cam : cams)
        ApiHarness::setLastLogin(cam, Clock::now()); // the exports go out at once
    QTemporaryDir dir;
    // Must be taken before the files are created: the names cover this moment and the 3999
    // milliseconds after it, and creating them uses up part of that span.
    const QDateTime start = QDateTime::currentDateTime();
    const int window = 4000;
    for (int ms = 0; ms < window; ++ms) {
        const QString stamp = start.addMSecs(ms).toString("yyyy-MM-ddThh-mm-ss.zzz");
        QFile f(dir.filePath("Camera_A123_" + stamp + ".zip"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    for (const auto &cam : cams)
        h.inWorker([&h, cam, &dir] { h.api->exportResults(cam, dir.path()); });
    // 4000 prepared files plus one archive per camera make 4002. Overwriting a prepared file would
    // leave the count lower.
    QTRY_COMPARE(filesIn(dir.path()).size(), window + 2);
    // Guards the premise of the test. Had the exports finished after the prepared span, their
    // computed names could have been free and no clash would have been tested.
    QVERIFY(start.msecsTo(QDateTime::currentDateTime()) < window);
    QVERIFY(h.waitIdle());
    QVERIFY2(h.errors.isEmpty(), qPrintable(texts(h.errors).join('\n')));

    // When the name is taken, a dash and a number go between the milliseconds and ".zip". The
    // prepared files lack that part, which is how the loop sorts archives from untouched files.
    const QRegularExpression taken(
        "^Camera_A123_\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d\\.\\d{3}-\\d+\\.zip$");
    int archives = 0;
    for (const QString &file : filesIn(dir.path())) {
        QFile f(dir.filePath(file));
        QVERIFY(f.open(QIODevice::ReadOnly));
        if (taken.match(file).hasMatch()) {
            QCOMPARE(f.read(2), QByteArray("PK"));
            ++archives;
        } else {
            QCOMPARE(f.readAll(), QByteArray("keep"));
        }
    }
    QCOMPARE(archives, 2);
}

// The reply starts with status 200 and real data but does not complete, so the partly received
// archive must not stay in the directory.
void TestCameraApi::failedDownloadLeavesNoFile()
{
    ApiHarness h;
    RawHttpServer raw;
    QVERIFY(raw.listenOn(SimulatorProcess::address(0)));
    raw.answer("/export/results",
               {200, "application/zip", QByteArray(200000, 'z'), 10 * 1000 * 1000});
    const auto cam = h.addCamera(0, "A123");
    h.setCredentials("admin", "admin");
    QTemporaryDir dir;
    h.inWorker([&h, cam, &dir] { h.api->exportResults(cam, dir.path()); });
    QTRY_COMPARE(h.connectionErrors.size(), 1);
    QVERIFY(h.waitIdle());
    QCOMPARE(h.errors.size(), 1);
    QVERIFY(h.errors.at(0).at(0).toString().startsWith(cameraPrefix(cam)));
    QCOMPARE(filesIn(dir.path()), QStringList());
}

// A download whose login expired is not lost: the login goes first, then the download
// with its directory.
void TestCameraApi::expiredLoginKeepsTheRequest()
{
    ApiHarness h;
    const auto cam = h.startWithCamera({"--cameras", "1"}, "A123");
    QVERIFY(cam);
    // One minute past the 30 minute validity, so both calls below are held back until a new login
    // is done.
    ApiHarness::setLastLogin(cam, Clock::now() - 31min);
    QTemporaryDir dir;
    h.inWorker([&h, cam, &dir] {
        h.api->exportResults(cam, dir.path());
        h.api->viewDigitalIO(cam);
    });
    QTRY_COMPARE(h.updates.size(), 1);
    QVERIFY(h.waitIdle());
    // Both held requests are served by the same login, and each is then sent once.
    QCOMPARE(h.countRequests(cam->address(), "POST", "/login"), 1);
    QCOMPARE(h.countRequests(cam->address(), "GET", "/export/results"), 1);
    QCOMPARE(filesIn(dir.path()).size(), 1);
    QVERIFY(h.errors.isEmpty());
    QCOMPARE(h.logins.size(), 0); // the login only served the parked requests
}

void TestCameraApi::rebootedCameraRecoversSilently()
{
    ApiHarness h;
    h.wireLikeWindow();
    const auto cam = h.startWithCamera({"--cameras", "1", "--reboot-time", "800"});
    QVERIFY(cam);
    h.login(cam);
    QTRY_COMPARE_WITH_TIMEOUT(h.updates.size(), 11, 10000);
    QVERIFY(h.waitIdle());

    QCOMPARE(h.sim.command("reboot 0"), QStringLiteral("ok"));
    QTest::qWait(1500); // past the 800 ms reboot: the camera answers again, without the session
    h.login(cam);       // the refresh: the login still looks valid, the session is gone
    // The update count goes from 11 to 22: all eleven reads of the refresh succeed after the
    // camera has refused its old session, and no error is shown on the way.
    QTRY_COMPARE_WITH_TIMEOUT(h.updates.size(), 22, 10000);
    QVERIFY(h.waitIdle());
    QVERIFY2(h.errors.isEmpty(), qPrintable(texts(h.errors).join('\n')));
    const int logins = h.countRequests(cam->address(), "POST", "/login");
    // The first login and one recovery make two; the range leaves room for one further recovery
    // login.
    QVERIFY2(logins >= 2 && logins <= 3, qPrintable(QString::number(logins)));
}

// The other client logged in (lastLogin is shared), so this client's jar has no cookie.
void TestCameraApi::lostSessionIsRecovered()
{
    ApiHarness h;
    h.wireLikeWindow();
    const auto cam = h.startWithCamera();
    QVERIFY(cam);
    ApiHarness::setLastLogin(cam, Clock::now());
    // The login looks fresh, so no login request is sent here. The reads go out at once without a
    // cookie, and it is their refusal that starts the recovery.
    h.login(cam);
    QTRY_COMPARE_WITH_TIMEOUT(h.updates.size(), 11, 10000);
    QVERIFY(h.waitIdle());
    QVERIFY2(h.errors.isEmpty(), qPrintable(texts(h.errors).join('\n')));
    QVERIFY(h.connectionErrors.isEmpty());
    // Eleven reads met "Not logged in"; they share one new login.
    QCOMPARE(h.countRequests(cam->address(), "POST", "/login"), 1);
    QVERIFY(ApiHarness::lastLogin(cam) != Clock::time_point{});
}

// Two requests are refused for lack of a session and wait for the same recovery login. When that
// is refused too, the user sees one error, not one per waiting request.
void TestCameraApi::failedRecoveryIsReportedOnce()
{
    ApiHarness h;
    // Every answer is slowed down, so that both refused requests are back while the
    // one recovery login is still under way, however busy the machine is.
    const auto cam = h.startWithCamera(
        {"--cameras", "1", "--fault", "0:reject-login", "--fault", "0:delay=300"});
    QVERIFY(cam);
    ApiHarness::setLastLogin(cam, Clock::now());
    h.inWorker([&h, cam] {
        h.api->viewApps(cam);
        h.api->viewSystemProperties(cam);
    });
    QTRY_COMPARE(h.errors.size(), 1);
    QVERIFY(h.waitIdle());
    QCOMPARE(h.errors.size(), 1);
    QCOMPARE(h.connectionErrors.size(), 1);
    QVERIFY(h.errors.at(0).at(0).toString().endsWith("\nInvalid username or password"));
    QCOMPARE(h.countRequests(cam->address(), "POST", "/login"), 1);
    // The failed recovery clears the login time that the test had set, so the camera no longer
    // passes as logged in.
    QCOMPARE(ApiHarness::lastLogin(cam), Clock::time_point{});
}

void TestCameraApi::accessListDownload_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("exists");
    QTest::newRow("white list") << "white" << true;
    QTest::newRow("unknown list") << "nosuch" << false;
}

// A list that exists is saved under the usual camera name with the list name at the end, and
// success is reported. An unknown list gives a 404 error and no file.
void TestCameraApi::accessListDownload()
{
    QFETCH(QString, list);
    QFETCH(bool, exists);
    ApiHarness h;
    const auto cam = h.startWithCamera({"--cameras", "1"}, "A123");
    QVERIFY(cam);
    QTemporaryDir dir;
    h.inWorker([&h, cam, list, &dir] { h.api->downloadAccessList(cam, list, dir.path()); });
    // The sum ends the wait on either outcome, so a wrong one fails in the checks below rather
    // than by timeout.
    QTRY_COMPARE(h.successes.size() + h.errors.size(), 1);
    QVERIFY(h.waitIdle());
    const QStringList files = filesIn(dir.path());
    if (!exists) {
        QVERIFY(h.errors.at(0).at(0).toString().startsWith(cameraPrefix(cam) + "HTTP Error: 404"));
        QCOMPARE(files, QStringList());
        return;
    }
    QVERIFY2(h.errors.isEmpty(), qPrintable(texts(h.errors).join('\n')));
    QCOMPARE(texts(h.successes),
             QStringList{cameraPrefix(cam) + "Download of access list successful"});
    QCOMPARE(files.size(), 1);
    const QRegularExpression name(
        "^Camera_A123_\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d\\.\\d{3}_" + list + "$");
    QVERIFY2(name.match(files.at(0)).hasMatch(), qPrintable(files.at(0)));
    QVERIFY(QFileInfo(QDir(dir.path()).filePath(files.at(0))).size() > 0);
}

void TestCameraApi::writesReportSuccess_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("expected"); // success texts after "Camera S at A: "
    // Two keys lead to two requests and two success texts. The texts are compared letter for
    // letter with the emitted ones.
    QTest::newRow("system properties, one request per key")
        << "system"
        << QStringList{"Changed sytem property 'exposure'", "Changed sytem property 'location'"};
    QTest::newRow("ANPR property") << "anpr" << QStringList{"Changed ANPR property 'country'"};
    QTest::newRow("default classifier")
        << "classifier" << QStringList{"Classifier 'eu-night' is now the default"};
    QTest::newRow("reinit") << "reinit" << QStringList{"Reinitialisation completed."};
    QTest::newRow("reset") << "reset" << QStringList{"Reset started"};
    QTest::newRow("reboot") << "reboot" << QStringList{"Reboot started"};
}

// Runs the row's write operation and expects its success texts and no error. System properties are
// also read back, since a success text does not prove that the value arrived intact.
void TestCameraApi::writesReportSuccess()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, expected);
    ApiHarness h;
    const auto cam = h.startWithCamera();
    QVERIFY(cam);
    const QString location = "Gate 1+2 & 50% more";
    h.inWorker([&h, cam, operation, location] {
        if (operation == "system")
            h.api->setSystemProperties(cam, {{"location", location}, {"exposure", "20"}});
        else if (operation == "anpr")
            h.api->setANPRProperties(cam, {{"country", "FR"}});
        else if (operation == "classifier")
            h.api->defaultToClassifier(cam, "eu-night");
        else if (operation == "reinit")
            h.api->reinit(cam);
        else if (operation == "reset")
            h.api->reset(cam);
        else
            h.api->reboot(cam);
    });
    QTRY_COMPARE(h.successes.size(), expected.size());
    QVERIFY(h.waitIdle());
    QVERIFY2(h.errors.isEmpty(), qPrintable(texts(h.errors).join('\n')));
    QStringList wanted;
    for (const QString &text : expected)
        wanted << cameraPrefix(cam) + text;
    QStringList got = texts(h.successes);
    got.sort(); // the replies of two requests may finish in either order
    wanted.sort();
    QCOMPARE(got, wanted);

    if (operation == "system") {
        // The value arrived exactly as given ("+", "&" and "%" included).
        h.inWorker([&h, cam] { h.api->viewSystemProperties(cam); });
        QTRY_COMPARE(h.updates.size(), 1);
        QVERIFY(h.waitIdle());
        // Stays empty if no row is called "location", so a missing row fails the comparison as
        // well. Column 0 holds the property name and column 1 its value.
        QString shown;
        for (int i = 0; i < cam->systemRow()->childCount(); ++i)
            if (cam->systemRow()->child(i)->data(0).toString() == "location")
                shown = cam->systemRow()->child(i)->data(1).toString();
        QCOMPARE(shown, location);
    }
}

void TestCameraApi::uploadTakesTheLoginPath_data()
{
    QTest::addColumn<bool>("expired"); // else another client's login: no session cookie here
    QTest::addColumn<bool>("rebuildable");
    QTest::addColumn<int>("puts");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("expired login: sent after a fresh login") << true << true << 1 << true;
    // The first PUT is refused for lack of a session; after the login the body is built anew from
    // the file and sent again, which makes two PUTs.
    QTest::newRow("401: rebuilt and resent once") << false << true << 2 << true;
    // A multipart body that was built beforehand is used up by the first PUT. It cannot be resent,
    // so the 401 is reported at once and no login is attempted.
    QTest::newRow("401 on a body made once: reported") << false << false << 1 << false;
}

void TestCameraApi::uploadTakesTheLoginPath()
{
    QFETCH(bool, expired);
    QFETCH(bool, rebuildable);
    QFETCH(int, puts);
    QFETCH(bool, succeeds);
    ApiHarness h;
    const auto cam = h.startWithCamera();
    QVERIFY(cam);
    QTemporaryDir dir;
    const QString listFile = dir.filePath("visitors.txt");
    QFile file(listFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("UP 1\nUP 2\n");
    // Closing flushes the buffered lines to disk, so that the upload, which opens the file by its
    // path, finds them.
    file.close();
    ApiHarness::setLastLogin(cam, expired ? Clock::now() - 31min : Clock::now());

    const QByteArray disposition = "form-data; name=\"list\"; filename=\"list\"";
    h.inWorker([&h, cam, listFile, disposition, rebuildable] {
        const QString path = "/access/visitors/file";
        UploadBody body;
        body.addFile(disposition, listFile);
        // An UploadBody describes the parts and can be built again for a resend; the result of
        // build is a finished body for one sending.
        if (rebuildable)
            h.api->putMultipart(cam, path, body);
        else
            h.api->putMultipart(cam, path, body.build(nullptr));
    });
    QTRY_COMPARE(h.successes.size() + h.errors.size(), 1);
    QVERIFY(h.waitIdle());
    QCOMPARE(h.countRequests(cam->address(), "POST", "/login"), succeeds ? 1 : 0);
    QCOMPARE(h.countRequests(cam->address(), "PUT", "/access/visitors/file"), puts);
    if (!succeeds) {
        QVERIFY(h.errors.at(0).at(0).toString().startsWith(cameraPrefix(cam) + "HTTP Error: 401"));
        return;
    }
    QVERIFY2(h.errors.isEmpty(), qPrintable(texts(h.errors).join('\n')));
    QCOMPARE(texts(h.successes), QStringList{cameraPrefix(cam) + "Access List uploaded"});
    // The camera stored what the file holds.
    h.inWorker([&h, cam] { h.api->sendGet(cam, "/access/visitors"); });
    QTRY_COMPARE(h.accessLists.size(), 1);
    // "UP 2" is the last entry of the file, so finding it shows that the upload did not stop after
    // the first line.
    QVERIFY(accessListRead(h.accessLists.at(0)).entries.toJson().contains("UP 2"));
}

// Provides a main with a QCoreApplication, so the event loop works without a display. The moc file
// must be included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCameraApi)
#include "tst_cameraapi.moc"
