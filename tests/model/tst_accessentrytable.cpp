/*
 * Follows access entries from a camera's JSON answer to table rows and on to a plan for copying
 * them between cameras. Small builders make the JSON, and the fixture supplies two cameras and a
 * table watched by Qt's model tester. The parsing tests pin how an entry splits into fields and
 * whether it can be copied. The table tests pin loading in slices, replacing, sorting and display,
 * and the plan is then made from the loaded lists. The last tests compare the reader, which works
 * in batches under a limit, with a single read of the cut document.
 */
#include "model/AccessEntry.h"
#include "model/AccessEntryReader.h"
#include "model/AccessEntryTable.h"
#include "model/CameraModel.h"
#include "model/EntrySync.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonObject>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

namespace {

using Camera = QSharedPointer<CameraItem>;

// The smallest entry that counts as copyable: a plate without a schedule.
QJsonObject always(const QString &plate)
{
    return {{"always", true}, {"plate", plate}};
}

// One schedule with period, time span and weekdays, which fits the columns of a single row. Tests
// pass other weekdays to get a different rule for the same plate.
QJsonObject scheduled(const QString &plate, const QJsonArray &days = {"Mo", "Fr"})
{
    return {
        {"always", false},
        {"plate", plate},
        {"schedules", QJsonArray{QJsonObject{
                          {"period", QJsonObject{{"start", "2026-01-01"}, {"end", "2026-12-31"}}},
                          {"time-span", QJsonObject{{"from", "07:00"}, {"to", "19:00"}}},
                          {"weekdays", days}}}}};
}

// Goes through the real parser, so the entries get their positions from 0 in array order.
QList<AccessEntry> entries(const QJsonArray &array)
{
    return AccessEntry::listFromDocument(QJsonDocument(array));
}

// Two cameras in a model and the table under a tester.
struct Fixture
{
    CameraModel model;
    AccessEntryTable table;
    // Checks the table's signals and indexes on each change and fails the running test on a
    // breach. Declared after the table because it takes its address and has to be destroyed first.
    QAbstractItemModelTester tester{&table, QAbstractItemModelTester::FailureReportingMode::QtTest};
    Camera first;
    Camera second;

    Fixture()
    {
        std::tm t{};
        model.addCamera(QHostAddress("10.0.0.5"), {{"S/N", "A1"}}, t);
        model.addCamera(QHostAddress("10.0.0.6"), {{"S/N", "B2"}}, t);
        // The camera added first comes first, so first is A1 and second is B2. The expected texts
        // and sort orders rely on this.
        first = allCameras(model.root().data()).at(0);
        second = allCameras(model.root().data()).at(1);
    }

    // Reads the cells as displayed, from top to bottom, so it shows the current sort order.
    QStringList column(int c) const
    {
        QStringList texts;
        for (int r = 0; r < table.rowCount(); ++r)
            texts.append(table.index(r, c).data().toString());
        return texts;
    }
};

} // namespace

class TestAccessEntryTable : public QObject
{
    Q_OBJECT

private slots:
    void readsEntries_data();
    void readsEntries();
    void documentLayouts_data();
    void documentLayouts();
    void rowsPerCameraAndEntry();
    void reloadReplacesOnlyThatCamera();
    void rowsFillInBySlices();
    void sortsEveryColumn_data();
    void sortsEveryColumn();
    void longTextsSortByTheirWholeText();
    void longTextsAreCut();
    void markupInTooltipShowsAsText();
    void syncAddsWhatOthersHave();
    void syncOfEqualCamerasAddsNothing();
    void answersAreReadWithABound_data();
    void answersAreReadWithABound();
    void batchedReadEqualsWholeRead_data();
    void batchedReadEqualsWholeRead();
};

