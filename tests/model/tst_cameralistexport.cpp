/*
 * Fills a camera model, writes its records as CSV through CameraListExport and checks either the
 * exact bytes or the records a CSV reader gets back from them. Fleet.add puts a camera into the
 * model and hands out its record, setSystem and setAnpr hang documents on that record, exported
 * writes the list into memory and readBack parses it. Tests that name their columns can compare
 * whole lines. A default-built writer takes its columns from key registries that outlive a single
 * test, so where such a test checks a field it finds the column by its header name.
 */
#include "model/CameraListExport.h"
#include "model/CameraModel.h"
#include "model/KeyRegistries.h"
#include "tests/common/CsvReader.h"
#include "tests/common/MakeTime.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

using Camera = QSharedPointer<CameraItem>;

QJsonDocument object(const QJsonObject &o)
{
    return QJsonDocument(o);
}

// A camera model watched by a tester, as the window holds it.
struct Fleet
{
    // The tester holds a pointer to the model, so the model is declared first: members are
    // destroyed in reverse order and the tester goes before what it watches.
    CameraModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};

    // Hands back the record that find gives for this serial and address, so an answer that merges
    // into a known camera returns the existing record. The default time shows up in exports as
    // 2024-03-05T10:00:00.
    Camera add(const QString &address, const QMap<QString, QString> &properties,
               const std::tm &t = makeTime(10, 0, 0))
    {
        model.addCamera(QHostAddress(address), properties, t);
        return model.find(properties.value(QStringLiteral("S/N")), QHostAddress(address));
    }
    QList<Camera> cameras() const { return allCameras(model.root().data()); }
};

// A device that accepts a number of bytes and then refuses every write, as a
// full disk does.
class FullDevice : public QIODevice
{
public:
    // The device opens itself, because QIODevice refuses writes on a closed device before
    // writeData is reached, and the refusal would then not come from the space check.
    explicit FullDevice(qint64 space) : room(space) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // A write fits as a whole or fails as a whole; a refused one leaves room unchanged. With room
    // 200, a write of 150 bytes leaves 50, and a following write of 60 returns -1.
    qint64 writeData(const char *, qint64 size) override
    {
        if (size > room) {
            // Set before the return so that the caller finds the reason in errorString, which
            // refusedWriteStopsTheExport compares.
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        room -= size;
        return size;
    }

private:
    // Bytes still accepted, counted down by each successful write.
    qint64 room;
};

// A parse error is only a warning here and the records come back as the parser left them. Callers
// therefore compare the number of records before they index with at(), or use value(), which
// tolerates a missing record.
QList<QStringList> readBack(const QByteArray &bytes)
{
    QList<QStringList> records;
    QString error;
    if (!CsvReader::parse(bytes, &records, &error))
        qWarning("not valid CSV: %s", qPrintable(error));
    return records;
}

// Collects the export in memory. A failed write is only a warning and whatever reached the buffer
// is returned, so the comparison in the caller is what fails the test.
QByteArray exported(const CameraListExport &writer, const QList<Camera> &cameras)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!writer.write(buffer, cameras))
        qWarning("export to a buffer failed");
    return buffer.data();
}

// A file that cannot be opened gives the same empty array as an empty file. The caller compares
// with an export that has at least a header, so a missing file still fails the test.
QByteArray fileContents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Taken from the exporter, so the expected bytes follow its line ending instead of repeating it.
const QByteArray lineEnd = CameraListExport::lineEnd();

} // namespace

