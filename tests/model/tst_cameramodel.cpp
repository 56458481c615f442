/*
 * Checks how CameraModel merges discovery answers into camera rows and how it announces later
 * changes to views, filter proxies and other threads. An answer enters through addCamera or
 * queueCamera and either refreshes the record that matches its serial and address, adds a new row,
 * or is refused by a limit. Changes made on a record afterwards, such as setSystem or
 * setUnavailable, reach the views through the model as long as the record is in it. Most tests
 * record the model's signals with spies set up just before the step of interest, so the counts
 * hold that step alone. An item model tester watches each fixture's model throughout.
 */
#include "memory/HeapTrim.h"
#include "model/CameraModel.h"
#include "model/JsonItem.h"
#include "model/KeyRegistries.h"
#include "tests/common/DataChange.h"
#include "tests/common/MakeTime.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBrush>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QThread>
#include <QTreeView>

#include <atomic>
#include <memory>

namespace {

// The Version entry gives knownCameraGetsNewerLastConnection a value that a later answer tries to
// change.
QMap<QString, QString> props(const QString &serial)
{
    return {{"S/N", serial}, {"Version", "4.2"}};
}

// The model with the tester watching it for the whole test.
struct Fixture
{
    // Declared before the tester that points to it, so it is destroyed after the tester.
    CameraModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};

    // Returns the record that now stands for this serial and address: a new one, the known one the
    // answer merged into, or a null handle if the model refused the camera.
    QSharedPointer<CameraItem> add(const QString &address, const QMap<QString, QString> &p,
                                   const std::tm &t = makeTime(10, 0, 0))
    {
        model.addCamera(QHostAddress(address), p, t);
        return find(p.value("S/N"), address);
    }
    QSharedPointer<CameraItem> find(const QString &serial, const QString &address) const
    {
        return model.find(serial, QHostAddress(address));
    }
    // One text per top-level row, both columns joined by a blank, for example "Camera #1 A1".
    // Comparing these lists checks order, numbering and serials at once.
    QStringList cameraRows() const
    {
        QStringList rows;
        for (int r = 0; r < model.rowCount(); ++r)
            rows << model.index(r, 0).data().toString() + ' ' + model.index(r, 1).data().toString();
        return rows;
    }
};

