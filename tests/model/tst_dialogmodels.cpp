/*
 * Checks two small sets of Qt item models: a camera list whose rows carry a state that two filters
 * split on, and an editable table of property names and values. The camera tests build entries,
 * hand the list a pointer to them, change states through the list and then read the rows back
 * through the filters. Signal spies count what is announced, since the number and extent of the
 * signals matter here as well as the final rows. Model testers stay attached throughout, so a
 * broken model contract fails a test even where no comparison looks for it.
 */
#include "model/CameraList.h"
#include "model/PropertyEditor.h"
#include "model/RootItem.h"
#include "model/StatusFilter.h"
#include "tests/common/DataChange.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

namespace {

using Tester = QAbstractItemModelTester;
// With this mode a tester's finding is recorded as a failure of the running test instead of being
// logged or ending the process.
const Tester::FailureReportingMode reporting = Tester::FailureReportingMode::QtTest;

// Cameras with the serials SN0, SN1, ... at 10.0.0.1, 10.0.0.2, ...
QList<CameraEntry> makeEntries(int count, const QSharedPointer<Item> &root)
{
    QList<CameraEntry> entries;
    for (int i = 0; i < count; ++i) {
        // The id is one above the row, and so is the last part of the address while it fits one
        // byte: row 2 gets id 3, serial SN2 and 10.0.0.3. From row 255 on the sum carries, giving
        // 10.0.1.0.
        auto cam = QSharedPointer<CameraItem>::create(i + 1, QStringLiteral("SN%1").arg(i),
                                                      QHostAddress(0x0a000001u + quint32(i)),
                                                      std::tm{}, root);
        // State 0 puts every new entry on the side of the filter built with 0.
        entries.append({0, cam});
    }
    return entries;
}

// Reads the display text of column 0 in row order, so two models compare equal only if their rows
// also come in the same order.
QStringList texts(const QAbstractItemModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, 0).data().toString();
    return out;
}

// A camera list with its two filters as the bulk dialog uses them, each under a tester.
struct Pair
{
    // Member order matters. The root must exist before the constructor passes it to makeEntries,
    // and the entries come before the list that is given their address, so they are destroyed
    // after it. The testers come last and go first, while their models still exist.
    QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    QList<CameraEntry> entries;
    CameraList list;
    StatusFilter available{0};
    StatusFilter selected{1};
    Tester listTester{&list, reporting};
    Tester availableTester{&available, reporting};
    Tester selectedTester{&selected, reporting};

    explicit Pair(int count) : entries(makeEntries(count, root))
    {
        // The filters are connected while the list is still empty, so setList also exercises how
        // they and their testers take in a whole new list.
        available.setSourceModel(&list);
        selected.setSourceModel(&list);
        list.setList(&entries);
    }
};

} // namespace

class tst_DialogModels : public QObject
{
    Q_OBJECT

private slots:
    void cameraListShowsSerialAndAddress();
    void cameraListWithoutList();
    void setStateOutsideTheListDoesNothing();
    void newListIsAllAvailable();
    void sameStateIsStillAnnounced();
    // Qt Test does not run a slot ending in _data as a test. It calls it first to fill the table,
    // then runs the slot of the same name once per table row.
    void statesMoveRowsBetweenFilters_data();
    void statesMoveRowsBetweenFilters();
    void runsAreAnnouncedTogether();
    void rowsWithoutStateCountAsAvailable();

    void propertyEditorProperties();
    void propertyEditorSetNamesTwice();
    void propertyEditorCells();
};

void tst_DialogModels::cameraListShowsSerialAndAddress()
{
    const QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    QList<CameraEntry> entries{{1, QSharedPointer<CameraItem>::create(
                                       1, QStringLiteral("1234"),
                                       QHostAddress(QStringLiteral("10.0.0.5")), std::tm{}, root)}};
    CameraList list;
    Tester tester(&list, reporting);
    list.setList(&entries);
    const QModelIndex index = list.index(0, 0);
    QCOMPARE(index.data().toString(), QStringLiteral("Cam. 1234 @ 10.0.0.5"));
    QCOMPARE(index.data(27), QVariant(1));
    QVERIFY(!index.data(Qt::EditRole).isValid());
    QVERIFY(!index.data(Qt::ToolTipRole).isValid());
    QCOMPARE(list.headerData(0, Qt::Horizontal), QVariant(QString()));
    // This compares shared pointers, so cameraAt must return the very camera of the entry and not
    // an equal copy.
    QCOMPARE(list.cameraAt(0), entries.at(0).second);
}

void tst_DialogModels::cameraListWithoutList()
{
    CameraList list;
    Tester tester(&list, reporting);
    QCOMPARE(list.rowCount(), 0);
    QVERIFY(!list.data(list.index(0, 0)).isValid());
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    // Neither call has a row to act on, and both must return without announcing anything.
    list.setState(0, 1);
    list.setStates({0, 1}, 1);
    QCOMPARE(changed.count(), 0);
}

