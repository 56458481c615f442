/*
 * Checks what a camera download leaves on disk, from the shortening of long names to the file that
 * remains when the process dies midway. FileDownload::fittedName is tested as a table of inputs
 * and expected names, without any network. The other two tests put SlowArchiveServer in the
 * camera's place; it holds back part of the archive so that the half-written state can be
 * observed. For the kill test the program starts itself again as a second process, and main
 * decides from the arguments which role to play.
 */
#include "api/CameraAPI.h"
#include "api/FileDownload.h"
#include "model/CameraModel.h"
#include "tests/api/ApiHarness.h"
#include "tests/api/ApiTexts.h"
#include "tests/api/LoopbackHttpServer.h"
#include "tests/common/TestNetwork.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <ctime>

using namespace std::chrono_literals;

namespace {

// Has to be the first of exactly two arguments, with the target directory as the second; main
// checks for this form.
const char *const childMode = "--download-child";
// Matches a stamp in the format yyyy-MM-ddThh-mm-ss.zzz, with hyphens instead of colons in the
// time.
const QString stampPattern = QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d\\.\\d{3}");

// A camera whose results archive arrives slowly: the head and firstPart at once,
// the rest after pauseMs, or never when pauseMs is negative. Logins succeed.
class SlowArchiveServer : public LoopbackHttpServer
{
public:
    // The announced Content-Length; must not be below firstPart, because the remainder sent later
    // is size - firstPart bytes.
    qint64 size = 0;
    // Includes the two bytes of "PK", so it must be at least 2.
    qint64 firstPart = 0;
    int pauseMs = -1;

protected:
    bool respond(QTcpSocket *socket, const Request &request) override
    {
        if (request.path == QLatin1String("/login")) {
            const QByteArray body = R"({"msg":"Login successful"})";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                          "Set-Cookie: session=slow; Path=/\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            return false;
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
                      QByteArray::number(size) + "\r\n\r\nPK" + QByteArray(firstPart - 2, 'z'));
        if (pauseMs >= 0) {
            const QByteArray rest(size - firstPart, 'z');
            // The socket is the timer's context object, so the write is dropped if the connection
            // is destroyed during the pause.
            QTimer::singleShot(pauseMs, socket, [socket, rest] { socket->write(rest); });
        }
        return false;
    }
};

// The tool's side of a download, in a process of its own that the test can kill:
// one camera at 127.0.0.2 exporting its results into the given directory.
int runDownloadChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CameraModel model;
    CameraAPI api;
    api.init();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    model.addCamera(QHostAddress(QStringLiteral("127.0.0.2")), {{QStringLiteral("S/N"), "A123"}},
                    local);
    const QSharedPointer<CameraItem> cam = allCameras(model.root().data()).constFirst();
    api.setCredentials(QStringLiteral("admin"), QStringLiteral("admin"));
    api.exportResults(cam, QString::fromLocal8Bit(argv[2]));
    // Nothing here quits the event loop, so the process stays alive until the test kills it.
    return QCoreApplication::exec();
}

} // namespace

// Downloads on disk: the final name appears only for a complete file, it carries the
// time the reply was handled, and names too long for the file system are shortened.
class TestDownloadFiles : public QObject
{
    Q_OBJECT

private slots:
    void fittedNames_data();
    void fittedNames();
    void killedDownloadLeavesNoFinalName();
    void stampIsTheTimeOfTheWholeReply();
};

void TestDownloadFiles::fittedNames_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("name"); // "STAMP" stands for the time stamp

    const QString s300(300, QLatin1Char('s'));
    const QString l300(300, QLatin1Char('l'));
    QTest::newRow("short name unchanged") << "Camera_A123_"
                                          << ".zip" << 255 << "Camera_A123_STAMP.zip";
    // 7 + 10 + 1 + 5 + 4 = 27 bytes: a name that just fits must not lose a character.
    QTest::newRow("exactly at the limit") << "Camera_" + QString(10, 's') + "_"
                                          << ".zip" << 27 << "Camera_ssssssssss_STAMP.zip";
    // Only the serial gives way: "Camera_", the underscore, the stamp and ".zip" take 17 of the
    // 255 bytes, which leaves 238 for it.
    QTest::newRow("long serial of an archive")
        << "Camera_" + s300 + "_"
        << ".zip" << 255 << "Camera_" + QString(255 - 7 - 1 - 5 - 4, 's') + "_STAMP.zip";
    QTest::newRow("long list name")
        << "Camera_A123_"
        << "_" + l300 << 255 << "Camera_A123_STAMP_" + QString(255 - 12 - 5 - 1, 'l');
    // The fixed parts take 14 bytes, leaving 241 for both texts. The 300 are cut down to the level
    // of the 200, then both shrink together; at 121 and 121 one byte is still too many and the
    // serial gives it up, hence 120 and 121.
    QTest::newRow("serial and list both long, the longer shortened first")
        << "Camera_" + s300 + "_"
        << "_" + QString(200, 'l') << 255
        << "Camera_" + QString(120, 's') + "_STAMP_" + QString(121, 'l');
    // Two bytes each in UTF-8: never half a character.
    QTest::newRow("two-byte characters")
        << "Camera_" + QString(300, QChar(0xdc)) + "_"
        << ".zip" << 255 << "Camera_" + QString(119, QChar(0xdc)) + "_STAMP.zip";
    // One character, but two UTF-16 units in the QString and four bytes in UTF-8, so cutting by
    // QChar could split it.
    const QString face = QString::fromUcs4(U"\U0001F600");
    QString faces;
    for (int i = 0; i < 100; ++i)
        faces += face;
    // 59 characters take 236 of the 238 bytes; a 60th would need 240, so two bytes stay unused.
    QString kept;
    for (int i = 0; i < 59; ++i) // 4 bytes each, 238 bytes left for them
        kept += face;
    QTest::newRow("characters outside the BMP stay whole")
        << "Camera_" + faces + "_"
        << ".zip" << 255 << "Camera_" + kept + "_STAMP.zip";
    // The serial disappears completely and the fixed parts remain, 17 bytes despite the limit of
    // 10: the stamp and suffix are never cut.
    QTest::newRow("nothing left to shorten") << "Camera_" + s300 + "_"
                                             << ".zip" << 10 << "Camera__STAMP.zip";
}

