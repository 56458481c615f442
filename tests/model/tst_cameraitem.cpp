/*
 * Tests the row tree a CameraItem builds for one camera and how later answers change it. A fixture
 * creates the item under a root and builds its rows; the tests then call setters and read the text
 * back from the rows. A table pairs each JSON category's label with its setter and row accessor,
 * so data-driven tests reach the categories by index. The key registries are shared by all cameras
 * in the process and keep names from earlier tests, so checks on them compare against a copy taken
 * beforehand.
 */
#include "model/CameraItem.h"
#include "model/JsonItem.h"
#include "model/KeyRegistries.h"
#include "model/RootItem.h"
#include "tests/common/CameraCategories.h"
#include "tests/common/MakeTime.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

namespace {

// One camera under its own root, with the fixed connection time 2024-03-05 14:07:09 that tests
// expect in the rows.
struct Camera
{
    QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    QSharedPointer<CameraItem> cam;

    explicit Camera(const QHostAddress &address, const QMap<QString, QString> &properties = {})
    {
        // Without an "S/N" property, value() gives a null string, so a camera made from an address
        // alone has an empty serial.
        cam = QSharedPointer<CameraItem>::create(1, properties.value("S/N"), address,
                                                 makeTime(2024, 3, 5, 14, 7, 9), root);
        // Takes the shared pointer to the camera, so it can run only once create() has returned.
        CameraItem::buildCameraRows(cam, properties);
        root->appendChild(cam);
    }
};

using Setter = void (CameraItem::*)(const QJsonDocument &);
using RowAccessor = QSharedPointer<Item> (CameraItem::*)() const;

// Member pointers let a single test body run against every category; label is the text expected in
// column 0 of the row.
struct CategoryCase
{
    const char *label;
    Setter setter;
    RowAccessor row;
};

// Order matters: registriesCollectNames uses indexes 0, 1 and 2 for System, ANPR and Access Lists,
// and pairs them with its own list of registries. New entries belong after those three.
const CategoryCase categories[] = {
    {"System", &CameraItem::setSystem, &CameraItem::systemRow},
    {"ANPR", &CameraItem::setAnpr, &CameraItem::anprRow},
    {"Access Lists", &CameraItem::setAccessLists, &CameraItem::accessListsRow},
    {"Action Events", &CameraItem::setActionEvents, &CameraItem::actionEventsRow},
    {"ROI", &CameraItem::setRoi, &CameraItem::roiRow},
    {"Actions", &CameraItem::setActions, &CameraItem::actionsRow},
    {"Camera Status", &CameraItem::setCameraStatus, &CameraItem::cameraStatusRow},
    {"Applications", &CameraItem::setApplications, &CameraItem::applicationsRow},
    {"Current classifier", &CameraItem::setCurrentClassifier, &CameraItem::currentClassifierRow},
    {"Available classifiers", &CameraItem::setAvailableClassifiers,
     &CameraItem::availableClassifiersRow},
    {"Digital I/O", &CameraItem::setDigitalIo, &CameraItem::digitalIoRow},
};

} // namespace

class TestCameraItem : public QObject
{
    Q_OBJECT

private slots:
    void sixteenRowsInOrder();
    void versionRowsFromDiscovery();
    void addressRowsAndUrl_data();
    void addressRowsAndUrl();
    void timeTextFormat_data();
    void timeTextFormat();
    void lastConnectionFollowsAnswers();
    void updateStatusRowText();
    void eachSetterFillsItsOwnCategory_data();
    void eachSetterFillsItsOwnCategory();
    void registriesCollectNames_data();
    void registriesCollectNames();
    void fewerKeysRemoveRowsNotNames();
    void notJsonKeepsCategoryAndRegistry();
};

