/*
 * Saves and loads site files and checks that what is read equals what was written, and that bad
 * input is refused with an exact reason. Writing reports failure through a returned text, which is
 * empty on success; reading returns a bool and hands the site and the reason back through
 * pointers. The refusals are run twice, on the text itself and through a file, and must give the
 * same reason. sampleSite() supplies both the content to save and the earlier content that a
 * refused read must leave alone.
 */
#include "discovery/SiteFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Covers the address forms a file must carry: IPv4, global IPv6 and link-local IPv6 with a scope.
// One serial holds blanks and a slash, and one camera has no uname.
Site sampleSite()
{
    Site site;
    site.cameras = {{"A123", QHostAddress("192.0.2.10"), "north"},
                    {"N/A - gate", QHostAddress("2001:db8::5"), QString()},
                    {"B7", QHostAddress("fe80::1%lo"), "yard"}};
    site.probeAddresses = "198.51.100.1-60, 203.0.113.0/24";
    site.multicastAddress = "239.192.13.230";
    site.multicastPort = "4800";
    site.ttl = "2";
    return site;
}

// Wraps a camera array in an otherwise valid document, so that a refusal can come from the cameras
// alone.
QByteArray withCameras(const QByteArray &cameras)
{
    return R"({"format":"camera-discovery-site","version":1,"scan":{},"cameras":)" + cameras + "}";
}

} // namespace

class TestSiteFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void refused_data();
    void refused();
    void failedSaveLeavesNothing();
};

void TestSiteFile::roundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("plant.site.json");
    const Site site = sampleSite();
    QCOMPARE(SiteFile::write(path, site), QString());

    Site back;
    QString reason;
    QVERIFY2(SiteFile::read(path, &back, &reason), qPrintable(reason));
    QCOMPARE(back.cameras.size(), site.cameras.size());
    for (qsizetype i = 0; i < site.cameras.size(); ++i) {
        QCOMPARE(back.cameras[i].serial, site.cameras[i].serial);
        QCOMPARE(back.cameras[i].address, site.cameras[i].address);
        // Compared apart from the address, so that a lost scope is noticed: a link-local address
        // is of no use without it.
        QCOMPARE(back.cameras[i].address.scopeId(), site.cameras[i].address.scopeId());
        QCOMPARE(back.cameras[i].uname, site.cameras[i].uname);
    }
    QCOMPARE(back.probeAddresses, site.probeAddresses);
    QCOMPARE(back.multicastAddress, site.multicastAddress);
    QCOMPARE(back.multicastPort, site.multicastPort);
    QCOMPARE(back.ttl, site.ttl);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    // toInt() gives 0 for a missing or non-numeric member, so this also shows that the version was
    // written as a number.
    QCOMPARE(root.value("version").toInt(), SiteFile::version);
    // Looks through the whole document, keys and values alike.
    QVERIFY(!QJsonDocument(root).toJson().contains("password"));
}