void TestAccessEntryTable::readsEntries_data()
{
    QTest::addColumn<QJsonValue>("json");
    QTest::addColumn<QString>("plate");
    QTest::addColumn<bool>("always");
    // Start and end are joined by a slash, as are from and to in the next column, so a lone slash
    // means that both are empty.
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("span");
    QTest::addColumn<QString>("weekdays");
    QTest::addColumn<QString>("other");
    // False in the rows where the fields alone would not give back the entry as the camera sent
    // it.
    QTest::addColumn<bool>("copyable");

    QTest::newRow("always") << QJsonValue(always("M-AX 42")) << "M-AX 42" << true << "/"
                            << "/"
                            << ""
                            << "" << true;
    QTest::newRow("scheduled") << QJsonValue(scheduled("K-DE 300")) << "K-DE 300" << false
                               << "2026-01-01/2026-12-31"
                               << "07:00/19:00"
                               << "Mo,Fr"
                               << "" << true;
    QTest::newRow("regular expression plate")
        << QJsonValue(always("!^B-.*")) << "!^B-.*" << true << "/"
        << "/"
        << ""
        << "" << true;
    // A member without a column of its own goes to the last text column as compact JSON, and the
    // entry is no longer copyable.
    QJsonObject extra = always("X 1");
    extra.insert("comment", "gate");
    QTest::newRow("unknown member") << QJsonValue(extra) << "X 1" << true << "/"
                                    << "/"
                                    << ""
                                    << "{\"comment\":\"gate\"}" << false;
    // A row has room for one schedule. With two, the period, span and weekdays stay empty, and the
    // whole schedules array is kept as text instead.
    QJsonObject two = scheduled("Y 2");
    QJsonArray schedules = two.value("schedules").toArray();
    schedules.append(schedules.first());
    // The array taken out above is a copy, so it has to be put back for the change to count.
    two.insert("schedules", schedules);
    QTest::newRow("two schedules")
        << QJsonValue(two) << "Y 2" << false << "/"
        << "/"
        << ""
        << QString::fromUtf8(
               QJsonDocument(QJsonObject{{"schedules", schedules}}).toJson(QJsonDocument::Compact))
        << false;
    // The unreadable date is still shown as it came, next to the fields that could be read. The
    // schedule is repeated in full in the last text column.
    QJsonObject badDate = scheduled("Z 3");
    QJsonObject s = badDate.value("schedules").toArray().first().toObject();
    s.insert("period", QJsonObject{{"start", "soon"}, {"end", "2026-12-31"}});
    badDate.insert("schedules", QJsonArray{s});
    QTest::newRow("unreadable date")
        << QJsonValue(badDate) << "Z 3" << false << "soon/2026-12-31"
        << "07:00/19:00"
        << "Mo,Fr"
        << QString::fromUtf8(QJsonDocument(QJsonObject{{"schedules", QJsonArray{s}}})
                                 .toJson(QJsonDocument::Compact))
        << false;
    QTest::newRow("not an object") << QJsonValue("just text") << "" << false << "/"
                                   << "/"
                                   << ""
                                   << "just text" << false;
    // The number is shown as the text 42, but the entry is not copyable even though no other
    // member is left over.
    QTest::newRow("plate not a string")
        << QJsonValue(QJsonObject{{"always", true}, {"plate", 42}}) << "42" << true << "/"
        << "/"
        << ""
        << "" << false;
}

void TestAccessEntryTable::readsEntries()
{
    QFETCH(QJsonValue, json);
    QFETCH(QString, plate);
    // Hides the builder of the same name inside this test.
    QFETCH(bool, always);
    QFETCH(QString, period);
    QFETCH(QString, span);
    QFETCH(QString, weekdays);
    QFETCH(QString, other);
    QFETCH(bool, copyable);

    // The position is handed in by the caller and does not come from the JSON; 7 shows that it is
    // passed through.
    const AccessEntry entry = AccessEntry::fromJson(json, 7);
    QCOMPARE(entry.position, 7);
    QCOMPARE(entry.plate, plate);
    QCOMPARE(entry.always, always);
    QCOMPARE(entry.start + '/' + entry.end, period);
    QCOMPARE(entry.from + '/' + entry.to, span);
    QCOMPARE(entry.weekdays.join(','), weekdays);
    QCOMPARE(entry.other, other);
    QCOMPARE(entry.copyable, copyable);
}

void TestAccessEntryTable::documentLayouts_data()
{
    QTest::addColumn<QJsonDocument>("doc");
    QTest::addColumn<QStringList>("plates");

    QTest::newRow("array") << QJsonDocument(QJsonArray{always("A"), scheduled("B")})
                           << QStringList{"A", "B"};
    // The list may sit under the entries member; members beside it, such as count, add no entry.
    QTest::newRow("object with entries")
        << QJsonDocument(QJsonObject{{"entries", QJsonArray{always("C")}}, {"count", 1}})
        << QStringList{"C"};
    // An object without an entries member is taken as one entry.
    QTest::newRow("single object") << QJsonDocument(always("D")) << QStringList{"D"};
    QTest::newRow("empty array") << QJsonDocument(QJsonArray{}) << QStringList{};
    // A null document gives an empty list here; telling it from a camera without entries is up to
    // the reader.
    QTest::newRow("not JSON") << QJsonDocument() << QStringList{};
}

