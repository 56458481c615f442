/*
 * Tests a flat table with one row per camera, laid over the camera tree, and a sorting proxy on
 * top of it. Each test builds its own chain, feeds cameras into the tree model, changes the
 * returned items directly and reads the outcome from the table or the proxy. The table shows a new
 * value at once but announces it later, so a check of the proxy's order after a change must first
 * let the event loop run.
 */
#include "model/CameraModel.h"
#include "model/FleetOverviewModel.h"
#include "tests/common/MakeTime.h"

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>

#include <memory>

namespace {

// The camera model, the overview over it and a sorting proxy above, all three
// watched by the tester for the whole test.
struct Fleet
{
    // Declared from the bottom of the chain to the top. Members are destroyed in reverse, so the
    // testers go first and the tree model last, and no layer outlives the one it reads from.
    CameraModel model;
    FleetOverviewModel table;
    QSortFilterProxyModel sorted;
    std::unique_ptr<QAbstractItemModelTester> tableTester, sortedTester;

    Fleet()
    {
        // The chain is wired while the model is still empty, so every camera has to reach the
        // table and the proxy through model signals.
        table.setSourceModel(&model);
        sorted.setSourceModel(&table);
        sorted.setSortRole(FleetOverviewModel::SortRole);
        // QtTest mode makes a broken model rule fail the test that is running.
        tableTester = std::make_unique<QAbstractItemModelTester>(
            &table, QAbstractItemModelTester::FailureReportingMode::QtTest);
        sortedTester = std::make_unique<QAbstractItemModelTester>(
            &sorted, QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    // Plays one answer of a camera at a fixed time and returns the item the model holds for it, so
    // that a test can change that camera directly.
    QSharedPointer<CameraItem> add(const QString &address, const QString &serial)
    {
        model.addCamera(QHostAddress(address), {{"S/N", serial}, {"Version", "4.2"}},
                        makeTime(10, 0, 0));
        return model.find(serial, QHostAddress(address));
    }
    // Takes the model as an argument because the table and the proxy share column numbers but
    // differ in row order.
    QStringList column(QAbstractItemModel &m, int c) const
    {
        QStringList texts;
        for (int r = 0; r < m.rowCount(); ++r)
            texts << m.index(r, c).data().toString();
        return texts;
    }
};

} // namespace

class TestFleetOverviewModel : public QObject
{
    Q_OBJECT

private slots:
    void oneRowPerCameraWithItsColumns();
    void sortsByColumn_data();
    void sortsByColumn();
    void followsChangesOfTheTree();
    void countsUnavailableCameras();
    void chosenProperties();
    void clearEmptiesTheTable();
};

void TestFleetOverviewModel::oneRowPerCameraWithItsColumns()
{
    Fleet f;
    f.add("10.0.0.2", "SN2");
    f.add("10.0.0.1", "SN1");
    f.add("fe80::1", "SN3");
    // A second answer of a known camera adds no row.
    f.add("10.0.0.2", "SN2");
    QCOMPARE(f.table.rowCount(), 3);
    // No property column is chosen yet. The cast is there because QCOMPARE wants the same type on
    // both sides.
    QCOMPARE(f.table.columnCount(), int(FleetOverviewModel::fixedColumns));
    QStringList headers;
    for (int c = 0; c < f.table.columnCount(); ++c)
        headers << f.table.headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, QStringList({"No.", "Serial", "Address", "Availability", "Last Login",
                                   "Update Status"}));
    QCOMPARE(f.column(f.table, FleetOverviewModel::Number), QStringList({"1", "2", "3"}));
    QCOMPARE(f.column(f.table, FleetOverviewModel::Serial), QStringList({"SN2", "SN1", "SN3"}));
    QCOMPARE(f.column(f.table, FleetOverviewModel::Address),
             QStringList({"10.0.0.2", "10.0.0.1", "fe80::1"}));
    QCOMPARE(f.column(f.table, FleetOverviewModel::LastLogin),
             QStringList({"Never", "Never", "Never"}));
    QCOMPARE(f.column(f.table, FleetOverviewModel::UpdateStatus),
             QStringList({"Unknown", "Unknown", "Unknown"}));
    // Rows have no children, and map to the camera rows of the tree.
    QVERIFY(!f.table.hasChildren(f.table.index(0, 0)));
    // Whatever the column, a table cell maps to column 0 of its camera: row 1, column 3 becomes
    // row 1, column 0 of the tree.
    QCOMPARE(f.table.mapToSource(f.table.index(1, 3)), f.model.index(1, 0));
    QCOMPARE(f.table.mapFromSource(f.model.index(2, 0)).row(), 2);
    // A row below the first camera. It must map to nothing, not to the row of the camera it
    // belongs to.
    const QModelIndex propertyRow = f.model.index(0, 0, f.model.index(0, 0));
    QVERIFY(!f.table.mapFromSource(propertyRow).isValid());
    QCOMPARE(f.table.cameraAt(2)->serial(), QString("SN3"));
}

// The serials are listed as expected from top to bottom. The cameras arrive as SN9, SN10, SN2,
// SN6, SN1, which is both the "No." order and the order among equal keys.
void TestFleetOverviewModel::sortsByColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("serials"); // ascending
    QTest::newRow("No.") << int(FleetOverviewModel::Number)
                         << QStringList({"SN9", "SN10", "SN2", "SN6", "SN1"});
    // Serials compare as text, so "SN10" comes before "SN2".
    QTest::newRow("serial") << int(FleetOverviewModel::Serial)
                            << QStringList({"SN1", "SN10", "SN2", "SN6", "SN9"});
    // Numeric address order, not text order ("10.0.0.10" after "10.0.0.9"), IPv6 last.
    QTest::newRow("address") << int(FleetOverviewModel::Address)
                             << QStringList({"SN2", "SN9", "SN10", "SN1", "SN6"});
    // Available cameras come first. SN10 and SN1 are the unavailable ones, and both groups keep
    // their order of arrival.
    QTest::newRow("availability") << int(FleetOverviewModel::Availability)
                                  << QStringList({"SN9", "SN2", "SN6", "SN10", "SN1"});
    // Cameras that never logged in come first, then SN6 from an hour ago, then SN10 from just now.
    QTest::newRow("last login") << int(FleetOverviewModel::LastLogin)
                                << QStringList({"SN9", "SN2", "SN1", "SN6", "SN10"});
}