// The model behind a filter proxy set up as the main window sets up its own, with
// a tester on the proxy too.
struct FilteredFixture : Fixture
{
    // The proxy is configured and given its source before its tester is created, so the tester
    // starts on a finished proxy.
    FilteredFixture()
    {
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        // -1 makes the filter look at both columns, so it matches property names as well as
        // values.
        proxy.setFilterKeyColumn(-1);
        // A row stays if it or something below it matches, which keeps a camera visible for a
        // match deep in its documents.
        proxy.setRecursiveFilteringEnabled(true);
        proxy.setSourceModel(&model);
        proxyTester = std::make_unique<QAbstractItemModelTester>(
            &proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    // Declared before proxyTester so that the tester is destroyed first. Both go before the model,
    // which belongs to the base class.
    QSortFilterProxyModel proxy;
    std::unique_ptr<QAbstractItemModelTester> proxyTester;
};

// The camera a tree item belongs to, or null above the cameras.
CameraItem *cameraOf(Item *item)
{
    // Begins with the item itself, so a camera row yields its own record. The climb ends at the
    // root, which has no parent.
    while (item) {
        if (auto *camera = dynamic_cast<CameraItem *>(item))
            return camera;
        item = item->parentItem().data();
    }
    return nullptr;
}

// Turns the arguments of a row signal into "parent:first-last", for example "System:0-2". A
// top-level range has an invalid parent and so an empty name, as in ":1-3". The recorded index is
// read only after the change, so the parent row must still be in the model at that point.
QString rangeText(const QList<QVariant> &args)
{
    const auto parent = args.at(0).value<QModelIndex>();
    return QStringLiteral("%0:%1-%2")
        .arg(parent.data().toString())
        .arg(args.at(1).toInt())
        .arg(args.at(2).toInt());
}

QStringList ranges(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        texts << rangeText(args);
    return texts;
}

} // namespace

// Each test has its own model, but the key registries are shared by the process; the keys looked
// up in them after a clear have names of their own, clearKey and clearSystemKey.
class TestCameraModel : public QObject
{
    Q_OBJECT

private slots:
    void mergesAnswers_data();
    void mergesAnswers();
    void knownCameraGetsNewerLastConnection();
    void matchingFollowsTolerantEquality();
    void firstCameraInRowOrderWins();
    void clearRestartsNumberingAndDetaches();
    void floodFromOneAddressMakesAFewRows();
    void listStopsAtItsLimit();
    void queuedAnswersShareOneInsertion();
    void categoryRebuildIsAnnouncedExactly_data();
    void categoryRebuildIsAnnouncedExactly();
    void unavailableCameraRowIsRed();
    void indexesAndHeaders();
    void headerData_data();
    void headerData();
    void hostileDocuments_data();
    void hostileDocuments();
    void rebuildKeepsOtherCamerasInView_data();
    void rebuildKeepsOtherCamerasInView();
    void proxyFollowsChangesWithoutInvalidate_data();
    void proxyFollowsChangesWithoutInvalidate();
    void snapshotFromAnotherThread();
    void heapIsTrimmedAfterLargeChanges();
};

void TestCameraModel::mergesAnswers_data()
{
    QTest::addColumn<QStringList>("answers"); // "address|key=value|key=value"
    // Doubles as the expected number of newCamera signals, one per row.
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("same serial and address twice")
        << QStringList{"10.0.0.1|S/N=A1", "10.0.0.1|S/N=A1"} << QStringList{"Camera #1 A1"};
    QTest::newRow("IPv4 and its IPv4-mapped form are one address")
        << QStringList{"10.0.0.1|S/N=A1", "::ffff:10.0.0.1|S/N=A1"} << QStringList{"Camera #1 A1"};
    // Serial and address together identify a camera, so a device that answers over both protocols
    // takes two rows.
    QTest::newRow("same serial over IPv4 and IPv6")
        << QStringList{"10.0.0.1|S/N=A1", "fe80::1|S/N=A1"}
        << QStringList{"Camera #1 A1", "Camera #2 A1"};
    QTest::newRow("two serials at one address") << QStringList{"10.0.0.1|S/N=A1", "10.0.0.1|S/N=B2"}
                                                << QStringList{"Camera #1 A1", "Camera #2 B2"};
    QTest::newRow("serials compare case-sensitively")
        << QStringList{"10.0.0.1|S/N=abc", "10.0.0.1|S/N=ABC"}
        << QStringList{"Camera #1 abc", "Camera #2 ABC"};
    // With the exact serial N/A the uname is added to the serial, and the second answer is matched
    // by that combined text.
    QTest::newRow("N/A with uname")
        << QStringList{"10.0.0.1|S/N=N/A|uname=cam7", "10.0.0.1|S/N=N/A|uname=cam7"}
        << QStringList{"Camera #1 N/A - cam7"};
    QTest::newRow("N/A without uname")
        << QStringList{"10.0.0.1|S/N=N/A"} << QStringList{"Camera #1 N/A"};
    QTest::newRow("lower-case n/a untouched")
        << QStringList{"10.0.0.1|S/N=n/a|uname=cam7"} << QStringList{"Camera #1 n/a"};
    // The uname tells the heads of one unit apart. The fourth answer repeats north, so four
    // answers make three rows.
    QTest::newRow("a unit of N/A heads at one address")
        << QStringList{"10.0.0.1|S/N=N/A|uname=north", "10.0.0.1|S/N=N/A|uname=south",
                       "10.0.0.1|S/N=N/A|uname=east", "10.0.0.1|S/N=N/A|uname=north"}
        << QStringList{"Camera #1 N/A - north", "Camera #2 N/A - south", "Camera #3 N/A - east"};
    QTest::newRow("no more than a few rows from one address")
        << QStringList{"10.0.0.1|S/N=A", "10.0.0.1|S/N=B", "10.0.0.1|S/N=C",
                       "10.0.0.1|S/N=D", "10.0.0.1|S/N=E", "::ffff:10.0.0.1|S/N=F",
                       "10.0.0.2|S/N=E", "10.0.0.1|S/N=A"}
        << QStringList{"Camera #1 A", "Camera #2 B", "Camera #3 C", "Camera #4 D", "Camera #5 E"};
    // A missing serial is replaced by one fixed text, so two such answers from one address merge
    // even if only one of them has a uname.
    QTest::newRow("no S/N, same address twice")
        << QStringList{"10.0.0.1|uname=cam7", "10.0.0.1|", "10.0.0.2|"}
        << QStringList{"Camera #1 Serial not found", "Camera #2 Serial not found"};
}

void TestCameraModel::mergesAnswers()
{
    QFETCH(QStringList, answers);
    QFETCH(QStringList, rows);

    Fixture f;
    QSignalSpy added(&f.model, &CameraModel::newCamera);
    for (const QString &answer : answers) {
        QStringList parts = answer.split('|', Qt::SkipEmptyParts);
        const QString address = parts.takeFirst();
        QMap<QString, QString> p;
        for (const QString &pair : parts)
            p.insert(pair.section('=', 0, 0), pair.section('=', 1));
        f.model.addCamera(QHostAddress(address), p, makeTime(10, 0, 0));
    }
    QCOMPARE(f.cameraRows(), rows);
    QCOMPARE(added.count(), rows.count());
    const QList<QSharedPointer<CameraItem>> cameras = allCameras(f.model.root().data());
    // The n-th signal must carry the n-th camera of the tree, so merged and refused answers must
    // not have emitted anything in between.
    for (int i = 0; i < added.count(); ++i)
        QCOMPARE(added.at(i).at(0).value<QSharedPointer<CameraItem>>(), cameras.at(i));
}

void TestCameraModel::knownCameraGetsNewerLastConnection()
{
    Fixture f;
    const auto cam = f.add("192.168.1.20", props("A1"), makeTime(10, 0, 0));
    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
    QSignalSpy added(&f.model, &CameraModel::newCamera);

    QMap<QString, QString> second = props("A1");
    second.insert("Version", "9.9"); // a later answer does not rewrite the record
    // The address arrives in its IPv4-mapped form and must still find the record stored under the
    // plain one.
    f.model.addCamera(QHostAddress("::ffff:192.168.1.20"), second, makeTime(11, 30, 15));

    QCOMPARE(f.model.rowCount(), 1);
    QCOMPARE(added.count(), 0);
    QCOMPARE(cam->lastConnectionRow()->data(1).toString(), QStringLiteral("2024-03-05T11:30:15"));
    QCOMPARE(cam->versionRow()->child(1)->data(1).toString(), QStringLiteral("4.2"));
    // The record keeps the address of its first answer.
    QCOMPARE(cam->address(), QHostAddress("192.168.1.20"));

    QCOMPARE(changed.count(), 1);
    // The time is shown in column 1 of the Last Connection row, so that is the cell the
    // announcement has to cover.
    const QModelIndex changedCell = f.model.indexOf(cam->lastConnectionRow(), 1);
    const QModelIndex from = dataChange(changed.at(0)).topLeft;
    const QModelIndex to = dataChange(changed.at(0)).bottomRight;
    QCOMPARE(from.parent(), changedCell.parent());
    // A wider range than the one cell is accepted; what counts is that the cell lies within the
    // announced rows and columns of the right parent.
    QVERIFY(from.row() <= changedCell.row() && changedCell.row() <= to.row());
    QVERIFY(from.column() <= 1 && to.column() >= 1);
    QCOMPARE(changedCell.data().toString(), QStringLiteral("2024-03-05T11:30:15"));

    // an answer within the same second changes nothing the views show
    f.model.addCamera(QHostAddress("192.168.1.20"), props("A1"), makeTime(11, 30, 15));
    // Still the one signal from the 11:30:15 answer: the shown text ends at the second, so it is
    // the same as before.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(f.model.rowCount(), 1);
}

void TestCameraModel::matchingFollowsTolerantEquality()
{
    // Whatever the index does, the result must be that of QHostAddress's own
    // tolerant comparison, for every pair.
    QList<QHostAddress> addresses;
    // Plain, mapped and compatible forms of one IPv4 address stand beside loopback, unspecified,
    // link-local and global addresses, the places where tolerant comparison has special cases.
    for (const char *text : {"10.0.0.1", "::ffff:10.0.0.1", "::10.0.0.1", "127.0.0.1", "::1",
                             "0.0.0.1", "::ffff:0.0.0.1", "0.0.0.0", "::", "fe80::1", "fe80::2",
                             "2001:db8::1", "2001:db8::1:0:0:1"})
        addresses << QHostAddress(QString::fromLatin1(text));
    // Same bits as fe80::1 in the list, but with a scope; whether the two match is left to
    // isEqual.
    QHostAddress scoped("fe80::1");
    scoped.setScopeId("eth1");
    addresses << scoped;

    // Runs through the pairs in both orders, because the first address is the stored one and the
    // second the one looked up. Fourteen addresses give 196 pairs, each with a fresh model.
    for (const QHostAddress &a : addresses) {
        for (const QHostAddress &b : addresses) {
            Fixture f;
            f.model.addCamera(a, props("S1"), makeTime(10, 0, 0));
            f.model.addCamera(b, props("S1"), makeTime(10, 0, 0));
            // Equal addresses merge into one row and unequal ones make two, because the serial is
            // the same.
            const int expected = a.isEqual(b, QHostAddress::TolerantConversion) ? 1 : 2;
            QVERIFY2(f.model.rowCount() == expected,
                     qPrintable(a.toString() + " vs " + b.toString()));
            // The second address must be found either way, merged or added, while another serial
            // at that address must not be.
            QCOMPARE(f.model.find("S1", b).isNull(), false);
            QCOMPARE(f.model.find("S2", b).isNull(), true);
        }
    }
}

void TestCameraModel::firstCameraInRowOrderWins()
{
    // ::ffff:1.2.3.4 and ::1.2.3.4 differ from each other but both equal 1.2.3.4.
    Fixture f;
    const auto mapped = f.add("::ffff:1.2.3.4", props("S1"), makeTime(10, 0, 0));
    const auto compat = f.add("::1.2.3.4", props("S1"), makeTime(10, 0, 0));
    QCOMPARE(f.model.rowCount(), 2);
    QVERIFY(mapped != compat);

    // This address matches both rows, and the answer goes to the one added first: mapped moves to
    // 12:00 while compat stays at 10:00.
    f.model.addCamera(QHostAddress("1.2.3.4"), props("S1"), makeTime(12, 0, 0));
    QCOMPARE(f.model.rowCount(), 2);
    QCOMPARE(timeText(mapped->lastConnection()), QStringLiteral("2024-03-05T12:00:00"));
    QCOMPARE(timeText(compat->lastConnection()), QStringLiteral("2024-03-05T10:00:00"));
    QCOMPARE(f.model.find("S1", QHostAddress("1.2.3.4")), mapped);
}

void TestCameraModel::clearRestartsNumberingAndDetaches()
{
    Fixture f;
    // The handle is kept beyond the clear so that the test can work on a record the model has let
    // go.
    const auto first = f.add("10.0.0.1", {{"S/N", "A1"}, {"clearKey", "x"}});
    f.add("10.0.0.2", props("A2"));
    f.add("10.0.0.3", props("A3"));
    first->setSystem(QJsonDocument::fromJson(R"({"clearSystemKey": 1})"));

    QSignalSpy reset(&f.model, &QAbstractItemModel::modelReset);
    f.model.clear();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(f.model.rowCount(), 0);
    QVERIFY(allCameras(f.model.root().data()).isEmpty());
    // The registries keep the key names after the cameras are gone.
    QVERIFY(discoveryKeys().contains("clearKey"));
    QVERIFY(systemKeys().contains("clearSystemKey"));

    // The record held elsewhere still works but no longer speaks to the model.
    QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
    // Without an observer the changes below stay within the record: its rows are rebuilt, but the
    // model emits nothing.
    QVERIFY(!first->observer());
    first->setSystem(QJsonDocument::fromJson(R"({"a": 1, "b": 2})"));
    first->setUnavailable(true);
    first->setUpdateStatus(0);
    QCOMPARE(first->systemRow()->childCount(), 2);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(changed.count(), 0);
    // A record that has left the tree has no index, even though the handle keeps it alive.
    QVERIFY(!f.model.indexOf(first).isValid());

    // The same camera again is a new record, numbered from 1.
    QSignalSpy added(&f.model, &CameraModel::newCamera);
    const auto again = f.add("10.0.0.1", props("A1"));
    QCOMPARE(added.count(), 1);
    // The old record is still held by first, so its memory cannot have been reused and different
    // pointers do mean different records.
    QVERIFY(again != first);
    QCOMPARE(f.cameraRows(), QStringList{"Camera #1 A1"});
    QCOMPARE(f.model.indexOf(again).row(), 0);
}

void TestCameraModel::floodFromOneAddressMakesAFewRows()
{
    Fixture f;
    QSignalSpy added(&f.model, &CameraModel::newCamera);
    QSignalSpy limit(&f.model, &CameraModel::cameraLimitReached);
    const QHostAddress flooder("10.0.0.66");
    // Each serial is new, so each answer asks for a row of its own. Past the address's share the
    // answer must be dropped without a row or a signal.
    for (int i = 0; i < 100000; ++i)
        f.model.addCamera(flooder, {{"S/N", QString::number(i)}}, makeTime(10, 0, 0));
    QCOMPARE(f.model.rowCount(), CameraModel::maxCamerasPerAddress);
    QCOMPARE(added.count(), CameraModel::maxCamerasPerAddress);
    // cameraLimitReached belongs to the limit of the whole list; the limit per address is applied
    // without it.
    QCOMPARE(limit.count(), 0);

    // The rows it did get still refresh, and other addresses are untouched.
    f.model.addCamera(flooder, {{"S/N", "0"}}, makeTime(11, 0, 0));
    QCOMPARE(timeText(f.find("0", "10.0.0.66")->lastConnection()),
             QStringLiteral("2024-03-05T11:00:00"));
    QVERIFY(f.add("10.0.0.67", props("other")));

    // After clear the address starts afresh.
    f.model.clear();
    f.add("10.0.0.66", props("again"));
    QCOMPARE(f.cameraRows(), QStringList{"Camera #1 again"});
}

void TestCameraModel::listStopsAtItsLimit()
{
    Fixture f;
    QCOMPARE(f.model.cameraLimit(), 10000);
    // Lowered from the default so that a handful of cameras reaches it.
    f.model.setCameraLimit(3);
    QSignalSpy added(&f.model, &CameraModel::newCamera);
    QSignalSpy limit(&f.model, &CameraModel::cameraLimitReached);
    // Three rounds of six addresses make 18 answers: three add a row, six refresh those rows in
    // the later rounds and nine are refused. The minute is the round number, so the final time of
    // the first camera is 10:02.
    for (int round = 0; round < 3; ++round) {
        for (int i = 1; i <= 6; ++i)
            f.model.addCamera(QHostAddress(QStringLiteral("10.0.1.%1").arg(i)), props("A"),
                              makeTime(10, round, 0));
    }
    QCOMPARE(f.model.rowCount(), 3);
    QCOMPARE(added.count(), 3);
    // Told once, however many cameras are refused.
    QCOMPARE(limit.count(), 1);
    // The signal carries the limit itself.
    QCOMPARE(limit.at(0).at(0).toInt(), 3);
    // Cameras in the list are still refreshed.
    QCOMPARE(timeText(f.find("A", "10.0.1.1")->lastConnection()),
             QStringLiteral("2024-03-05T10:02:00"));

    // A cleared list fills again, and a refusal is told again.
    f.model.clear();
    // The limit of 3 survives the clear, so the fourth camera is refused. add returns a null
    // handle for it, which is ignored here.
    for (int i = 1; i <= 4; ++i)
        f.add(QStringLiteral("10.0.2.%1").arg(i), props("B"));
    QCOMPARE(f.model.rowCount(), 3);
    QCOMPARE(limit.count(), 2);
}

void TestCameraModel::queuedAnswersShareOneInsertion()
{
    FilteredFixture f;
    f.add("10.0.3.1", props("K"), makeTime(9, 0, 0));
    // One place is already taken by K, which leaves room for A, B and C but not for D.
    f.model.setCameraLimit(4);
    QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
    QSignalSpy added(&f.model, &CameraModel::newCamera);
    QSignalSpy limit(&f.model, &CameraModel::cameraLimitReached);
    // A known camera, a repeated new one and one over the limit, all in one turn.
    f.model.queueCamera(QHostAddress("10.0.3.2"), props("A"), makeTime(10, 0, 0));
    f.model.queueCamera(QHostAddress("10.0.3.1"), props("K"), makeTime(10, 0, 1));
    f.model.queueCamera(QHostAddress("10.0.3.2"), props("A"), makeTime(10, 0, 2));
    f.model.queueCamera(QHostAddress("10.0.3.3"), props("B"), makeTime(10, 0, 3));
    f.model.queueCamera(QHostAddress("10.0.3.4"), props("C"), makeTime(10, 0, 4));
    f.model.queueCamera(QHostAddress("10.0.3.5"), props("D"), makeTime(10, 0, 5));
    // Queued answers are not applied until the event loop runs, which QTRY_COMPARE below lets it
    // do.
    QCOMPARE(f.model.rowCount(), 1);
    QTRY_COMPARE(added.count(), 3);
    // Three new cameras arrive as one range behind row 0. Inserted one at a time they would give
    // three announcements, and proxy and views would do their work three times.
    QCOMPARE(ranges(inserted), QStringList{":1-3"});
    QCOMPARE(limit.count(), 1);
    QCOMPARE(f.proxy.rowCount(), 4);
    QCOMPARE(f.cameraRows(),
             (QStringList{"Camera #1 K", "Camera #2 A", "Camera #3 B", "Camera #4 C"}));
    QCOMPARE(timeText(f.find("K", "10.0.3.1")->lastConnection()),
             QStringLiteral("2024-03-05T10:00:01"));
    // The second answer of A was queued before its row existed, yet it updates the same camera
    // instead of adding another.
    QCOMPARE(timeText(f.find("A", "10.0.3.2")->lastConnection()),
             QStringLiteral("2024-03-05T10:00:02"));
}

void TestCameraModel::categoryRebuildIsAnnouncedExactly_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("inserted");