// QTest runs each private slot as a test and calls a slot ending in _data first to fill the rows
// of its namesake. Keys registered by one slot are still registered in the next, so a test that
// depends on a key being new or belonging to one group needs a name no other slot uses, such as
// arrivedLater or exportSysKey.
class TestCameraListExport : public QObject
{
    Q_OBJECT

private slots:
    void noCamerasGiveTheHeaderOnly();
    void fieldQuoting_data();
    void fieldQuoting();
    void valuesReadBackUnchanged_data();
    void valuesReadBackUnchanged();
    void plainLinesAreWrittenAsTheyAre();
    void camerasWithoutPropertiesHaveEveryField();
    void excludedKeysAreNoColumns();
    void columnsOfClearedCamerasStay();
    void camerasInModelOrder();
    void columnsAreFixedWhenTheExportStarts();
    void laterChildOfTheSameNameWins();
    void eachKeyOnceInSortedGroups();
    void fileReplacesAnExistingOne();
    void unwritableTargets_data();
    void unwritableTargets();
    void refusedWriteStopsTheExport();
    void failedWriteGivesItsReason();
    void formulasReadBackAsText();
};

void TestCameraListExport::noCamerasGiveTheHeaderOnly()
{
    // With three empty lists only the fixed columns remain. Lists given here replace the
    // registries, which keeps the header independent of the tests that ran before.
    const CameraListExport writer(QStringList{}, QStringList{}, QStringList{});
    QCOMPARE(exported(writer, {}),
             QByteArray("IPv4 Address,IPv6 Address,Last Connection") + lineEnd);

    // The lists fill the space between the addresses and Last Connection in argument order:
    // discovery keys, System keys, ANPR keys.
    const CameraListExport withColumns({"S/N", "model"}, {"exposure"}, {"country"});
    QCOMPARE(exported(withColumns, {}),
             QByteArray("IPv4 Address,IPv6 Address,S/N,model,exposure,country,Last Connection") +
                 lineEnd);
}

// Two rules meet in these rows. A text that could start a formula gets a leading apostrophe, and a
// text with a comma, quote, line feed or carriage return is enclosed in quotes with its inner
// quotes doubled. The expected texts are what field returns, without separator or line end.
void TestCameraListExport::fieldQuoting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");

    QTest::newRow("plain") << "ANPR-C4"
                           << "ANPR-C4";
    QTest::newRow("empty") << ""
                           << "";
    // Blanks belong to the value: they are neither trimmed nor a reason to quote.
    QTest::newRow("blanks around") << "  a b  "
                                   << "  a b  ";
    // Only the comma separates fields, so a semicolon or an inner tab needs no quotes. A tab
    // matters only as the first character, as a later row shows.
    QTest::newRow("semicolon and tab") << "a;b\tc"
                                       << "a;b\tc";
    QTest::newRow("comma") << "a,b"
                           << "\"a,b\"";
    QTest::newRow("quote") << "say \"hi\""
                           << "\"say \"\"hi\"\"\"";
    // One quote becomes four: the pair that encloses the field and the quote itself, doubled.
    QTest::newRow("only a quote") << "\""
                                  << "\"\"\"\"";
    QTest::newRow("line feed") << "one\ntwo"
                               << "\"one\ntwo\"";
    QTest::newRow("carriage return") << "one\rtwo"
                                     << "\"one\rtwo\"";
    QTest::newRow("CR LF") << "one\r\ntwo"
                           << "\"one\r\ntwo\"";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Zürich ß") << QString::fromUtf8("Zürich ß");
    // A spreadsheet would evaluate these: a leading quote keeps them text.
    QTest::newRow("formula") << "=1+1"
                             << "'=1+1";
    // Both rules apply. The apostrophe goes inside the enclosing quotes, directly before the
    // equals sign, and the four inner quotes are doubled.
    QTest::newRow("hyperlink formula") << "=HYPERLINK(\"http://x\",\"click\")"
                                       << "\"'=HYPERLINK(\"\"http://x\"\",\"\"click\"\")\"";
    QTest::newRow("plus") << "+cmd"
                          << "'+cmd";
    QTest::newRow("minus") << "-2+3"
                           << "'-2+3";
    QTest::newRow("at") << "@SUM(1)"
                        << "'@SUM(1)";
    QTest::newRow("leading tab") << "\t=1"
                                 << "'\t=1";
    // A leading carriage return needs the apostrophe and, being a line break, the quotes too.
    QTest::newRow("leading CR") << "\r=1"
                                << "\"'\r=1\"";
    QTest::newRow("formula with a comma") << "=A1,B1"
                                          << "\"'=A1,B1\"";
    // A sign alone is no number, so it is treated like the start of a formula.
    QTest::newRow("lone minus") << "-"
                                << "'-";
    // Whole numbers stay numbers.
    QTest::newRow("negative number") << "-5"
                                     << "-5";
    // A leading sign is left alone only if the whole text reads as a number: +3.5 and -1.5e-3
    // pass, while -2+3 above gets its apostrophe.
    QTest::newRow("signed decimal") << "+3.5"
                                    << "+3.5";
    QTest::newRow("negative exponent") << "-1.5e-3"
                                       << "-1.5e-3";
    // Only the first character decides; an equals sign further on changes nothing.
    QTest::newRow("equals later") << "a=1"
                                  << "a=1";
    // The length 3 is given because fromUtf16 would otherwise stop at the NUL and yield just "a".
    // The NUL is written as U+FFFD, the replacement character.
    QTest::newRow("NUL") << QString::fromUtf16(u"a\0b", 3) << QString::fromUtf16(u"a\uFFFDb");
}