void tst_DialogModels::setStateOutsideTheListDoesNothing()
{
    Pair pair(3);
    QSignalSpy changed(&pair.list, &QAbstractItemModel::dataChanged);
    pair.list.setState(-1, 1);
    pair.list.setState(3, 1);
    // Row 3 is the first one past a list of three, so the upper bound is tested right at its edge
    // as well as far beyond it.
    pair.list.setStates({-5, 7, 3}, 1);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(pair.available.rowCount(), 3);
    QCOMPARE(pair.selected.rowCount(), 0);
}

void tst_DialogModels::newListIsAllAvailable()
{
    Pair pair(4);
    QCOMPARE(texts(pair.available), texts(pair.list));
    QCOMPARE(pair.selected.rowCount(), 0);

    // A second list replaces the first, every entry available again.
    QList<CameraEntry> other = makeEntries(2, pair.root);
    pair.list.setList(&other);
    QCOMPARE(pair.available.rowCount(), 2);
    QCOMPARE(pair.selected.rowCount(), 0);
}

void tst_DialogModels::sameStateIsStillAnnounced()
{
    Pair pair(3);
    QSignalSpy changed(&pair.list, &QAbstractItemModel::dataChanged);
    pair.list.setState(1, 0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(dataChange(changed.at(0)).topLeft.row(), 1);
    // An empty role list is Qt's way of saying that any role may have changed.
    QCOMPARE(dataChange(changed.at(0)).roles, QList<int>());
    QCOMPARE(pair.available.rowCount(), 3);
    QCOMPARE(pair.selected.rowCount(), 0);
}

void tst_DialogModels::statesMoveRowsBetweenFilters_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("rows");

    QTest::newRow("first and third of four") << 4 << QList<int>{0, 2};
    // The rows are given out of order on purpose: 3, 1, 2 is the single run 1 to 3 once sorted.
    QTest::newRow("one run in the middle") << 6 << QList<int>{3, 1, 2};
    QTest::newRow("every row") << 5 << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("repeated rows") << 3 << QList<int>{2, 2, 0};
    QList<int> random;
    // The fixed seed yields the same rows on each run, so a failure can be repeated. About two
    // thirds of the rows are picked, which leaves many short runs.
    QRandomGenerator rng(7);
    for (int row = 0; row < 300; ++row)
        if (rng.bounded(3) != 0)
            random << row;
    QTest::newRow("scattered runs") << 300 << random;
}

void tst_DialogModels::statesMoveRowsBetweenFilters()
{
    QFETCH(int, count);
    QFETCH(QList<int>, rows);

    // Moving many at once shows what moving them one by one shows.
    Pair many(count);
    Pair single(count);
    many.list.setStates(rows, 1);
    for (int row : rows)
        single.list.setState(row, 1);
    QCOMPARE(texts(many.selected), texts(single.selected));
    QCOMPARE(texts(many.available), texts(single.available));

    QStringList expected;
    // Walking the rows upwards gives list order without repeats, so the input 2, 2, 0 expects SN0
    // and then SN2.
    for (int row = 0; row < count; ++row)
        if (rows.contains(row))
            expected << QStringLiteral("Cam. SN%1 @ 10.0.0.%2").arg(row).arg(row + 1);
    // The expected text puts row + 1 in the last address byte, which would be wrong from row 255
    // on. The set of 300 rows is therefore checked only against the one by one result.
    if (count <= 254)
        QCOMPARE(texts(many.selected), expected);
    QCOMPARE(many.selected.rowCount() + many.available.rowCount(), count);

    // And back: every camera available again, in list order.
    many.list.setStates(rows, 0);
    QCOMPARE(texts(many.available), texts(many.list));
    QCOMPARE(many.selected.rowCount(), 0);
}

void tst_DialogModels::runsAreAnnouncedTogether()
{
    Pair pair(10);
    QSignalSpy changed(&pair.list, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&pair.available, &QAbstractItemModel::rowsRemoved);
    // Sorted, these rows form the runs 1 to 3 and 7 to 9. Each run must give one dataChanged,
    // lowest first, and one removal from the available filter.
    pair.list.setStates({7, 1, 2, 3, 9, 8}, 1);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(dataChange(changed.at(0)).topLeft.row(), 1);
    QCOMPARE(dataChange(changed.at(0)).bottomRight.row(), 3);
    QCOMPARE(dataChange(changed.at(1)).topLeft.row(), 7);
    QCOMPARE(dataChange(changed.at(1)).bottomRight.row(), 9);
    QCOMPARE(removed.count(), 2);
    QCOMPARE(pair.selected.rowCount(), 6);

    // Past a few runs the change is one new layout, which each filter re-evaluates once.
    Pair many(40);
    QSignalSpy manyChanged(&many.list, &QAbstractItemModel::dataChanged);
    QSignalSpy layout(&many.list, &QAbstractItemModel::layoutChanged);
    QList<int> everyOther;
    // Rows 0, 2, 4 and so on up to 38 never touch, which makes twenty runs of one row each.
    for (int row = 0; row < 40; row += 2)
        everyOther << row;
    many.list.setStates(everyOther, 1);
    QCOMPARE(manyChanged.count(), 0);
    QCOMPARE(layout.count(), 1);
    QCOMPARE(many.selected.rowCount(), 20);
    QCOMPARE(many.selected.index(1, 0).data().toString(), QStringLiteral("Cam. SN2 @ 10.0.0.3"));
    QCOMPARE(many.available.index(0, 0).data().toString(), QStringLiteral("Cam. SN1 @ 10.0.0.2"));
}