void TestAccessEntryTable::documentLayouts()
{
    QFETCH(QJsonDocument, doc);
    QFETCH(QStringList, plates);
    QStringList read;
    // Positions run from 0 without gaps, whichever layout the list came in.
    int position = 0;
    for (const AccessEntry &entry : AccessEntry::listFromDocument(doc)) {
        QCOMPARE(entry.position, position++);
        read.append(entry.plate);
    }
    QCOMPARE(read, plates);
}

void TestAccessEntryTable::rowsPerCameraAndEntry()
{
    Fixture f;
    QCOMPARE(f.table.columnCount(), int(AccessEntryTable::ColumnCount));
    QStringList headers;
    for (int c = 0; c < f.table.columnCount(); ++c)
        headers.append(f.table.headerData(c, Qt::Horizontal).toString());
    // The order must match the column enumeration, since the tests and the table address columns
    // by number.
    QCOMPARE(headers, QStringList({"Camera", "Index", "Plate", "Always", "Start", "End", "From",
                                   "To", "Weekdays", "Other"}));

    // Two entries and one entry make three rows. The index starts again at 0 for the second
    // camera, because it is the position in that camera's own list.
    f.table.setEntries(f.first, entries({always("A"), scheduled("B")}));
    f.table.setEntries(f.second, entries({always("C")}));
    QCOMPARE(f.table.rowCount(), 3);
    QCOMPARE(f.column(AccessEntryTable::CameraColumn),
             QStringList({"Cam. A1 @ 10.0.0.5", "Cam. A1 @ 10.0.0.5", "Cam. B2 @ 10.0.0.6"}));
    QCOMPARE(f.column(AccessEntryTable::IndexColumn), QStringList({"0", "1", "0"}));
    QCOMPARE(f.column(AccessEntryTable::AlwaysColumn), QStringList({"yes", "no", "yes"}));
    QCOMPARE(f.column(AccessEntryTable::WeekdaysColumn), QStringList({"", "Mo,Fr", ""}));
    QVERIFY(f.table.hasEntries(f.first.data()));

    // A camera whose list is empty has answered all the same.
    f.table.clear();
    f.table.setEntries(f.first, {});
    QCOMPARE(f.table.rowCount(), 0);
    QVERIFY(f.table.hasEntries(f.first.data()));
    QVERIFY(!f.table.hasEntries(f.second.data()));
}

void TestAccessEntryTable::reloadReplacesOnlyThatCamera()
{
    Fixture f;
    f.table.setEntries(f.first, entries({always("A3"), always("A1")}));
    f.table.setEntries(f.second, entries({always("A2")}));
    // Sorted by plate, the first camera's rows are apart: A1, A2, A3.
    f.table.sort(AccessEntryTable::PlateColumn);
    QCOMPARE(f.column(AccessEntryTable::PlateColumn), QStringList({"A1", "A2", "A3"}));
    // A persistent index follows its row only if the table announces removals properly. It is put
    // on the other camera's row, which the reload must not touch.
    const QPersistentModelIndex kept(f.table.index(1, AccessEntryTable::PlateColumn));

    QSignalSpy removed(&f.table, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&f.table, &QAbstractItemModel::modelReset);
    f.table.setEntries(f.first, entries({always("N1")}));
    // The two rows to go are 0 and 2, with A2 between them, so they leave in two separate
    // removals. A model reset would have invalidated the index kept above.
    QCOMPARE(removed.count(), 2);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(f.column(AccessEntryTable::PlateColumn), QStringList({"A2", "N1"}));
    QVERIFY(kept.isValid());
    QCOMPARE(kept.data().toString(), QString("A2"));
}