void TestCameraListExport::fieldQuoting()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    QCOMPARE(CameraListExport::field(text), written);
}

// None of these values begins with a character that draws an apostrophe, since such a value would
// come back changed; formulasReadBackAsText covers those.
void TestCameraListExport::valuesReadBackUnchanged_data()
{
    QTest::addColumn<QString>("value");

    QTest::newRow("comma") << "Main St, gate 2";
    QTest::newRow("quotes") << "\"north\" \"\"entry\"\"";
    QTest::newRow("line feed") << "line one\nline two";
    QTest::newRow("CR LF") << "line one\r\nline two\r\n";
    QTest::newRow("lone CR") << "a\rb";
    // The line feed stands before the carriage return here, so the two are no CR LF pair and the
    // reader has to return them in this order.
    QTest::newRow("everything") << ",\",\n\r\"\",";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Zürich – ÄÖÜ 東京");
}

void TestCameraListExport::valuesReadBackUnchanged()
{
    QFETCH(QString, value);

    // Key and value both come from the camera: a hostile key must not shift the
    // columns either.
    Fleet fleet;
    // The comma and the quote in the key force the header field to be quoted as well. The row's
    // tag makes the key different for each data row.
    const QString key = QStringLiteral("key, \"") + QString::fromLatin1(QTest::currentDataTag());
    // The value also serves as the serial number, so the record is stored and found again under a
    // text with commas, quotes or line breaks.
    const Camera cam = fleet.add("10.0.0.5", {{"S/N", value}, {key, value}});
    cam->setSystem(object({{key, value}}));
    cam->setAnpr(object({{"country", value}}));

    const CameraListExport writer({"S/N", key}, {key}, {"country"});
    const QList<QStringList> records = readBack(exported(writer, fleet.cameras()));
    QCOMPARE(records.size(), 2);
    // The key of both groups is one column.
    QCOMPARE(records.at(0), QStringList({"IPv4 Address", "IPv6 Address", "S/N", key, "country",
                                         "Last Connection"}));
    QCOMPARE(records.at(1),
             QStringList({"10.0.0.5", "", value, value, value, "2024-03-05T10:00:00"}));
}