    // An empty before means that setSystem is not called beforehand, so the category starts
    // without rows.
    QTest::newRow("first fill") << QByteArray() << QByteArray(R"({"a": 1, "b": [1, 2], "c": {}})")
                                << QStringList{} << QStringList{"System:0-2"};
    // The two new rows go in behind the three old ones, at 3 and 4, and then rows 0 to 2 are
    // removed. The numbers in both columns are positions at the moment of each announcement, so
    // the new rows end up at 0 and 1.
    QTest::newRow("fewer keys") << QByteArray(R"({"a": 1, "b": 2, "c": 3})")
                                << QByteArray(R"({"b": 5, "d": 6})") << QStringList{"System:0-2"}
                                << QStringList{"System:3-4"};
    QTest::newRow("array replaces object")
        << QByteArray(R"({"a": 1})") << QByteArray(R"([1, [2, 3], 4, 5])")
        << QStringList{"System:0-0"} << QStringList{"System:1-4"};
    // With nothing to insert there is only the removal.
    QTest::newRow("empty object clears") << QByteArray(R"({"a": 1, "b": 2})") << QByteArray("{}")
                                         << QStringList{"System:0-1"} << QStringList{};
    // No rows before and none after, so there must be no announcement at all.
    QTest::newRow("empty after empty")
        << QByteArray("[]") << QByteArray("{}") << QStringList{} << QStringList{};
    // Text that does not parse gives a null document, which leaves the category as it was.
    QTest::newRow("not JSON") << QByteArray(R"({"a": 1})") << QByteArray("<html>") << QStringList{}
                              << QStringList{};
}