// Loads a list a few rows at a time. The third argument of setEntries() is the size of the first
// slice, and addRows() returns how many entries still wait to become rows.
void TestAccessEntryTable::rowsFillInBySlices()
{
    Fixture f;
    QJsonArray list;
    for (int i = 0; i < 7; ++i)
        list.append(always(QStringLiteral("P %1").arg(i)));
    // Loaded whole, as no slice is given; its single row is counted in the totals below.
    f.table.setEntries(f.second, entries({always("OTHER")}));
    f.table.setEntries(f.first, entries(list), 2);
    // Not loaded until every entry is a row: a sync must not plan from part of a list.
    QVERIFY(!f.table.hasEntries(f.first.data()));
    // One row of the other camera plus the first slice of two.
    QCOMPARE(f.table.rowCount(), 3);
    // The full list is held from the start; just the rows lag behind.
    QCOMPARE(f.table.entriesOf(f.first.data()).size(), 7);
    // Two rows exist and three are added, which leaves 7 - 5 = 2 entries waiting and makes 1 + 5 =
    // 6 rows in all.
    QCOMPARE(f.table.addRows(f.first, 3), 2);
    QCOMPARE(f.table.rowCount(), 6);
    // Replaced while filling in: its rows start again from the new list.
    f.table.setEntries(f.first, entries(list), 1);
    // The five earlier rows are gone: one row of the other camera and the new first slice of one.
    QCOMPARE(f.table.rowCount(), 2);
    // From 1 to 5 rows, so 2 wait. The next call asks for 4, adds the last 2 and returns 0.
    QCOMPARE(f.table.addRows(f.first, 4), 2);
    QCOMPARE(f.table.addRows(f.first, 4), 0);
    QVERIFY(f.table.hasEntries(f.first.data()));
    // A further call on a complete list is harmless and returns 0 again.
    QCOMPARE(f.table.addRows(f.first, 4), 0);
    QStringList expected{"OTHER"};
    for (int i = 0; i < 7; ++i)
        expected.append(QStringLiteral("P %1").arg(i));
    // Unsorted, the rows stand in the order in which they were loaded, without gaps or doubles
    // from the slices.
    QCOMPARE(f.column(AccessEntryTable::PlateColumn), expected);
    QCOMPARE(f.column(AccessEntryTable::IndexColumn).last(), QString("6"));
}

void TestAccessEntryTable::sortsEveryColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("plates");

    // The second camera's entries C, a, B (positions 0 to 2) arrive before the first
    // camera's Z (position 0).
    QTest::newRow("camera ascending")
        << int(AccessEntryTable::CameraColumn) << int(Qt::AscendingOrder)
        << QStringList({"Z", "C", "a", "B"});
    // The exact reverse of the ascending order: within the second camera the positions run
    // backwards as well.
    QTest::newRow("camera descending")
        << int(AccessEntryTable::CameraColumn) << int(Qt::DescendingOrder)
        << QStringList({"B", "a", "C", "Z"});
    // Z and C both have index 0 and keep the camera order, so Z comes first.
    QTest::newRow("index as a number")
        << int(AccessEntryTable::IndexColumn) << int(Qt::AscendingOrder)
        << QStringList({"Z", "C", "a", "B"});
    // Plates compare by character code, which puts capital letters before small ones: the small a
    // comes last.
    QTest::newRow("plate ascending")
        << int(AccessEntryTable::PlateColumn) << int(Qt::AscendingOrder)
        << QStringList({"B", "C", "Z", "a"});
    QTest::newRow("plate descending")
        << int(AccessEntryTable::PlateColumn) << int(Qt::DescendingOrder)
        << QStringList({"a", "Z", "C", "B"});
}

void TestAccessEntryTable::sortsEveryColumn()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QStringList, plates);
    Fixture f;
    // Loaded against the camera order, so a sort that did nothing would show.
    f.table.setEntries(f.second, entries({always("C"), always("a"), always("B")}));
    f.table.setEntries(f.first, entries({always("Z")}));
    // From camera order, so that equal cells show that they keep it.
    f.table.sort(AccessEntryTable::CameraColumn);
    f.table.sort(column, Qt::SortOrder(order));
    QCOMPARE(f.column(AccessEntryTable::PlateColumn), plates);
}