// Fixes the position of each row, since the row accessors and child(i) must lead to the same
// object.
void TestCameraItem::sixteenRowsInOrder()
{
    Camera c(QHostAddress("192.168.1.20"), {{"S/N", "A123"}});
    QCOMPARE(c.cam->data(0).toString(), QStringLiteral("Camera #1"));
    QCOMPARE(c.cam->data(1).toString(), QStringLiteral("A123"));
    QCOMPARE(c.cam->number(), 1);
    QCOMPARE(c.cam->row(), 0);

    const QStringList labels{"IPv4 Address",
                             "IPv6 Address",
                             "Last Connection",
                             "Update Status",
                             "Version",
                             "System",
                             "ANPR",
                             "Access Lists",
                             "Action Events",
                             "ROI",
                             "Actions",
                             "Camera Status",
                             "Applications",
                             "Current classifier",
                             "Available classifiers",
                             "Digital I/O"};
    QCOMPARE(c.cam->childCount(), 16);
    // Must stay in the same order as labels: entry i of both describes child i, for example 5 is
    // systemRow and "System".
    const RowAccessor accessors[] = {&CameraItem::ipv4Row,
                                     &CameraItem::ipv6Row,
                                     &CameraItem::lastConnectionRow,
                                     &CameraItem::updateStatusRow,
                                     &CameraItem::versionRow,
                                     &CameraItem::systemRow,
                                     &CameraItem::anprRow,
                                     &CameraItem::accessListsRow,
                                     &CameraItem::actionEventsRow,
                                     &CameraItem::roiRow,
                                     &CameraItem::actionsRow,
                                     &CameraItem::cameraStatusRow,
                                     &CameraItem::applicationsRow,
                                     &CameraItem::currentClassifierRow,
                                     &CameraItem::availableClassifiersRow,
                                     &CameraItem::digitalIoRow};
    for (int i = 0; i < 16; ++i) {
        // QSharedPointer has no ->* operator, so the member pointer is applied to the raw pointer.
        const QSharedPointer<Item> row = (c.cam.data()->*accessors[i])();
        QCOMPARE(row, c.cam->child(i));
        QCOMPARE(row->data(0).toString(), labels.at(i));
        QCOMPARE(row->row(), i);
        QCOMPARE(row->parentItem(), c.cam.staticCast<Item>());
        // rows 5 to 15 head JSON categories
        QCOMPARE(dynamic_cast<JsonItem *>(row.data()) != nullptr, i >= 5);
    }
    QCOMPARE(c.cam->lastConnectionRow()->data(1).toString(), QStringLiteral("2024-03-05T14:07:09"));
    // The plain text has no time behind it because no status has been set yet: updateStatusTime()
    // is still null. Setting a status, even -255 again, adds the time, as updateStatusRowText
    // shows.
    QCOMPARE(c.cam->updateStatusRow()->data(1).toString(), QStringLiteral("Unknown"));
    QCOMPARE(c.cam->updateStatus(), -255);
    QVERIFY(c.cam->updateStatusTime().isNull());
    QVERIFY(!c.cam->isUnavailable());
}

void TestCameraItem::versionRowsFromDiscovery()
{
    Camera c(QHostAddress("10.1.2.3"),
             {{"S/N", "A123"}, {"uname", "cam7"}, {"Version", "4.2"}, {"MAC", "00:11"}});
    // QMap order: upper case before lower case
    QCOMPARE(childTexts(c.cam->versionRow()),
             (QStringList{"MAC=00:11", "S/N=A123", "Version=4.2", "uname=cam7"}));
    // Property names also go into the discovery registry, not just into the rows.
    for (const char *key : {"MAC", "S/N", "Version", "uname"})
        QVERIFY(discoveryKeys().contains(key));

    // With no properties the version row stays, only without children, so the positions of the
    // rows after it don't shift.
    Camera bare(QHostAddress("10.1.2.4"));
    QCOMPARE(bare.cam->versionRow()->childCount(), 0);
    QCOMPARE(bare.cam->childCount(), 16);
}