void TestCameraModel::categoryRebuildIsAnnouncedExactly()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, inserted);

    Fixture f;
    // A camera in front puts the tested one in row 1, so an announcement for the wrong camera
    // cannot pass by having the same row number.
    f.add("10.0.0.1", props("A0"));
    const auto cam = f.add("10.0.0.2", props("A1"));
    if (!before.isEmpty())
        cam->setSystem(QJsonDocument::fromJson(before));
    const int rowsBefore = cam->systemRow()->childCount();

    // The signals before and after a change are recorded separately, because a proxy uses both and
    // they have to name the same ranges.
    QSignalSpy aboutToRemove(&f.model, &QAbstractItemModel::rowsAboutToBeRemoved);
    QSignalSpy rowsRemoved(&f.model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy aboutToInsert(&f.model, &QAbstractItemModel::rowsAboutToBeInserted);
    QSignalSpy rowsInserted(&f.model, &QAbstractItemModel::rowsInserted);
    // A reset or a layout change would make views drop or recompute their state, so a rebuild has
    // to do without either.
    QSignalSpy reset(&f.model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy layout(&f.model, &QAbstractItemModel::layoutAboutToBeChanged);

    // New rows arrive before the old ones leave, so a filtered view never sees the
    // category empty in between.
    QStringList order;
    connect(&f.model, &QAbstractItemModel::rowsInserted, this, [&] { order << "insert"; });
    connect(&f.model, &QAbstractItemModel::rowsRemoved, this, [&] { order << "remove"; });

    const QJsonDocument doc = QJsonDocument::fromJson(after);
    cam->setSystem(doc);

    // The order can be checked only in the rows that expect both kinds of signal.
    if (!removed.isEmpty() && !inserted.isEmpty())
        QCOMPARE(order, QStringList({"insert", "remove"}));
    QCOMPARE(ranges(aboutToRemove), removed);
    QCOMPARE(ranges(rowsRemoved), removed);
    QCOMPARE(ranges(aboutToInsert), inserted);
    QCOMPARE(ranges(rowsInserted), inserted);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(layout.count(), 0);
    // the announcement is under the right camera
    for (const QSignalSpy *spy : {&rowsRemoved, &rowsInserted}) {
        // The range texts show only the name System, which both cameras have, so the parent index
        // itself is compared too.
        for (const QList<QVariant> &args : *spy)
            QCOMPARE(args.at(0).value<QModelIndex>(), f.model.indexOf(cam->systemRow()));
    }
    if (doc.isNull())
        QCOMPARE(cam->systemRow()->childCount(), rowsBefore);
    else
        QCOMPARE(f.model.rowCount(f.model.indexOf(cam->systemRow())),
                 int(doc.isObject() ? doc.object().size() : doc.array().size()));
}

void TestCameraModel::unavailableCameraRowIsRed()
{
    Fixture f;
    const auto cam = f.add("10.0.0.1", props("A1"));
    const auto other = f.add("10.0.0.2", props("A2"));
    const QModelIndex row = f.model.indexOf(cam);
    QVERIFY(!row.data(Qt::BackgroundRole).isValid());

    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
    cam->setUnavailable(true);
    QCOMPARE(changed.count(), 1);
    const DataChange change = dataChange(changed.at(0));
    // One announcement spans both columns and names only the background role, so views need not
    // fetch the texts again.
    QCOMPARE(change.topLeft, row);
    QCOMPARE(change.bottomRight, row.siblingAtColumn(1));
    QCOMPARE(change.roles, QList<int>{Qt::BackgroundRole});

    const QBrush red(Qt::red, Qt::SolidPattern);
    QCOMPARE(row.data(Qt::BackgroundRole).value<QBrush>(), red);
    QCOMPARE(row.siblingAtColumn(1).data(Qt::BackgroundRole).value<QBrush>(), red);
    // The colour belongs to the camera's own row; its category rows and the other camera stay as
    // they were.
    for (int r = 0; r < f.model.rowCount(row); ++r)
        QVERIFY(!f.model.index(r, 0, row).data(Qt::BackgroundRole).isValid());
    QVERIFY(!f.model.indexOf(other).data(Qt::BackgroundRole).isValid());

    cam->setUnavailable(true); // no change, no announcement
    QCOMPARE(changed.count(), 1);
    cam->setUnavailable(false);
    QCOMPARE(changed.count(), 2);
    QVERIFY(!row.data(Qt::BackgroundRole).isValid());
}

void TestCameraModel::indexesAndHeaders()
{
    Fixture f;
    const auto cam = f.add("10.0.0.1", props("A1"));
    f.add("10.0.0.2", props("A2"));
    cam->setAnpr(QJsonDocument::fromJson(R"({"list": [1, {"deep": true}]})"));

    const QModelIndex camRow = f.model.index(0, 0);
    // An index carries the address of its item. The lambda itemOf in
    // rebuildKeepsOtherCamerasInView depends on this.
    QCOMPARE(camRow.internalPointer(), static_cast<void *>(cam.data()));
    QCOMPARE(f.model.rowCount(camRow), 16);
    // Children hang below column 0 only, the usual Qt convention for trees. An index in column 1
    // has no rows and yields no child index.
    QCOMPARE(f.model.rowCount(camRow.siblingAtColumn(1)), 0);
    QVERIFY(!f.model.index(0, 0, camRow.siblingAtColumn(1)).isValid());
    QCOMPARE(f.model.columnCount(), 2);
    // Two cameras and two columns, so row 2 and column 2 are the first positions outside.
    QVERIFY(!f.model.index(2, 0).isValid());
    QVERIFY(!f.model.index(0, 2).isValid());
    QVERIFY(!f.model.parent(camRow).isValid());

    // Walk down to "deep" and back up by parent().
    const QModelIndex anpr = f.model.index(6, 0, camRow);
    QCOMPARE(anpr.data().toString(), QStringLiteral("ANPR"));
    const QModelIndex list = f.model.index(0, 0, anpr);
    const QModelIndex second = f.model.index(1, 0, list);
    // The elements of the array are rows of their own. The second one is an object whose only
    // member, deep, is its row 0, and column 1 holds the value.
    const QModelIndex deep = f.model.index(0, 1, second);
    QCOMPARE(deep.data().toString(), QStringLiteral("true"));
    QCOMPARE(deep.parent(), second);
    QCOMPARE(second.parent(), list);
    QCOMPARE(list.parent(), anpr);
    QCOMPARE(anpr.parent(), camRow);
    QCOMPARE(f.model.indexOf(cam->anprRow()), anpr);

    QVERIFY(!f.model.data(QModelIndex()).isValid());
    QVERIFY(!camRow.data(Qt::EditRole).isValid());
    QVERIFY(!camRow.data(Qt::ToolTipRole).isValid());
    // The root is not shown, so it is represented by the invalid index, and so is a null handle.
    QVERIFY(!f.model.indexOf(f.model.root()).isValid());
    QVERIFY(!f.model.indexOf(QSharedPointer<Item>()).isValid());

    // allCameras of an item that holds no cameras gives null handles in place.
    const QList<QSharedPointer<CameraItem>> none = allCameras(cam.data());
    // One entry per child, so positions in the list match rows even where a child is no camera.
    QCOMPARE(none.size(), 16);
    QVERIFY(std::all_of(none.begin(), none.end(), [](const auto &c) { return c.isNull(); }));
    QVERIFY(allCameras(nullptr).isEmpty());
}

void TestCameraModel::headerData_data()
{
    QTest::addColumn<int>("section");
    // Passed as int and cast back in the test, so the data table needs only plain types.
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("name column") << 0 << int(Qt::Horizontal) << int(Qt::DisplayRole)
                                 << QVariant(QStringLiteral("Camera Property"));
    QTest::newRow("value column") << 1 << int(Qt::Horizontal) << int(Qt::DisplayRole)
                                  << QVariant(QStringLiteral("Value"));
    QTest::newRow("beyond the columns")
        << 2 << int(Qt::Horizontal) << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("vertical") << 0 << int(Qt::Vertical) << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("edit role") << 0 << int(Qt::Horizontal) << int(Qt::EditRole) << QVariant();
    QTest::newRow("tool tip role")
        << 1 << int(Qt::Horizontal) << int(Qt::ToolTipRole) << QVariant();
}

void TestCameraModel::headerData()
{
    QFETCH(int, section);
    QFETCH(int, orientation);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    Fixture f;
    QCOMPARE(f.model.headerData(section, Qt::Orientation(orientation), role), expected);
}

void TestCameraModel::hostileDocuments_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("depth");   // rows along the first-child chain, -1: refused
    QTest::addColumn<int>("topRows"); // rows directly under the category

    // Deep enough to strain code that recurses per level, yet still accepted by the JSON parser,
    // as the isNull check in the test confirms.
    const int deep = 1000;
    // Each nested object adds one row named k, and the innermost k holds the 1, so 1,000 objects
    // make a chain of 1,000 rows.
    QTest::newRow("objects 1,000 deep")
        << QByteArray(R"({"k":)").repeated(deep) + "1" + QByteArray("}").repeated(deep) << deep
        << 1;
    QTest::newRow("arrays 1,000 deep")
        << QByteArray("[").repeated(deep) + "1" + QByteArray("]").repeated(deep) << deep << 1;
    QByteArray wide = "{";
    for (int i = 0; i < 200000; ++i)
        wide += "\"m" + QByteArray::number(i) + "\":[" + QByteArray::number(i) + "],";
    // Removes the comma after the last member, which would make the document invalid.
    wide.chop(1);
    wide += "}";
    // Each member is an array of one number, so the first chain has two rows: the member and its
    // element.
    QTest::newRow("200,000 members") << wide << 2 << 200000;
    // The parser refuses this text, so the earlier document stays and its single row is what the 1
    // stands for.
    QTest::newRow("nesting past the parser's limit")
        << QByteArray("[").repeated(100000) + QByteArray("]").repeated(100000) << -1 << 1;
}