void TestFleetOverviewModel::sortsByColumn()
{
    QFETCH(int, column);
    QFETCH(QStringList, serials);
    Fleet f;
    f.add("10.0.0.9", "SN9");
    const auto ten = f.add("10.0.0.10", "SN10");
    f.add("10.0.0.2", "SN2");
    const auto six = f.add("2001:db8::1", "SN6");
    const auto one = f.add("10.0.1.1", "SN1");
    ten->setUnavailable(true);
    one->setUnavailable(true);
    {
        // The item's mutex is held while its last login is written, and the block releases it
        // before the table is told.
        QMutexLocker lock(&six->mutex);
        six->setLastLogin(std::chrono::system_clock::now() - std::chrono::hours(1));
    }
    {
        QMutexLocker lock(&ten->mutex);
        ten->setLastLogin(std::chrono::system_clock::now());
    }
    // The new last logins are reported by hand, before the sort reads their keys.
    f.table.cameraChanged(six);
    f.table.cameraChanged(ten);
    f.sorted.sort(column, Qt::AscendingOrder);
    // Equal keys keep the model's order.
    QCOMPARE(f.column(f.sorted, FleetOverviewModel::Serial), serials);
    // Row 4 is the last of five, so it holds the greatest key. Only keys are compared after the
    // reversal, as equal ones may belong to different cameras: by availability SN1 ends the
    // ascending order, but SN10 leads the descending one.
    const QVariant highest = f.sorted.index(4, column).data(FleetOverviewModel::SortRole);
    f.sorted.sort(column, Qt::DescendingOrder);
    QCOMPARE(f.sorted.index(0, column).data(FleetOverviewModel::SortRole), highest);
}

void TestFleetOverviewModel::followsChangesOfTheTree()
{
    Fleet f;
    f.add("10.0.0.1", "SN1");
    const auto two = f.add("10.0.0.2", "SN2");
    // Both cameras still tie on "Unknown", so SN1 is on top. SN2 has to move up later without a
    // second call of sort().
    f.sorted.sort(FleetOverviewModel::UpdateStatus, Qt::DescendingOrder);
    QSignalSpy changed(&f.table, &QAbstractItemModel::dataChanged);
    two->setUpdateStatus(0);
    // The value is there at once; the change is told a moment later, once for all rows.
    QVERIFY2(
        f.table.index(1, FleetOverviewModel::UpdateStatus).data().toString().startsWith("Updated"),
        "before the announcement");
    // No event loop has run since the setter, so nothing can have been announced yet; wait() runs
    // one.
    QCOMPARE(changed.size(), 0);
    QVERIFY(changed.wait(2000));
    QCOMPARE(changed.size(), 1);
    // Argument 0 is the top left index of the changed range, here the row of SN2.
    QCOMPARE(changed.constLast().at(0).toModelIndex().row(), 1);
    QVERIFY2(
        f.table.index(1, FleetOverviewModel::UpdateStatus).data().toString().startsWith("Updated"),
        qPrintable(f.table.index(1, FleetOverviewModel::UpdateStatus).data().toString()));
    // The sorting proxy re-sorted the changed row.
    QCOMPARE(f.column(f.sorted, FleetOverviewModel::Serial), QStringList({"SN2", "SN1"}));
    const QString status = f.sorted.index(0, FleetOverviewModel::UpdateStatus).data().toString();
    QVERIFY2(status.startsWith("Updated"), qPrintable(status));
}