void TestAccessEntryTable::longTextsSortByTheirWholeText()
{
    // Equal in their first eight characters: the rest decides, as QString orders.
    Fixture f;
    f.table.setEntries(f.first, entries({always("ABCDEFGH-2"), always("ABCDEFGH-10"),
                                         always("ABCDEFGH-1"), always("ABCDEFGH")}));
    f.table.sort(AccessEntryTable::PlateColumn, Qt::AscendingOrder);
    // Sorted by QString's own comparison, this gives the bare text, then -1, -10 and -2: a text
    // comes before its own extensions, and digits compare as characters, not as numbers.
    QStringList expected = {"ABCDEFGH-2", "ABCDEFGH-10", "ABCDEFGH-1", "ABCDEFGH"};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(f.column(AccessEntryTable::PlateColumn), expected);
    f.table.sort(AccessEntryTable::PlateColumn, Qt::DescendingOrder);
    std::reverse(expected.begin(), expected.end());
    QCOMPARE(f.column(AccessEntryTable::PlateColumn), expected);
}

void TestAccessEntryTable::longTextsAreCut()
{
    Fixture f;
    f.table.setEntries(f.first, entries({always(QString(100000, 'x'))}));
    const QString shown = f.table.index(0, AccessEntryTable::PlateColumn).data().toString();
    // The limit includes the ellipsis, so one character fewer of the plate itself is shown.
    QCOMPARE(shown.size(), AccessEntryTable::maxCellLength);
    QVERIFY(shown.endsWith(QChar(0x2026)));
    // Just the display is cut. The stored entry keeps the full plate, as a copy to another camera
    // needs it whole.
    QCOMPARE(f.table.entriesOf(f.first.data()).first().plate.size(), 100000);
}

void TestAccessEntryTable::markupInTooltipShowsAsText()
{
    Fixture f;
    QJsonObject odd = always("ODD");
    odd.insert("comment", "<h1 style=\"color:red\">FAKE</h1><a href=\"http://x/\">here</a>");
    f.table.setEntries(f.first, entries({odd}));
    const QModelIndex other = f.table.index(0, AccessEntryTable::OtherColumn);
    const QString shown = other.data().toString();
    QVERIFY(shown.contains("<h1"));
    // What a tool tip renders is the text itself, tags and all.
    QTextDocument rendered;
    // Renders the tool tip as rich text. Unescaped tags would be taken as markup and vanish from
    // the plain text, leaving FAKE and here; escaped ones come back as the characters shown in the
    // cell.
    rendered.setHtml(other.data(Qt::ToolTipRole).toString());
    QCOMPARE(rendered.toPlainText(), shown);
}

// Plans copies between two loaded cameras and compares camera, plate and order of the additions.
// SHARED is on both, so nothing is planned for it.
void TestAccessEntryTable::syncAddsWhatOthersHave()
{
    Fixture f;
    QJsonObject odd = always("ODD");
    // The unknown member makes this entry not copyable, so it is counted as left out instead of
    // being planned.
    odd.insert("comment", "kept");
    f.table.setEntries(f.first, entries({always("SHARED"), scheduled("ONLY-1"), odd}));
    f.table.setEntries(f.second, entries({always("SHARED"), always("ONLY-2")}));

    const EntrySync sync = EntrySync::plan({f.first, f.second}, f.table);
    // Both cameras get something. In the test of equal cameras below the same count is 0, so it is
    // not the number of cameras passed in.
    QCOMPARE(sync.cameras, 2);
    QCOMPARE(sync.leftOut, 1);
    QStringList planned;
    for (const EntrySync::Addition &a : sync.additions)
        planned.append(a.cam->serial() + ':' + a.entry->plate);
    QCOMPARE(planned, QStringList({"A1:ONLY-2", "B2:ONLY-1"}));
    // The schedule travels with the plate; an addition holding the plate alone would make a
    // different rule.
    QCOMPARE(sync.additions.at(1).entry->weekdays, QStringList({"Mo", "Fr"}));
}

void TestAccessEntryTable::syncOfEqualCamerasAddsNothing()
{
    Fixture f;
    // Same rules, different positions: nothing to do.
    f.table.setEntries(f.first, entries({always("A"), scheduled("B")}));
    // The position is no part of what makes two entries equal, so the swapped order needs no
    // additions.
    f.table.setEntries(f.second, entries({scheduled("B"), always("A")}));
    const EntrySync same = EntrySync::plan({f.first, f.second}, f.table);
    QVERIFY(same.additions.isEmpty());
    QCOMPARE(same.cameras, 0);

    // Other weekdays make another rule.
    f.table.setEntries(f.second, entries({scheduled("B", {"Mo"}), always("A")}));
    const EntrySync other = EntrySync::plan({f.first, f.second}, f.table);
    // Same plate, other weekdays: each camera lacks the other's version, so one goes each way.
    QCOMPARE(other.additions.size(), 2);
}