void TestCameraListExport::plainLinesAreWrittenAsTheyAre()
{
    Fleet fleet;
    const Camera cam = fleet.add("10.0.0.5", {{"S/N", "A123"}, {"model", "ANPR C4"}});
    // A number, a text and a boolean show how JSON values become fields: 20, gate north and true.
    cam->setSystem(object({{"exposure", 20}, {"name", "gate north"}, {"on", true}}));
    // An array is not written out; its field holds the summary "2 elements in list".
    cam->setAnpr(object({{"country", "DE"}, {"plates", QJsonArray{1, 2}}}));
    // An IPv6 camera leaves the first field empty. It has no model, System or ANPR values, so six
    // empty fields follow B7 and the line still has as many fields as the header.
    fleet.add("fe80::1", {{"S/N", "B7"}}, makeTime(9, 8, 7));

    // plates comes before country although a JSON object keeps its keys sorted, so a line that
    // followed the document instead of the writer's lists would fail.
    const CameraListExport writer({"S/N", "model"}, {"exposure", "name", "on"},
                                  {"plates", "country"});
    const QByteArray expected =
        "IPv4 Address,IPv6 Address,S/N,model,exposure,name,on,plates,country,Last Connection" +
        lineEnd + "10.0.0.5,,A123,ANPR C4,20,gate north,true,2 elements in list,DE," +
        "2024-03-05T10:00:00" + lineEnd + ",fe80::1,B7,,,,,,,2024-03-05T09:08:07" + lineEnd;
    QCOMPARE(exported(writer, fleet.cameras()), expected);
}

void TestCameraListExport::camerasWithoutPropertiesHaveEveryField()
{
    Fleet fleet;
    const Camera logged = fleet.add("10.0.0.5", {{"S/N", "A1"}});
    // The comma in the value would add a field to the line if it were written without quotes, and
    // the size check against the header would catch it.
    logged->setSystem(object({{"exportSysKey", "on, off"}}));
    logged->setAnpr(object({{"exportAnprKey", 5}}));
    fleet.add("10.0.0.6", {{"S/N", "A2"}});

    // The writer is built after the documents are set, because it takes its columns from the
    // registries as they are at that moment.
    const QList<QStringList> records = readBack(exported(CameraListExport(), fleet.cameras()));
    QCOMPARE(records.size(), 3);
    const QStringList header = records.at(0);
    QCOMPARE(records.at(1).size(), header.size());
    QCOMPARE(records.at(2).size(), header.size());
    const int system = int(header.indexOf("exportSysKey"));
    const int anpr = int(header.indexOf("exportAnprKey"));
    // indexOf gives -1 for a missing column, and 0 and 1 are the addresses, so a system index
    // above 1 proves the column is there. The second half checks that ANPR columns follow the
    // System ones.
    QVERIFY(system > 1 && anpr > system);
    QCOMPARE(records.at(1).at(system), QString("on, off"));
    QCOMPARE(records.at(1).at(anpr), QString("5"));
    QCOMPARE(records.at(2).at(system), QString());
    QCOMPARE(records.at(2).at(anpr), QString());
    QCOMPARE(records.at(2).first(), QString("10.0.0.6"));
    QCOMPARE(records.at(2).last(), QString("2024-03-05T10:00:00"));
}

void TestCameraListExport::excludedKeysAreNoColumns()
{
    Fleet fleet;
    const Camera cam = fleet.add("10.0.0.5", {{"S/N", "A1"}});
    // Each document pairs left-out names with one ordinary key, so the test can tell names that
    // are skipped from a group that is missing altogether.
    cam->setSystem(object({{"config", QJsonObject{{"a", 1}}}, {"keptSystem", 1}}));
    cam->setAnpr(object({{"blackentries", 1},
                         {"ignoreentries", 2},
                         {"whiteentries", 3},
                         {"versioninfo", "4.2"},
                         {"camlog", "x"},
                         {"keptAnpr", 1}}));

    const QList<QStringList> records = readBack(exported(CameraListExport(), fleet.cameras()));
    QCOMPARE(records.size(), 2);
    const QStringList header = records.at(0);
    for (const char *excluded :
         {"config", "blackentries", "ignoreentries", "whiteentries", "versioninfo", "camlog"})
        QVERIFY2(!header.contains(QLatin1String(excluded)), excluded);
    QVERIFY(header.contains("keptSystem"));
    QVERIFY(header.contains("keptAnpr"));
    // The registries themselves still hold the names: only the export leaves them out.
    QVERIFY(systemKeys().contains("config"));
    QVERIFY(anprKeys().contains("camlog"));
}