void TestDownloadFiles::fittedNames()
{
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QFETCH(int, limit);
    QFETCH(QString, name);
    const QString fitted = FileDownload::fittedName(prefix, QStringLiteral("STAMP"), suffix, limit);
    QCOMPARE(fitted, name);
    // The limit counts encoded bytes, not QChars, hence encodeName.
    if (QFile::encodeName(name).size() > limit)
        return; // the fixed parts alone are too long
    QVERIFY(QFile::encodeName(fitted).size() <= limit);
}

void TestDownloadFiles::killedDownloadLeavesNoFinalName()
{
    REQUIRE_PRIVATE_NETWORK();
    SlowArchiveServer server;
    // pauseMs keeps its default of -1, so the remaining 9.7 MB never arrive and the download
    // cannot complete before the kill.
    server.size = 10 * 1000 * 1000;
    server.firstPart = 300 * 1000;
    QVERIFY(server.listenOn(QHostAddress(QStringLiteral("127.0.0.2"))));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(QCoreApplication::applicationFilePath(), {childMode, dir.path()});
    QVERIFY(tool.waitForStarted());
    // Killed while the archive is on its way, part of it already on disk.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // 300000 bytes is the whole firstPart, so everything the server sent has reached the
            // file. A single entry also shows that no second file is created beside it.
            const QStringList files = filesIn(dir.path());
            return files.size() == 1 && QFileInfo(dir.filePath(files.first())).size() >= 300000;
        },
        10000));
    // On Unix this is SIGKILL: the child gets no chance to clean up or rename, so what is found
    // afterwards is what a crash would leave.
    tool.kill();
    QVERIFY(tool.waitForFinished(5000));

    const QStringList files = filesIn(dir.path());
    QCOMPARE(files.size(), 1);
    QVERIFY2(files.first().endsWith(".part"), qPrintable(files.first()));
    const QRegularExpression finalName("^Camera_A123_" + stampPattern + ".*\\.zip$");
    QVERIFY2(!finalName.match(files.first()).hasMatch(), qPrintable(files.first()));
}

// The server delays the end of the body by 1.5 s, which separates the moment of the request from
// the moment the reply is complete; the stamp in the name must belong to the latter.
void TestDownloadFiles::stampIsTheTimeOfTheWholeReply()
{
    REQUIRE_PRIVATE_NETWORK();
    SlowArchiveServer server;
    server.size = 400 * 1000;
    server.firstPart = 100 * 1000;
    server.pauseMs = 1500;
    QVERIFY(server.listenOn(SimulatorProcess::address(0)));
    ApiHarness h;
    const auto cam = h.addCamera(0, "A123");
    h.setCredentials("admin", "admin");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // Taken before the request goes out, so the whole pause lies between this time and the
    // expected stamp.
    const QDateTime asked = QDateTime::currentDateTime();
    h.inWorker([&h, cam, &dir] { h.api->exportResults(cam, dir.path()); });
    // While the body is on its way it has no final name.
    QVERIFY(QTest::qWaitFor([&] { return !filesIn(dir.path()).isEmpty(); }, 5000));
    QVERIFY(filesIn(dir.path()).first().endsWith(".part"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Exactly one file ending in .zip means that the .part file is gone too, not left next
            // to the result.
            const QStringList files = filesIn(dir.path());
            return files.size() == 1 && files.first().endsWith(".zip");
        },
        10000));
    QVERIFY(h.waitIdle());
    QVERIFY(h.errors.isEmpty());

    const QString file = filesIn(dir.path()).first();
    const QRegularExpressionMatch match =
        QRegularExpression("^Camera_A123_(" + stampPattern + ")\\.zip$").match(file);
    QVERIFY2(match.hasMatch(), qPrintable(file));
    const QDateTime stamp = QDateTime::fromString(match.captured(1), "yyyy-MM-ddThh-mm-ss.zzz");
    QVERIFY(stamp.isValid());
    // A stamp taken at the request or at the first bytes would lie close to 0 ms. The bound is 100
    // ms below the pause to tolerate timer inaccuracy.
    QVERIFY2(asked.msecsTo(stamp) >= 1400, qPrintable(match.captured(1)));
    QCOMPARE(QFileInfo(dir.filePath(file)).size(), server.size);
}

// The child mode is handled before QTest sees the arguments, since qExec would reject the unknown
// option, and before app is created, since runDownloadChild makes its own QCoreApplication.
int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], childMode) == 0)
        return runDownloadChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestDownloadFiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_downloadfiles.moc"