void TestCameraItem::addressRowsAndUrl_data()
{
    QTest::addColumn<QHostAddress>("address");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ipv4Row");
    QTest::addColumn<QString>("ipv6Row");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");

    QTest::newRow("IPv4") << QHostAddress("192.168.1.20") << "192.168.1.20"
                          << "192.168.1.20"
                          << ""
                          << "http://192.168.1.20/live/status"
                          << "192.168.1.20";
    // The mapped form is reduced to its IPv4 address everywhere: the IPv6 row stays empty and the
    // URL has no brackets.
    QTest::newRow("IPv4-mapped IPv6 counts as IPv4")
        << QHostAddress("::ffff:192.168.1.20") << "192.168.1.20"
        << "192.168.1.20"
        << ""
        << "http://192.168.1.20/live/status"
        << "192.168.1.20";
    // In a URL the percent sign before the scope must itself be escaped as %25, while the row text
    // and the decoded host() keep a plain percent sign.
    QHostAddress linkLocal("fe80::1234:5678");
    linkLocal.setScopeId("eth0");
    QTest::newRow("IPv6 link-local with scope") << linkLocal << "fe80::1234:5678%eth0"
                                                << ""
                                                << "fe80::1234:5678%eth0"
                                                << "http://[fe80::1234:5678%25eth0]/live/status"
                                                << "fe80::1234:5678%eth0";
    // Left unescaped, "%ab" would read as one percent-encoded byte and the scope would be lost.
    // With %25ab12 in the URL, host() gives back fe80::1%ab12.
    QHostAddress hexScope("fe80::1");
    hexScope.setScopeId("ab12");
    QTest::newRow("IPv6 scope that looks like an escape") << hexScope << "fe80::1%ab12"
                                                          << ""
                                                          << "fe80::1%ab12"
                                                          << "http://[fe80::1%25ab12]/live/status"
                                                          << "fe80::1%ab12";
    QTest::newRow("global IPv6") << QHostAddress("2001:db8::5") << "2001:db8::5"
                                 << ""
                                 << "2001:db8::5"
                                 << "http://[2001:db8::5]/live/status"
                                 << "2001:db8::5";
}

void TestCameraItem::addressRowsAndUrl()
{
    QFETCH(QHostAddress, address);
    QFETCH(QString, text);
    QFETCH(QString, ipv4Row);
    QFETCH(QString, ipv6Row);
    QFETCH(QString, url);
    QFETCH(QString, host);

    Camera c(address, {{"S/N", "A1"}});
    QCOMPARE(addressText(address), text);
    QCOMPARE(c.cam->addressText(), text);
    QCOMPARE(c.cam->ipv4Row()->data(1).toString(), ipv4Row);
    QCOMPARE(c.cam->ipv6Row()->data(1).toString(), ipv6Row);

    const QUrl u = c.cam->url("/live/status");
    // Checked first so that a rejected URL fails with its error string instead of as a mere text
    // mismatch.
    QVERIFY2(u.isValid(), qPrintable(u.errorString()));
    QCOMPARE(u.toString(), url);
    QCOMPARE(u.host(), host);
    QCOMPARE(u.path(), QStringLiteral("/live/status"));
    // The question mark must split path from query; taken as part of the path, it would be encoded
    // and query() would be empty.
    QCOMPARE(c.cam->url("/list?name=white").query(), QStringLiteral("name=white"));
}

void TestCameraItem::timeTextFormat_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero padded") << 2024 << 3 << 5 << "2024-03-05T14:07:09";
    QTest::newRow("end of year") << 1999 << 12 << 31 << "1999-12-31T14:07:09";
    // does not fit the 19 characters: nothing rather than garbage
    QTest::newRow("five-digit year") << 10000 << 1 << 1 << "";
}

// "2024-03-05T14:07:09" is exactly 19 characters, while year 10000 would need 20 and so gives an
// empty string.
void TestCameraItem::timeTextFormat()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(QString, text);
    QCOMPARE(timeText(makeTime(year, month, day, 14, 7, 9)), text);
}