void TestCameraListExport::columnsOfClearedCamerasStay()
{
    Fleet fleet;
    const Camera before = fleet.add("10.0.0.5", {{"S/N", "OLD"}, {"seenBeforeClear", "x"}});
    before->setSystem(object({{"systemBeforeClear", 1}}));
    // Clearing drops the cameras but not the registered key names, so the writer built below still
    // has columns for keys that no camera in the list carries.
    fleet.model.clear();
    fleet.add("10.0.0.7", {{"S/N", "NEW"}});

    const QList<QStringList> records = readBack(exported(CameraListExport(), fleet.cameras()));
    QCOMPARE(records.size(), 2);
    const QStringList header = records.at(0);
    const int discovery = int(header.indexOf("seenBeforeClear"));
    const int system = int(header.indexOf("systemBeforeClear"));
    // Checked before the index is used: at(-1) on the record would be out of range.
    QVERIFY(discovery > 1);
    QVERIFY(system > 1);
    QCOMPARE(records.at(1).size(), header.size());
    QCOMPARE(records.at(1).at(discovery), QString());
    QCOMPARE(records.at(1).at(system), QString());
    QCOMPARE(records.at(1).at(header.indexOf("S/N")), QString("NEW"));
}

void TestCameraListExport::camerasInModelOrder()
{
    Fleet fleet;
    // The addresses are added out of numeric order, so a list sorted by address or serial would
    // differ from the expected one.
    for (const char *address : {"10.0.0.9", "10.0.0.3", "10.0.0.6"})
        fleet.add(address, {{"S/N", QString::fromLatin1(address)}});
    // A second answer of the first camera changes nothing in the order.
    fleet.add("10.0.0.9", {{"S/N", "10.0.0.9"}}, makeTime(11, 0, 0));

    const QList<QStringList> records =
        readBack(exported(CameraListExport({"S/N"}, {}, {}), fleet.cameras()));
    QCOMPARE(records.size(), 4);
    QStringList order;
    // Starts at 1 to skip the header. Field 2 is the serial, behind the two address fields, and
    // each serial repeats its camera's address.
    for (qsizetype i = 1; i < records.size(); ++i)
        order.append(records.at(i).at(2));
    QCOMPARE(order, QStringList({"10.0.0.9", "10.0.0.3", "10.0.0.6"}));
    // The second answer merged into the first row and moved only its time, from 10:00 to 11:00.
    QCOMPARE(records.at(1).last(), QString("2024-03-05T11:00:00"));
}

void TestCameraListExport::columnsAreFixedWhenTheExportStarts()
{
    Fleet fleet;
    const Camera cam = fleet.add("10.0.0.5", {{"S/N", "A1"}});
    // Must be built before setSystem below: its columns are settled here. The test also relies on
    // no earlier slot having registered arrivedLater.
    const CameraListExport writer;
    // A reply that arrives after the export has started brings a key the header
    // does not have: the lines keep the header's fields.
    cam->setSystem(object({{"arrivedLater", 1}}));

    const QList<QStringList> records = readBack(exported(writer, fleet.cameras()));
    QCOMPARE(records.size(), 2);
    QVERIFY(!records.at(0).contains("arrivedLater"));
    QCOMPARE(records.at(1).size(), records.at(0).size());
}

void TestCameraListExport::laterChildOfTheSameNameWins()
{
    // A System document that is an array gives rows named #1, #2, ...; an object
    // cannot repeat a key, so the same name twice is built by hand here.
    Fleet fleet;
    const Camera cam = fleet.add("10.0.0.5", {{"S/N", "A1"}});
    const QSharedPointer<Item> system = cam->systemRow();
    // Both rows have the same name, and the order of the two appends decides which counts as the
    // later one.
    system->appendChild(QSharedPointer<Item>::create(QList<QVariant>{"dup", "first"}, system));
    system->appendChild(QSharedPointer<Item>::create(QList<QVariant>{"dup", "second"}, system));

    const QList<QStringList> records =
        readBack(exported(CameraListExport({}, {"dup"}, {}), fleet.cameras()));
    // The first list is empty, so dup is field 2. value() turns a missing record or field into an
    // empty text, which fails the comparison instead of running out of range.
    QCOMPARE(records.value(1).value(2), QString("second"));
}