void TestCameraModel::hostileDocuments()
{
    QFETCH(QByteArray, json);
    QFETCH(int, depth);
    QFETCH(int, topRows);

    Fixture f;
    const auto cam = f.add("10.0.0.1", props("A1"));
    const QJsonDocument previous = QJsonDocument::fromJson(R"({"kept": 1})");
    cam->setSystem(previous);

    const QJsonDocument doc = QJsonDocument::fromJson(json);
    QCOMPARE(doc.isNull(), depth < 0);
    cam->setSystem(doc);

    const QSharedPointer<Item> system = cam->systemRow();
    QCOMPARE(system->childCount(), topRows);
    if (depth < 0) {
        // The record must still hold the earlier document as well as its rows.
        QCOMPARE(static_cast<JsonItem *>(system.data())->document(), previous);
        QCOMPARE(system->firstChild()->data(0).toString(), QStringLiteral("kept"));
    } else {
        int levels = 0;
        QModelIndex index = f.model.indexOf(system);
        // Goes down by row 0 until a row has no children. It uses the model's own indexes and a
        // loop, so the walk needs no deep call stack itself.
        while (f.model.rowCount(index) > 0) {
            index = f.model.index(0, 0, index);
            ++levels;
        }
        QCOMPARE(levels, depth);
        // the way back up agrees with the way down
        for (int i = 0; i < levels; ++i)
            index = index.parent();
        QCOMPARE(index, f.model.indexOf(system));
    }
    // and the tree goes away again in one piece
    f.model.clear();
}