void TestCameraItem::lastConnectionFollowsAnswers()
{
    Camera c(QHostAddress("10.0.0.1"));
    const std::tm later = makeTime(2025, 1, 2, 3, 4, 5);
    // Replaces the time given at construction; both the stored value and the row text have to
    // follow.
    c.cam->setLastConnection(later);
    QCOMPARE(timeText(c.cam->lastConnection()), QStringLiteral("2025-01-02T03:04:05"));
    QCOMPARE(c.cam->lastConnectionRow()->data(1).toString(), QStringLiteral("2025-01-02T03:04:05"));
}

void TestCameraItem::updateStatusRowText()
{
    Camera c(QHostAddress("10.0.0.1"));
    // Group 1 is the status text and group 2 the time. The anchors make the whole row text count,
    // so anything left over after the closing parenthesis fails the match.
    const QRegularExpression at(R"(^(.*) \(at (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\)$)");

    // The second of slack keeps the later comparison true even if the stored time has no
    // milliseconds.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // The same value the camera starts with: setting it must still record a time and rewrite the
    // row.
    c.cam->setUpdateStatus(-255);
    QCOMPARE(c.cam->updateStatus(), -255);
    QVERIFY(c.cam->updateStatusTime() >= before);
    QRegularExpressionMatch m = at.match(c.cam->updateStatusRow()->data(1).toString());
    QVERIFY2(m.hasMatch(), qPrintable(c.cam->updateStatusRow()->data(1).toString()));
    QCOMPARE(m.captured(1), QStringLiteral("Unknown"));
    QCOMPARE(m.captured(2),
             c.cam->updateStatusTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));

    // The new text must replace the old one. Had it been appended, group 1 would hold more than
    // the text for -201.
    c.cam->setUpdateStatus(-201);
    QCOMPARE(c.cam->updateStatus(), -201);
    m = at.match(c.cam->updateStatusRow()->data(1).toString());
    QVERIFY(m.hasMatch());
    QCOMPARE(m.captured(1), updateStatusText(-201));
}

void TestCameraItem::eachSetterFillsItsOwnCategory_data()
{
    QTest::addColumn<int>("category");
    // Passes an index instead of the entry, since a test column needs a type known to Qt's
    // meta-type system, which int is.
    for (int i = 0; i < int(std::size(categories)); ++i)
        QTest::newRow(categories[i].label) << i;
}

void TestCameraItem::eachSetterFillsItsOwnCategory()
{
    QFETCH(int, category);
    const CategoryCase &cat = categories[category];
    Camera c(QHostAddress("10.0.0.1"));
    // Fetched before the setter runs, so the test also shows that the existing row is filled and
    // not swapped for a new one.
    const QSharedPointer<Item> row = (c.cam.data()->*cat.row)();
    QCOMPARE(row->data(0).toString(), QString::fromLatin1(cat.label));

    const QJsonDocument doc = QJsonDocument::fromJson(R"({"k": 1})");
    (c.cam.data()->*cat.setter)(doc);
    QCOMPARE(childTexts(row), QStringList{"k=1"});
    // The static cast relies on category rows being JsonItem objects, which sixteenRowsInOrder
    // checks with a dynamic cast.
    QCOMPARE(static_cast<JsonItem *>(row.data())->document(), doc);
    // no other category changed
    for (const CategoryCase &other : categories) {
        // Entries are told apart by address, so the loop has to iterate by reference; a copy would
        // never equal cat.
        if (&other != &cat)
            QCOMPARE((c.cam.data()->*other.row)()->childCount(), 0);
    }
}

void TestCameraItem::registriesCollectNames_data()
{
    QTest::addColumn<int>("category");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("names");

    // Only the top level counts: sysB is a name, but the x inside it is not.
    QTest::newRow("System object keys")
        << 0 << QByteArray(R"({"sysA": 1, "sysB": {"x": 1}})") << QStringList{"sysA", "sysB"};
    QTest::newRow("System array of strings adds strings, not indices")
        << 0 << QByteArray(R"(["sysC", "sysD"])") << QStringList{"sysC", "sysD"};
    QTest::newRow("ANPR object keys")
        << 1 << QByteArray(R"({"anprA": true})") << QStringList{"anprA"};
    QTest::newRow("access list names from an array")
        << 2 << QByteArray(R"(["white", "black"])") << QStringList{"white", "black"};
    QTest::newRow("access list names from an object")
        << 2 << QByteArray(R"({"visitors": 3})") << QStringList{"visitors"};
    // QJsonValue::toString() returns a null string for the number 5, and that equals "" in the
    // set.
    QTest::newRow("element that is no string adds an empty name")
        << 2 << QByteArray(R"(["vip", 5])") << QStringList{"vip", ""};
}