void TestAccessEntryTable::answersAreReadWithABound_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("entries"); // taken, with a bound of 3
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("lastPlate");

    // The texts hold a comma, brackets and an escaped quote. A scan for the end of an entry that
    // did not track strings would stop inside them.
    const QByteArray five = R"([{"plate":"A,]","always":true},{"plate":"B\"[","always":true},)"
                            R"({"plate":"C","always":true},{"plate":"D","always":true},)"
                            R"({"plate":"E","always":true}])";
    QTest::newRow("short list") << QByteArray(R"([{"plate":"A","always":true}])") << 1 << true
                                << "A";
    // Three entries under a bound of 3 are still complete: the bound must be passed, not just
    // reached.
    QTest::newRow("exactly the bound")
        << QByteArray(R"([{"plate":"A"},{"plate":"B"},{"plate":"C"}])") << 3 << true << "C";
    QTest::newRow("longer list, quotes and brackets in texts") << five << 3 << false << "C";
    // The list is found behind another member, and the bound applies to it in the same way.
    QTest::newRow("entries member")
        << QByteArray(R"({"count":5,"entries":[{"plate":"A"},{"plate":"B"},{"plate":"C"},)"
                      R"({"plate":"D"}],"more":true})")
        << 3 << false << "C";
    // The escape stands for the letter i, so the key is the same as in the row above and must be
    // found by its decoded form.
    QTest::newRow("entries member with an escaped key")
        << QByteArray(R"({"entr\u0069es":[{"plate":"A"},{"plate":"B"},{"plate":"C"},)"
                      R"({"plate":"D"}]})")
        << 3 << false << "C";
    QTest::newRow("empty list") << QByteArray("[]") << 0 << true << "";
    QTest::newRow("web page") << QByteArray("<html><body>Login</body></html>") << 0 << false << "";
    QTest::newRow("empty body") << QByteArray() << 0 << false << "";
    // The first entry is whole, but a list that breaks off within the bound yields none of its
    // entries.
    QTest::newRow("cut short") << QByteArray(R"([{"plate":"A"},{"pla)") << 0 << false << "";
    // Must come back as an error. A reader that recursed once per level could run out of stack.
    QTest::newRow("100,000 deep") << QByteArray(100000, '[') + QByteArray(100000, ']') << 0 << false
                                  << "";
    // Three plain values come first, so the nesting starts just past the bound. The answer is
    // refused as a whole all the same.
    QTest::newRow("deep inside a long list")
        << QByteArray("[1,2,3,") + QByteArray(100000, '[') << 0 << false << "";
}

void TestAccessEntryTable::answersAreReadWithABound()
{
    QFETCH(QByteArray, body);
    // Hides the helper of the same name inside this test.
    QFETCH(int, entries);
    QFETCH(bool, complete);
    QFETCH(QString, lastPlate);

    const AccessEntryReader::Reading reading = AccessEntryReader::read(body, 3);
    QCOMPARE(reading.entries.size(), entries);
    QCOMPARE(reading.complete(), complete);
    // Rows that expect no entries leave this text empty, which also avoids asking an empty list
    // for its last element.
    if (!lastPlate.isEmpty())
        QCOMPARE(reading.entries.last().plate, lastPlate);
    // A document that is no list of entries is an error, not an empty list.
    QCOMPARE(reading.error.isEmpty(), entries > 0 || body == "[]");
}