// A name in several registries is one column, in the first group that has it, and
// the groups are sorted: the file no longer depends on a hash set's order.
void TestCameraListExport::eachKeyOnceInSortedGroups()
{
    Fleet fleet;
    const Camera cam = fleet.add("10.0.0.5", {{"S/N", "A1"}, {"hostname", "cam-a1"}});
    // hostname is a key in three groups, alphaSys in two, and Last Connection has the name of a
    // fixed column; each must end up in the header once.
    cam->setSystem(object(
        {{"hostname", "renamed"}, {"zetaSys", 1}, {"alphaSys", 2}, {"Last Connection", "x"}}));
    cam->setAnpr(object({{"alphaSys", 3}, {"hostname", "h"}, {"betaAnpr", 4}}));
    const Camera bare = fleet.add("10.0.0.6", {{"S/N", "A2"}});
    bare->setSystem(object({{"hostname", "only-in-system"}}));

    const QByteArray first = exported(CameraListExport(), fleet.cameras());
    // A second writer reads the registries anew and must give the same bytes.
    QCOMPARE(exported(CameraListExport(), fleet.cameras()), first);
    const QList<QStringList> records = readBack(first);
    QCOMPARE(records.size(), 3);
    const QStringList header = records.at(0);
    // A set drops repeats, so equal sizes mean that no name occurs twice.
    QCOMPARE(QSet<QString>(header.cbegin(), header.cend()).size(), header.size());

    // Builds the expected group without the exporter's help. The order is that of QString's
    // operator<, by code unit, so S/N comes before hostname.
    auto sorted = [](const QSet<QString> &keys, const QSet<QString> &leftOut) {
        QStringList list;
        for (const QString &key : keys)
            if (!leftOut.contains(key))
                list << key;
        std::sort(list.begin(), list.end());
        return list;
    };
    // Left out of each group below; otherwise the System key Last Connection would be expected a
    // second time.
    const QSet<QString> fixed = {"IPv4 Address", "IPv6 Address", "Last Connection"};
    const QStringList discovery = sorted(discoveryKeys(), fixed);
    const QSet<QString> beforeSystem =
        fixed + QSet<QString>(discovery.cbegin(), discovery.cend()) + excludedSystemKeys();
    const QStringList system = sorted(systemKeys(), beforeSystem);
    // Takes the System names after filtering, so a name barred only from the System group could
    // still be an ANPR column.
    const QSet<QString> beforeAnpr = fixed + QSet<QString>(discovery.cbegin(), discovery.cend()) +
                                     QSet<QString>(system.cbegin(), system.cend()) +
                                     excludedAnprKeys();
    const QStringList anpr = sorted(anprKeys(), beforeAnpr);
    QCOMPARE(header, QStringList({"IPv4 Address", "IPv6 Address"}) + discovery + system + anpr +
                         QStringList("Last Connection"));

    // The discovery value comes first; a camera without one shows its System value.
    const int hostname = int(header.indexOf("hostname"));
    QCOMPARE(records.at(1).at(hostname), QString("cam-a1"));
    QCOMPARE(records.at(2).at(hostname), QString("only-in-system"));
    // System gives 2 and ANPR 3 for this key; the earlier group wins.
    QCOMPARE(records.at(1).at(header.indexOf("alphaSys")), QString("2"));
    QCOMPARE(records.at(1).at(header.indexOf("betaAnpr")), QString("4"));
    // The last field is the camera's time, not the "x" that its System document gives under the
    // same name.
    QCOMPARE(records.at(1).last(), QString("2024-03-05T10:00:00"));
}