void TestCameraItem::registriesCollectNames()
{
    QFETCH(int, category);
    QFETCH(QByteArray, json);
    QFETCH(QStringList, names);

    // Same order as the first three entries of categories, because one index selects from both.
    QSet<QString> *registries[] = {&systemKeys(), &anprKeys(), &accessListNames()};
    QSet<QString> &registry = *registries[category];
    // A copy, not a reference: the registry grows when the setter runs, and names from earlier
    // tests may already be in it.
    const QSet<QString> before = registry;

    Camera c(QHostAddress("10.0.0.1"));
    (c.cam.data()->*categories[category].setter)(QJsonDocument::fromJson(json));
    for (const QString &name : names)
        QVERIFY2(registry.contains(name), qPrintable(name));
    // What was added, less the expected names, must be empty. For {"sysA", "sysB"} both new
    // entries are taken away and nothing remains; a stray "x" would be left over and shown in the
    // failure.
    QCOMPARE(registry - before - QSet<QString>(names.begin(), names.end()), QSet<QString>());
    // nested keys are not names of the category
    QVERIFY(!registry.contains("x"));

    // categories without a registry add to none of the three
    const QSet<QString> all = systemKeys() + anprKeys() + accessListNames();
    // One object and one array, the two shapes that add names in the categories with a registry.
    c.cam->setRoi(QJsonDocument::fromJson(R"({"roiOnly": 1})"));
    c.cam->setDigitalIo(QJsonDocument::fromJson(R"(["ioOnly"])"));
    QCOMPARE(systemKeys() + anprKeys() + accessListNames(), all);
}

// Rows mirror the latest document, while the registry only gathers: exposure and zoom lose their
// rows but stay known as names.
void TestCameraItem::fewerKeysRemoveRowsNotNames()
{
    Camera c(QHostAddress("10.0.0.1"));
    c.cam->setSystem(QJsonDocument::fromJson(R"({"exposure": 20, "gain": 3, "zoom": 1})"));
    QCOMPARE(c.cam->systemRow()->childCount(), 3);
    c.cam->setSystem(QJsonDocument::fromJson(R"({"gain": 4})"));
    QCOMPARE(childTexts(c.cam->systemRow()), QStringList{"gain=4"});
    QVERIFY(systemKeys().contains("exposure"));
    QVERIFY(systemKeys().contains("zoom"));
}

// An answer that can't be parsed must not wipe what an earlier good one delivered.
void TestCameraItem::notJsonKeepsCategoryAndRegistry()
{
    Camera c(QHostAddress("10.0.0.1"));
    const QJsonDocument doc = QJsonDocument::fromJson(R"({"anprKept": 1})");
    c.cam->setAnpr(doc);
    // Copied before the second call; a reference would compare the registry with itself and could
    // not fail.
    const QSet<QString> before = anprKeys();
    // fromJson gives a null document for text that isn't JSON, and setAnpr has to leave rows,
    // stored document and registry as they were.
    c.cam->setAnpr(QJsonDocument::fromJson("<html>502</html>"));
    QCOMPARE(childTexts(c.cam->anprRow()), QStringList{"anprKept=1"});
    QCOMPARE(static_cast<JsonItem *>(c.cam->anprRow().data())->document(), doc);
    QCOMPARE(anprKeys(), before);
}

QTEST_GUILESS_MAIN(TestCameraItem)
#include "tst_cameraitem.moc"