void tst_DialogModels::rowsWithoutStateCountAsAvailable()
{
    QStandardItemModel plain;
    plain.appendRow(new QStandardItem(QStringLiteral("no state")));
    auto *selected = new QStandardItem(QStringLiteral("state 1"));
    // Only this item gets a value for StateRole. The other has none at all, and the filter for 0
    // must still accept it.
    selected->setData(1, CameraList::StateRole);
    plain.appendRow(selected);
    StatusFilter available(0);
    StatusFilter chosen(1);
    Tester availableTester(&available, reporting);
    Tester chosenTester(&chosen, reporting);
    available.setSourceModel(&plain);
    chosen.setSourceModel(&plain);
    QCOMPARE(texts(available), QStringList{"no state"});
    QCOMPARE(texts(chosen), QStringList{"state 1"});
}

void tst_DialogModels::propertyEditorProperties()
{
    PropertyEditor editor;
    Tester tester(&editor, reporting);
    editor.setNames({"exposure", "gain", "hostname"});
    QCOMPARE(editor.rowCount(), 3);
    QVERIFY(editor.properties().isEmpty());

    // Without a role argument setData uses Qt::EditRole. Names alone yield no properties, so the
    // map holds just the row that has now been given a value.
    QVERIFY(editor.setData(editor.index(1, 1), QStringLiteral("3")));
    QCOMPARE(editor.properties(), (QMap<QString, QString>{{"gain", "3"}}));
    QCOMPARE(editor.index(1, 1).data().toString(), QStringLiteral("3"));
    // An emptied value leaves the property out again.
    QVERIFY(editor.setData(editor.index(1, 1), QString(), Qt::DisplayRole));
    QVERIFY(editor.properties().isEmpty());

    QVERIFY(editor.setData(editor.index(0, 1), QStringLiteral("20")));
    // Clearing drops the values but keeps the names and their rows.
    editor.clear();
    QVERIFY(editor.properties().isEmpty());
    QCOMPARE(editor.rowCount(), 3);
    QCOMPARE(editor.index(2, 0).data().toString(), QStringLiteral("hostname"));
}

void tst_DialogModels::propertyEditorSetNamesTwice()
{
    PropertyEditor editor;
    Tester tester(&editor, reporting);
    editor.setNames({"a", "b"});
    QVERIFY(editor.setData(editor.index(0, 1), QStringLiteral("1")));
    // Setting the names again replaces the rows instead of appending to them, and the value 1
    // entered for "a" is lost although that name is in the new list too.
    editor.setNames({"a", "b"});
    QCOMPARE(texts(editor), (QStringList{"a", "b"}));
    QVERIFY(editor.properties().isEmpty());
}

void tst_DialogModels::propertyEditorCells()
{
    PropertyEditor editor;
    Tester tester(&editor, reporting);
    editor.setNames({"exposure"});
    QCOMPARE(editor.columnCount(), 2);
    QCOMPARE(editor.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Property"));
    QCOMPARE(editor.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
    QVERIFY(!editor.headerData(2, Qt::Horizontal).isValid());
    QVERIFY(!editor.headerData(0, Qt::Vertical).isValid());

    const QModelIndex name = editor.index(0, 0);
    const QModelIndex value = editor.index(0, 1);
    QVERIFY(!(editor.flags(name) & Qt::ItemIsEditable));
    // The comparison is exact, so any flag added to the value column fails here, while the name
    // column is only checked for not being editable.
    QCOMPARE(editor.flags(value), Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled |
                                      Qt::ItemNeverHasChildren);
    QCOMPARE(editor.flags(QModelIndex()), Qt::NoItemFlags);

    QSignalSpy changed(&editor, &QAbstractItemModel::dataChanged);
    QVERIFY(editor.setData(value, QStringLiteral("20")));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(dataChange(changed.at(0)).roles, QList<int>{Qt::EditRole});
    // The editor opens empty: no edit text, only the display text.
    QVERIFY(!value.data(Qt::EditRole).isValid());
    // Display role writes are accepted when they change the text, as the emptied value in
    // propertyEditorProperties shows. Here the cell already shows 20, so the call returns false.
    QVERIFY(!editor.setData(value, QStringLiteral("20"), Qt::DisplayRole));
    QVERIFY(!editor.setData(name, QStringLiteral("other")));
    QCOMPARE(name.data().toString(), QStringLiteral("exposure"));
    // The count is still the one from the first write, so neither refused call announced a change.
    QCOMPARE(changed.count(), 1);
}

// Supplies a main function with a core application only, so no display is needed. The moc output
// is included below because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(tst_DialogModels)
#include "tst_dialogmodels.moc"