void TestCameraListExport::fileReplacesAnExistingOne()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("cameras.csv");
    {
        // The old file is far longer than the export, so bytes left over from it would show up in
        // the comparison. The block closes the file before the export replaces it.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(10000, 'x'));
    }
    Fleet fleet;
    fleet.add("10.0.0.5", {{"S/N", "A1"}});
    const CameraListExport writer({"S/N"}, {}, {});
    // An empty string means success; otherwise writeFile returns the reason.
    QCOMPARE(writer.writeFile(path, fleet.cameras()), QString());
    QCOMPARE(fileContents(path), exported(writer, fleet.cameras()));
    // Hidden files are listed too, so a temporary file left beside the target would be noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList("cameras.csv"));
}

void TestCameraListExport::unwritableTargets_data()
{
    // Paths are relative to the temporary directory. The test creates folder itself, while
    // no/such/dir does not exist.
    QTest::addColumn<QString>("relative");
    QTest::newRow("missing directory") << "no/such/dir/cameras.csv";
    QTest::newRow("a directory") << "folder";
}

void TestCameraListExport::unwritableTargets()
{
    QFETCH(QString, relative);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    Fleet fleet;
    fleet.add("10.0.0.5", {{"S/N", "A1"}});

    const QString reason = CameraListExport().writeFile(dir.filePath(relative), fleet.cameras());
    QVERIFY2(!reason.isEmpty(), "a failed export gives its reason");
    QVERIFY(QFileInfo(dir.filePath("folder")).isDir());
    // The filter lists files only, so folder does not count and an empty list means the failed
    // export left nothing behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestCameraListExport::refusedWriteStopsTheExport()
{
    Fleet fleet;
    // Fifty lines of at least 31 characters make 1550 bytes or more, well past the 200 that the
    // first device accepts.
    for (int i = 0; i < 50; ++i)
        fleet.add(QStringLiteral("10.0.1.%1").arg(i), {{"S/N", QString::number(i)}});
    const CameraListExport writer({"S/N"}, {}, {});

    FullDevice full(200);
    QVERIFY(!writer.write(full, fleet.cameras()));
    QCOMPARE(full.errorString(), QString("No space left on device"));
    // The same list goes through when there is room for a mebibyte, so the failure above came from
    // the device and not from the data.
    FullDevice roomy(1 << 20);
    QVERIFY(writer.write(roomy, fleet.cameras()));
}

void TestCameraListExport::failedWriteGivesItsReason()
{
    // The kernel's own file opens for writing but refuses the bytes: the reason is
    // that refusal, not whatever failed before the export fell back to it.
    if (!QFileInfo::exists("/proc/version"))
        QSKIP("no /proc/version here");
    Fleet fleet;
    fleet.add("10.0.0.5", {{"S/N", "A1"}});
    const QString reason =
        CameraListExport({"S/N"}, {}, {}).writeFile("/proc/version", fleet.cameras());
    // EIO is the answer to a write after a successful open; EACCES covers a user whom the open
    // itself turns away.
    QVERIFY2(reason == QString::fromLocal8Bit(strerror(EIO)) ||
                 reason == QString::fromLocal8Bit(strerror(EACCES)),
             qPrintable(reason));
}

void TestCameraListExport::formulasReadBackAsText()
{
    Fleet fleet;
    // The model keeps the serial as it came and finds the camera under it; the apostrophe appears
    // only in the export.
    const Camera cam = fleet.add("10.0.0.5", {{"S/N", "=1+1"}, {"model", "-5"}});
    // offset is a JSON number and model above a text, yet both are written as -5 without an
    // apostrophe.
    cam->setSystem(object({{"name", "@SUM(1)"}, {"offset", -5}}));
    const CameraListExport writer({"S/N", "model"}, {"name", "offset"}, {});
    const QList<QStringList> records = readBack(exported(writer, fleet.cameras()));
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(1),
             QStringList({"10.0.0.5", "", "'=1+1", "-5", "'@SUM(1)", "-5", "2024-03-05T10:00:00"}));
}

// No widgets are used, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestCameraListExport)
#include "tst_cameralistexport.moc"