void TestAccessEntryTable::batchedReadEqualsWholeRead_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("limit");

    // Long enough for three batches; every fifth entry scheduled, every seventh
    // with a member the tool does not know.
    QJsonArray list;
    // Entries 4, 9, 14 and so on are scheduled, and 6, 13, 20 and so on carry the note; entry 34
    // is the first with both. Plates and notes hold commas, quotes and brackets, which must not be
    // taken for the structure of the list.
    for (int i = 0; i < 2500; ++i) {
        QJsonObject entry = i % 5 == 4 ? scheduled(QStringLiteral("S %1").arg(i))
                                       : always(QStringLiteral("P, %1 \"]").arg(i));
        if (i % 7 == 6)
            entry.insert("note", QJsonArray{i, "}", QJsonObject{{"x", "["}}});
        list.append(entry);
    }
    // The same list with and without white space between the elements, since the reader has to
    // find the ends of entries in both.
    const QByteArray text = QJsonDocument(list).toJson(QJsonDocument::Indented);
    const QByteArray compact = QJsonDocument(list).toJson(QJsonDocument::Compact);
    QTest::newRow("whole, indented") << text << 100000;
    QTest::newRow("whole, compact") << compact << 100000;
    // The batches cover entries 0 to 999, 1000 to 1999 and 2000 to 2499. These limits lie on a
    // border, just past one, and inside the last batch.
    QTest::newRow("bound at a batch's end") << compact << 1000;
    QTest::newRow("bound one past a batch") << compact << 1001;
    QTest::newRow("bound inside the last batch") << compact << 2222;
    // Equal to the length, so nothing is cut; the row after it leaves out exactly one entry.
    QTest::newRow("bound at the last entry") << compact << 2500;
    QTest::newRow("bound one short") << compact << 2499;
    QByteArray broken = compact;
    // The search text relies on compact output with sorted keys and on entry 1501 having neither a
    // schedule nor a note. If the list above changes so that it no longer matches, nothing is
    // replaced and these rows test an intact list.
    broken.replace(R"({"always":true,"plate":"P, 1501 )", R"({"always":tru,"plate":"P, 1501 )");
    QTest::newRow("broken in the second batch") << broken << 100000;
    // Entry 1501 lies well past this limit. In the next row the limit is 1501, so the broken entry
    // is the first one beyond it.
    QTest::newRow("broken past the bound") << broken << 1200;
    QTest::newRow("broken at the bound") << broken << 1501;
    QByteArray trailing = compact;
    // Put before the closing bracket, which gives a comma with no element after it. That is not
    // valid JSON.
    trailing.insert(trailing.size() - 1, ",");
    QTest::newRow("comma before the end") << trailing << 100000;
    // Entry 999 is the last of the first batch: an empty element in its place.
    QByteArray emptyElement = compact;
    // Entry 999 is a scheduled one, so its text begins this way. The added comma follows the one
    // already there and leaves nothing between the two.
    emptyElement.replace(R"({"always":false,"plate":"S 999")",
                         R"(,{"always":false,"plate":"S 999")");
    QTest::newRow("empty element at a batch's end") << emptyElement << 100000;
    QTest::newRow("text after the list") << compact + " x" << 100000;
    // White space after the list is valid JSON, unlike the text in the row above.
    QTest::newRow("blanks after the list") << compact + " \r\n\t" << 100000;
    QTest::newRow("blank list") << QByteArray(" [ \n ] ") << 10;
    // Elements that are no objects have to come out the same both ways too.
    QTest::newRow("plain values") << QByteArray(R"([1,"two",null,[3],{"plate":4}])") << 10;
}

void TestAccessEntryTable::batchedReadEqualsWholeRead()
{
    QFETCH(QByteArray, body);
    QFETCH(int, limit);

    // Batch by batch, the reader must end where one parse of the cut answer ends.
    const AccessEntryReader::Reading batched = AccessEntryReader::read(body, limit);
    // Cut to one entry more than the limit, so that the read can still tell that the list goes on.
    // With a limit of 1000 the document holds 1001 entries.
    const AccessEntryReader::Reading whole =
        AccessEntryReader::read(AccessEntryReader::boundedDocument(body, limit + 1), limit);
    // Broken input has to give the same error text, not just an error of some kind.
    QCOMPARE(batched.error, whole.error);
    QCOMPARE(batched.total, whole.total);
    QCOMPARE(batched.entries.size(), whole.entries.size());
    // The sizes are equal by now, so both lists can be indexed alike. A position that started
    // again at 0 in a later batch would show here.
    for (qsizetype i = 0; i < whole.entries.size(); ++i) {
        const AccessEntry &b = batched.entries.at(i);
        const AccessEntry &w = whole.entries.at(i);
        QCOMPARE(b.position, w.position);
        // The key stands for the rule as a whole, and the flag is compared beside it, so the two
        // reads must also agree on what may be copied.
        QCOMPARE(b.ruleKey(), w.ruleKey());
        QCOMPARE(b.copyable, w.copyable);
    }
}

QTEST_GUILESS_MAIN(TestAccessEntryTable)
#include "tst_accessentrytable.moc"