void TestCameraModel::rebuildKeepsOtherCamerasInView_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("stillMatches");

    // The new key is spelled Gain and the filter GAIN, so the match depends on the proxy ignoring
    // case.
    QTest::newRow("filter active, rebuilt camera still matches")
        << "GAIN" << QByteArray(R"({"Gain": 9, "iso": 100, "zoom": [1, 2]})") << true;
    QTest::newRow("filter active, rebuilt camera no longer matches")
        << "GAIN" << QByteArray(R"({"iso": 100})") << false;
    QTest::newRow("filter active, rebuilt with an empty document")
        << "GAIN" << QByteArray("[]") << false;
    QTest::newRow("no filter") << "" << QByteArray(R"({"gain": 9, "iso": 100})") << true;
}

void TestCameraModel::rebuildKeepsOtherCamerasInView()
{
    QFETCH(QString, filter);
    QFETCH(QByteArray, json);
    QFETCH(bool, stillMatches);

    FilteredFixture f;
    QSortFilterProxyModel &proxy = f.proxy;
    QTreeView view;
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setModel(&proxy);
    view.resize(600, 800);
    view.show();

    QList<QSharedPointer<CameraItem>> cams;
    for (int i = 0; i < 5; ++i) {
        const auto cam =
            f.add(QStringLiteral("10.0.0.%0").arg(i + 1), props(QString("S%0").arg(i)));
        cam->setSystem(QJsonDocument::fromJson(
            QStringLiteral(R"({"gain": %0, "exposure": 20, "modes": ["a", "b"]})")
                .arg(i)
                .toUtf8()));
        cam->setAnpr(QJsonDocument::fromJson(R"({"country": "D"})"));
        cams << cam;
    }
    proxy.setFilterRegularExpression(filter);
    // The filter is applied before expandAll, so only rows that pass it are expanded and counted
    // in the state below.
    proxy.invalidate();
    view.expandAll();
    QCOMPARE(proxy.rowCount(), 5);
    // Under the filter, System is the only category left, because gain is found nowhere else.
    QCOMPARE(proxy.rowCount(proxy.index(0, 0)), filter.isEmpty() ? 16 : 1);

    // State is compared by item, not by index: rows can move when the filter drops a camera, while
    // the items of the other cameras stay the same objects.
    const auto itemOf = [&](const QModelIndex &proxyIndex) {
        return static_cast<Item *>(proxy.mapToSource(proxyIndex).internalPointer());
    };
    // select a camera row, a category row and a JSON row of three other cameras
    const auto select = [&](Item *item) {
        view.selectionModel()->select(proxy.mapFromSource(f.model.indexOf(item)),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    select(cams[0].data());
    select(cams[1]->systemRow().data());
    // A JSON object keeps its keys sorted, giving exposure, gain and modes, so gain is row 1.
    select(cams[4]->systemRow()->child(1).data()); // "gain"
    select(cams[2]->systemRow().data());
    // NoUpdate moves the current row without touching the selection made above.
    view.selectionModel()->setCurrentIndex(proxy.mapFromSource(f.model.indexOf(cams[4].data())),
                                           QItemSelectionModel::NoUpdate);

    Item *const rebuilt = cams[2].data();
    // Records which rows are expanded, which are selected and how many are visible, leaving out
    // the rebuilt camera. Skipping its row before it is put on the list skips everything below it
    // too.
    const auto state = [&](QSet<Item *> &expanded, QSet<Item *> &selected, int &visible) {
        expanded.clear();
        selected.clear();
        visible = 0;
        QList<QModelIndex> todo{QModelIndex()};
        while (!todo.isEmpty()) {
            const QModelIndex parent = todo.takeLast();
            for (int r = 0; r < proxy.rowCount(parent); ++r) {
                const QModelIndex index = proxy.index(r, 0, parent);
                if (cameraOf(itemOf(index)) == rebuilt)
                    continue;
                ++visible;
                if (view.isExpanded(index))
                    expanded.insert(itemOf(index));
                todo << index;
            }
        }
        for (const QModelIndex &index : view.selectionModel()->selectedRows()) {
            if (cameraOf(itemOf(index)) != rebuilt)
                selected.insert(itemOf(index));
        }
    };
    QSet<Item *> expandedBefore, selectedBefore, expandedAfter, selectedAfter;
    int visibleBefore = 0, visibleAfter = 0;
    state(expandedBefore, selectedBefore, visibleBefore);
    // Four rows were selected, and the System row of the rebuilt camera does not count.
    QCOMPARE(selectedBefore.size(), 3);
    QVERIFY(expandedBefore.size() >= 8); // four cameras and their System rows

    cams[2]->setSystem(QJsonDocument::fromJson(json));
    // the main window refreshes its filter after every category reply
    proxy.invalidate();
    // Lets the view finish work it has put off to the event loop before its state is read again.
    QCoreApplication::processEvents();

    state(expandedAfter, selectedAfter, visibleAfter);
    QCOMPARE(expandedAfter, expandedBefore);
    QCOMPARE(selectedAfter, selectedBefore);
    QCOMPARE(visibleAfter, visibleBefore);
    QCOMPARE(itemOf(view.currentIndex()), static_cast<Item *>(cams[4].data()));
    QCOMPARE(proxy.rowCount(), stillMatches ? 5 : 4);
    // A row the filter has dropped maps to an invalid index, so validity shows whether the camera
    // is still in view.
    const QModelIndex rebuiltRow = proxy.mapFromSource(f.model.indexOf(rebuilt));
    QCOMPARE(rebuiltRow.isValid(), stillMatches);
    if (stillMatches) {
        const QModelIndex system = proxy.mapFromSource(f.model.indexOf(cams[2]->systemRow()));
        // In both matching documents the gain key sorts before iso, so it is row 0 after the
        // rebuild.
        const QModelIndex gain =
            proxy.mapFromSource(f.model.indexOf(cams[2]->systemRow()->child(0)));
        QCOMPARE(gain.siblingAtColumn(1).data().toString(), QStringLiteral("9"));
        // Under the filter only the gain row is left; without it both keys of the new document
        // show.
        QCOMPARE(proxy.rowCount(system), filter.isEmpty() ? 2 : 1);
        if (filter.isEmpty()) {
            // with nothing filtered away the rebuilt camera keeps its own state too
            QVERIFY(view.isExpanded(rebuiltRow));
            QVERIFY(view.isExpanded(system));
            QVERIFY(view.selectionModel()->isRowSelected(system.row(), system.parent()));
        }
    }
}

void TestCameraModel::proxyFollowsChangesWithoutInvalidate_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("change"); // 0 System rebuild, 1 later answer
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("visibleBefore");
    QTest::addColumn<int>("visibleAfter");

    // Each of the three cameras starts with gain, so replacing the document of one leaves two.
    QTest::newRow("rebuild loses the only match")
        << "gain" << 0 << QByteArray(R"({"iso": 5})") << 3 << 2;
    QTest::newRow("rebuild brings a match") << "iso" << 0 << QByteArray(R"({"ISO": 5})") << 0 << 1;
    // The match is a value three levels below System: the member a, its array element, and b
    // inside that.
    QTest::newRow("nested match appears")
        << "deep" << 0 << QByteArray(R"({"a": [{"b": "deep"}]})") << 0 << 1;
    // The cameras answer first at 10:00:00, so none matches until one of them answers a second
    // later. Only the shown time changes, no row is added.
    QTest::newRow("Last Connection starts to match") << "T10:00:01" << 1 << QByteArray() << 0 << 1;
}

void TestCameraModel::proxyFollowsChangesWithoutInvalidate()
{
    QFETCH(QString, filter);
    QFETCH(int, change);
    QFETCH(QByteArray, json);
    QFETCH(int, visibleBefore);
    QFETCH(int, visibleAfter);

    FilteredFixture f;
    QSortFilterProxyModel &proxy = f.proxy;
    QList<QSharedPointer<CameraItem>> cams;
    for (int i = 0; i < 3; ++i) {
        cams << f.add(QStringLiteral("10.0.0.%0").arg(i + 1), props(QString("S%0").arg(i)));
        cams.last()->setSystem(QJsonDocument::fromJson(R"({"gain": 1, "x": 2})"));
    }
    proxy.setFilterRegularExpression(filter);
    // Refreshes the filter before the change only. After the change the proxy has nothing but the
    // model's signals to go by.
    proxy.invalidate();
    QCOMPARE(proxy.rowCount(), visibleBefore);

    // exact announcements are all the proxy needs to stay right
    if (change == 0)
        cams[1]->setSystem(QJsonDocument::fromJson(json));
    else
        f.model.addCamera(QHostAddress("10.0.0.2"), props("S1"), makeTime(10, 0, 1));
    // Both kinds of change concern the second camera, whose serial is S1 and whose address is
    // 10.0.0.2.
    QCOMPARE(proxy.rowCount(), visibleAfter);
    if (visibleAfter > visibleBefore)
        QVERIFY(proxy.mapFromSource(f.model.indexOf(cams[1])).isValid());
    else
        QVERIFY(!proxy.mapFromSource(f.model.indexOf(cams[1])).isValid());
}

void TestCameraModel::snapshotFromAnotherThread()
{
    Fixture f;
    // The reader holds its own handle to the root. The model keeps using this root after a clear,
    // which the size check in each round relies on.
    const QSharedPointer<Item> root = f.model.root();
    std::atomic<bool> stop{false};
    std::atomic<int> snapshots{0};
    // The reader only counts faults. They are compared on the main thread, since QCOMPARE and
    // QVERIFY leave the function they stand in and would not end the test from inside the lambda.
    std::atomic<int> faults{0};
    QThread *reader = QThread::create([&] {
        while (!stop.load()) {
            const QList<QSharedPointer<CameraItem>> cams = cameraSnapshot(root);
            // cameras are appended one by one and cleared all at once: any
            // consistent list is numbered 1..n
            for (int i = 0; i < cams.size(); ++i) {
                // A null handle or a gap in the numbers would mean that the list was read halfway
                // through an insertion or a clear.
                if (!cams.at(i) || cams.at(i)->number() != i + 1)
                    faults.fetch_add(1);
            }
            snapshots.fetch_add(1);
            QThread::yieldCurrentThread();
        }
    });
    reader->start();

    // the tester walks the whole model after every insertion: keep the fleet small
    for (int round = 0; round < 10; ++round) {
        // Each camera has its own address, so the limit per address does not cut the round short.
        for (int i = 0; i < 30; ++i)
            f.add(QStringLiteral("10.1.%0.%1").arg(round).arg(i), props("T"));
        QCOMPARE(cameraSnapshot(root).size(), 30);
        f.model.clear();
    }
    // The reader may not have had any time yet; without a single snapshot the zero faults below
    // would prove nothing.
    QTRY_VERIFY(snapshots.load() > 0);
    // The order matters: the flag ends the loop, wait returns once the thread has finished, and
    // only then may the thread object be deleted and the count be final.
    stop = true;
    reader->wait();
    delete reader;
    QCOMPARE(faults.load(), 0);
    QVERIFY(cameraSnapshot(root).isEmpty());
}

void TestCameraModel::heapIsTrimmedAfterLargeChanges()
{
    Fixture f;
    const auto cam = f.add("10.0.0.1", props("T1"));
    QSignalSpy trimmed(&f.model.heapTrim(), &HeapTrim::trimmed);
    // Gives a flat object, so the number of members is the number of rows it makes under System.
    auto documentOf = [](int members) {
        QJsonObject object;
        for (int m = 0; m < members; ++m)
            object.insert(QStringLiteral("k%1").arg(m), m);
        return QJsonDocument(object);
    };

    // Small changes leave the heap alone.
    cam->setSystem(documentOf(10));
    // Waits longer than the quiet time, so a trim set off by these ten rows would have shown up by
    // now.
    QVERIFY(!trimmed.wait(HeapTrim::quietMs + 500));

    // A large rebuild, then a quiet moment: one trim, however many rebuilds came first.
    for (int round = 0; round < 3; ++round)
        cam->setSystem(documentOf(HeapTrim::rowThreshold / 2));
    QVERIFY(trimmed.wait(HeapTrim::quietMs * 3));
    // A second full quiet period without a signal shows that the three rebuilds led to one trim
    // and not to one each.
    QVERIFY(!trimmed.wait(HeapTrim::quietMs + 500));
    QCOMPARE(trimmed.count(), 1);
}

// A full QApplication is needed because one of the tests shows a QTreeView.
QTEST_MAIN(TestCameraModel)
#include "tst_cameramodel.moc"