void TestSiteFile::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    // An empty reason tells refused() to compare only the start of the message.
    QTest::addColumn<QString>("reason");
    const QString notSite = "it is not a site file (no JSON object)";
    QTest::newRow("empty") << QByteArray() << notSite;
    // The first 80 bytes end inside the root object, so the JSON parser already rejects them.
    QTest::newRow("cut short") << SiteFile::toJson(sampleSite()).left(80) << notSite;
    QTest::newRow("array") << QByteArray("[1,2]") << notSite;
    QTest::newRow("foreign JSON") << QByteArray(R"({"cameras":[]})")
                                  << "it is not a site file of this tool";
    // This number has to stay above SiteFile::version, or the row no longer stands for a later
    // version.
    QTest::newRow("later version")
        << QByteArray(R"({"format":"camera-discovery-site","version":2,"scan":{},"cameras":[]})")
        << "it was written by a later version of the tool";
    QTest::newRow("no version")
        << QByteArray(R"({"format":"camera-discovery-site","scan":{},"cameras":[]})")
        << "its version is missing or unknown";
    QTest::newRow("no camera list")
        << QByteArray(R"({"format":"camera-discovery-site","version":1,"scan":{}})")
        << "its scan settings or camera list are missing";
    // Cameras are counted from 1 in messages, so the element at index 0 is camera 1.
    QTest::newRow("camera no object") << withCameras("[7]") << "camera 1 is not an object";
    QTest::newRow("no serial") << withCameras(R"([{"address":"192.0.2.1"}])")
                               << "camera 1 has no serial number";
    // The first camera is valid: one bad camera refuses the whole list, and the message names the
    // second. A range is fine as a probe address but not as the address of a camera.
    QTest::newRow("range as address") << withCameras(R"([{"serial":"A","address":"192.0.2.1"},)"
                                                     R"({"serial":"B","address":"192.0.2.1-9"}])")
                                      << "camera 2 has no valid address";
    // A multicast group stands for many receivers and cannot be the address of one camera.
    QTest::newRow("group as address") << withCameras(R"([{"serial":"A","address":"239.1.1.1"}])")
                                      << "camera 1 has no valid address";
    QTest::newRow("number as serial") << withCameras(R"([{"serial":5,"address":"192.0.2.1"}])")
                                      << "camera 1 has a value that is no text or is too long";
    QTest::newRow("huge uname") << withCameras(R"([{"serial":"A","address":"192.0.2.1","uname":")" +
                                               QByteArray(5000, 'x') + "\"}]")
                                << "camera 1 has a value that is no text or is too long";
    // A /8 is refused, while the /24 in sampleSite() passes. The rest of the message is left open,
    // so the reason here is empty.
    QTest::newRow("bad probe list")
        << QByteArray(R"({"format":"camera-discovery-site","version":1,)"
                      R"("scan":{"probeAddresses":"10.0.0.0/8"},"cameras":[]})")
        << "";
    QTest::newRow("bad group") << QByteArray(
                                      R"({"format":"camera-discovery-site","version":1,)"
                                      R"("scan":{"multicastAddress":"192.0.2.1"},"cameras":[]})")
                               << "its multicast address, port or TTL is invalid";
}

void TestSiteFile::refused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    // Filled beforehand, so that a refused read that had already begun to store values would show.
    Site site = sampleSite();
    QString got;
    QVERIFY(!SiteFile::fromJson(text, &site, &got));
    if (reason.isEmpty())
        QVERIFY2(got.startsWith("its probe addresses are invalid: "), qPrintable(got));
    else
        QCOMPARE(got, reason);
    // What the caller had stays as it was.
    QCOMPARE(site.cameras.size(), 3);
    QCOMPARE(site.ttl, QStringLiteral("2"));

    // The same through a file.
    QTemporaryDir dir;
    QFile file(dir.filePath("bad.site.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closing flushes the text to disk before read() opens the file by name.
    file.close();
    QString fromFile;
    QVERIFY(!SiteFile::read(file.fileName(), &site, &fromFile));
    // Both ways in must give the same words, whichever check refused the text.
    QCOMPARE(fromFile, got);
}

// Saves one good file, lets two saves fail, and then compares the bytes and the directory with
// what was there before.
void TestSiteFile::failedSaveLeavesNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("plant.site.json");
    QVERIFY(SiteFile::write(path, sampleSite()).isEmpty());
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    // Kept as raw bytes, so that even a rewrite with equal content in another layout would be
    // noticed.
    const QByteArray old = before.readAll();
    before.close();

    // No folder for it, or a folder in its place: nothing written, the reason told, and the
    // saved file next to it untouched.
    QVERIFY(!SiteFile::write(dir.filePath("missing/plant.site.json"), sampleSite()).isEmpty());
    // A folder under the target name makes the save fail at a path whose parent exists, unlike the
    // case above. It must still be a folder afterwards.
    QVERIFY(QDir(dir.path()).mkdir("taken.site.json"));
    QVERIFY(!SiteFile::write(dir.filePath("taken.site.json"), sampleSite()).isEmpty());
    QVERIFY(QFileInfo(dir.filePath("taken.site.json")).isDir());
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), old);
    // The filter leaves out the folder made above, so the good save is the single name expected. A
    // temporary file left behind under a visible name would show up here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"plant.site.json"}));
}

QTEST_GUILESS_MAIN(TestSiteFile)
#include "tst_sitefile.moc"