void TestFleetOverviewModel::countsUnavailableCameras()
{
    Fleet f;
    // Created before the first camera, so the additions count as changes too and must share the
    // one signal with the setters.
    QSignalSpy counts(&f.table, &FleetOverviewModel::countsChanged);
    const auto one = f.add("10.0.0.1", "SN1");
    const auto two = f.add("10.0.0.2", "SN2");
    f.add("10.0.0.3", "SN3");
    one->setUnavailable(true);
    two->setUnavailable(true);
    // The count goes 1, 2, 1 and stays 1: SN2 comes back, and setting SN1 a second time must not
    // count it twice.
    two->setUnavailable(false);
    one->setUnavailable(true);
    QCOMPARE(f.table.cameraCount(), 3);
    QCOMPARE(f.table.unavailableCount(), 1);
    // Announced once per event-loop turn, not once per change.
    QVERIFY(counts.wait(1000));
    QCOMPARE(counts.size(), 1);
    // Not colour alone: the text says it, with a symbol.
    QCOMPARE(f.table.index(0, FleetOverviewModel::Availability).data().toString(),
             FleetOverviewModel::unavailableText());
    QCOMPARE(FleetOverviewModel::unavailableText(), QString::fromUtf8("\u2717 Unavailable"));
    QCOMPARE(f.table.index(1, FleetOverviewModel::Availability).data().toString(),
             QString::fromUtf8("\u2713 Available"));
}

void TestFleetOverviewModel::chosenProperties()
{
    Fleet f;
    const auto one = f.add("10.0.0.1", "SN1");
    const auto two = f.add("10.0.0.2", "SN2");
    one->setSystem(QJsonDocument::fromJson(R"({"hostname":"gate-b","uptime":900,"site":"x"})"));
    two->setSystem(QJsonDocument::fromJson(R"({"hostname":"gate-a","uptime":80})"));
    // The repeated "uptime" is dropped at its second place, while "missing" keeps a column
    // although neither camera has such a value.
    f.table.setPropertyColumns({"uptime", "hostname", "uptime", "missing"});
    QCOMPARE(f.table.propertyColumns(), QStringList({"uptime", "hostname", "missing"}));
    QCOMPARE(f.table.columnCount(), int(FleetOverviewModel::fixedColumns) + 3);
    // Property columns follow the fixed ones in the chosen order: uptime here, hostname at +1,
    // missing at +2.
    const int uptime = FleetOverviewModel::fixedColumns;
    QCOMPARE(f.table.headerData(uptime + 1, Qt::Horizontal).toString(), QString("hostname"));
    QCOMPARE(f.column(f.table, uptime), QStringList({"900", "80"}));
    QCOMPARE(f.column(f.table, uptime + 1), QStringList({"gate-b", "gate-a"}));
    QCOMPARE(f.column(f.table, uptime + 2), QStringList({"", ""}));
    // Numbers sort as numbers.
    f.sorted.sort(uptime, Qt::AscendingOrder);
    QCOMPARE(f.column(f.sorted, FleetOverviewModel::Serial), QStringList({"SN2", "SN1"}));
    // A new document shows at once, and re-sorts once announced.
    one->setSystem(QJsonDocument::fromJson(R"({"hostname":"gate-c","uptime":5})"));
    QCOMPARE(f.table.index(0, uptime + 1).data().toString(), QString("gate-c"));
    // Retries while the event loop runs, until the announcement has moved SN1, now at 5, above SN2
    // at 80. Nothing is then left waiting that the spy below could count.
    QTRY_COMPARE(f.column(f.sorted, FleetOverviewModel::Serial), QStringList({"SN1", "SN2"}));
    // Rows of other categories change no column and are not announced.
    QSignalSpy changed(&f.table, &QAbstractItemModel::dataChanged);
    two->setAnpr(QJsonDocument::fromJson(R"({"country":"D"})"));
    // Asks for the announcement now, so the zero below does not merely mean that a change is still
    // waiting.
    f.table.announceChanges();
    QCOMPARE(changed.size(), 0);
    // More than the bound are not taken.
    QStringList many;
    // All twenty keys differ, so the bound decides the size and not the removal of duplicates.
    for (int i = 0; i < 20; ++i)
        many << QString("key%1").arg(i);
    f.table.setPropertyColumns(many);
    QCOMPARE(f.table.propertyColumns().size(), FleetOverviewModel::maxPropertyColumns);
}

void TestFleetOverviewModel::clearEmptiesTheTable()
{
    Fleet f;
    // One camera is unavailable before the clearing, so the count has to fall back to 0 along with
    // the rows.
    f.add("10.0.0.1", "SN1")->setUnavailable(true);
    f.add("10.0.0.2", "SN2");
    f.sorted.sort(FleetOverviewModel::Serial, Qt::DescendingOrder);
    f.model.clear();
    QCOMPARE(f.table.rowCount(), 0);
    QCOMPARE(f.sorted.rowCount(), 0);
    QCOMPARE(f.table.unavailableCount(), 0);
    // A camera added afterwards shows that the chain still works, and it must not take over the
    // unavailable state of the former first row.
    f.add("10.0.0.3", "SN3");
    QCOMPARE(f.column(f.sorted, FleetOverviewModel::Serial), QStringList({"SN3"}));
    QCOMPARE(f.table.unavailableCount(), 0);
}

// Runs on a QCoreApplication, which is enough for the event loop that the spies wait in and needs
// no display.
QTEST_GUILESS_MAIN(TestFleetOverviewModel)
#include "tst_fleetoverviewmodel.moc"
