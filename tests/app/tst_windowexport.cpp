/*
 * Drives the real main window through its CSV export and reads the written file back to check
 * rows, columns and messages. Cameras are either put straight into the model with made-up data or
 * found by scanning a simulator that also accepts or refuses logins. The shared driver must be
 * given its file name and answers before the export button is clicked, because the dialogs are
 * over when the click returns. Settings are cleared before each test and the simulator is stopped
 * after it, while the temporary folder is kept for all of them.
 */
#include "app/CameraClient.h"
#include "model/CameraModel.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/common/CsvReader.h"
#include "tests/common/DialogDriver.h"
#include "tests/common/MakeTime.h"
#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

using Camera = QSharedPointer<CameraItem>;

// A file that cannot be opened gives an empty list. A parse error only warns, and whatever was
// read up to then is returned, so callers check the number of records before they index into them.
QList<QStringList> readCsv(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("cannot read %s", qPrintable(path));
        return {};
    }
    QList<QStringList> records;
    QString error;
    if (!CsvReader::parse(file.readAll(), &records, &error))
        qWarning("not valid CSV: %s", qPrintable(error));
    return records;
}

// The main window with a tester on its camera model.
struct Window
{
    // Reaches the camera model through the tree's sort/filter proxy. Every later step dereferences
    // the model, so a different arrangement ends the program here instead of failing in each test.
    Window() : client(std::make_unique<CameraClient>(nullptr))
    {
        auto *tree = formChild<QTreeView>(*client, "tvCameras");
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(tree->model());
        model = proxy ? qobject_cast<CameraModel *>(proxy->sourceModel()) : nullptr;
        if (!model)
            qFatal("the tree does not show a proxy over the camera model");
        tester = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    ~Window()
    {
        // The tester is detached first, so that it does not watch the model while the window is
        // being torn down.
        tester.reset();
        client.reset();
    }

    void add(const QString &address, const QString &serial)
    {
        // Each camera gets the same fixed time, so the last column of an export can be compared
        // with an exact string.
        model->addCamera(QHostAddress(address), {{"S/N", serial}}, makeTime(14, 7, 9));
    }
    void click(const char *button) { formChild<QPushButton>(*client, button)->click(); }
    bool scanFor(int count)
    {
        click("pbScan");
        // The wait ends as soon as there are enough cameras, then the exact number is required.
        // Asked for 1 with 2 in the list, it stops waiting at once and returns false.
        return QTest::qWaitFor([&] { return client->allCameras().size() >= count; }, 6000) &&
               client->allCameras().size() == count;
    }
    void setCredentials(const QString &user, const QString &password)
    {
        formChild<QLineEdit>(*client, "leWebUser")->setText(user);
        formChild<QLineEdit>(*client, "leWebPassword")->setText(password);
        click("pbSetWebCredentials");
    }
    // Returns a null pointer when no camera has this serial; test the result before using it.
    Camera bySerial(const QString &serial) const
    {
        for (const Camera &cam : client->allCameras()) {
            if (cam->serial() == serial)
                return cam;
        }
        return {};
    }

    std::unique_ptr<CameraClient> client;
    // Borrowed from the window's proxy and never deleted here.
    CameraModel *model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

class TestWindowExport : public QObject
{
    Q_OBJECT

public:
    // The settings folder of runWindowTest; each test clears the store instead.
    explicit TestWindowExport(const QString &) {}

private slots:
    void init();
    void cleanup();

    void exportWritesEveryCameraInModelOrder();
    void cancelledDialogWritesNothing();
    void csvSuffixAndTwoExportsAlike();
    void exportReplacesAnExistingFile();
    void unwritableTargetShowsTheReason();
    void onlyOneCameraLoggedIn();
    void columnsSurviveClearList();

private:
    // One folder serves the whole run, so files of earlier tests are still there. Each test
    // therefore uses file names of its own.
    QTemporaryDir dir;
    SimulatorProcess sim;
    DialogDriver driver;
};

void TestWindowExport::init()
{
    // Nothing that the window of an earlier test stored may influence the next one, so this
    // happens before any window is built.
    QSettings store;
    store.clear();
    store.sync();
    driver.reset();
}

void TestWindowExport::cleanup()
{
    // Qt Test calls this after a failed check too, so a simulator does not run on into the next
    // test.
    sim.stop();
}

void TestWindowExport::exportWritesEveryCameraInModelOrder()
{
    Window window;
    // Neither the addresses nor the serials are added in ascending order. Sorting by either would
    // put ALPHA before ZED and fail the comparison of serials below.
    window.add("10.0.0.9", "ZED");
    window.add("10.0.0.3", "ALPHA");
    window.add("fe80::7", "SIX");
    driver.fileName = dir.filePath("order.csv");

    window.click("pbExport");
    QCOMPARE(driver.fileDialogs, 1);
    QCOMPARE(driver.describeAll(), QStringList());
    const QList<QStringList> records = readCsv(driver.fileName);
    // One header and three cameras.
    QCOMPARE(records.size(), 4);
    const QStringList header = records.at(0);
    QCOMPARE(header.mid(0, 2), QStringList({"IPv4 Address", "IPv6 Address"}));
    QCOMPARE(header.last(), QString("Last Connection"));
    const int serial = int(header.indexOf("S/N"));
    // The two address columns come first, so the serial's index must be above 1. This also catches
    // -1 for a missing column before it is used as an index.
    QVERIFY(serial > 1);
    QStringList serials;
    for (qsizetype i = 1; i < records.size(); ++i) {
        // Each record has a cell for every column, also where the camera has no value.
        QCOMPARE(records.at(i).size(), header.size());
        serials.append(records.at(i).at(serial));
    }
    QCOMPARE(serials, QStringList({"ZED", "ALPHA", "SIX"}));
    // The third camera has only an IPv6 address, so its IPv4 cell stays empty instead of the
    // address moving to the left.
    QCOMPARE(records.at(3).mid(0, 2), QStringList({"", "fe80::7"}));
    QCOMPARE(records.at(1).last(), QString("2024-03-05T14:07:09"));
}

void TestWindowExport::cancelledDialogWritesNothing()
{
    Window window;
    window.add("10.0.0.3", "ALPHA");
    // The folder may already hold exports of other tests, so the listing is compared with itself
    // and not with an empty one. No file name is set after the driver's reset, which stands for
    // cancelling.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);

    window.click("pbExport");
    QCOMPARE(driver.fileDialogs, 1);
    QCOMPARE(driver.describeAll(), QStringList());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
}

// The dialog offers the CSV filter and adds ".csv" to a name typed without a suffix;
// two exports of one fleet are the same bytes.
void TestWindowExport::csvSuffixAndTwoExportsAlike()
{
    Window window;
    window.add("10.0.0.9", "ZED");
    window.add("10.0.0.3", "ALPHA");
    const auto cams = window.client->allCameras();
    // Both cameras have a "hostname", but in different documents, and each has keys the other
    // lacks. The header must merge these into one "hostname" column.
    cams.at(0)->setSystem(QJsonDocument::fromJson(R"({"hostname": "zed", "b": 1, "a": 2})"));
    cams.at(1)->setAnpr(QJsonDocument::fromJson(R"({"hostname": "alpha", "c": 3})"));

    driver.fileName = dir.filePath("first");
    window.click("pbExport");
    QCOMPARE(driver.fileDialogs, 1);
    QVERIFY2(driver.nameFilters.value(0).contains("(*.csv)"),
             qPrintable(driver.nameFilters.join('|')));
    QCOMPARE(driver.defaultSuffix, QString("csv"));
    // Only the name with the suffix added may exist; the name as typed must not be left behind as
    // a file.
    QVERIFY(!QFile::exists(dir.filePath("first")));
    QFile first(dir.filePath("first.csv"));
    QVERIFY(first.open(QIODevice::ReadOnly));

    driver.fileName = dir.filePath("second.csv");
    window.click("pbExport");
    QFile second(driver.fileName);
    QVERIFY(second.open(QIODevice::ReadOnly));
    const QByteArray bytes = first.readAll();
    QCOMPARE(second.readAll(), bytes);
    QCOMPARE(driver.describeAll(), QStringList());

    // If the file could not be read, value(0) gives an empty header and the count below fails,
    // where at(0) would be out of range.
    const QStringList header = readCsv(driver.fileName).value(0);
    QCOMPARE(header.count("hostname"), 1);
    // A set drops duplicates, so equal sizes mean that no column name occurs twice.
    QCOMPARE(QSet<QString>(header.cbegin(), header.cend()).size(), header.size());
}

void TestWindowExport::exportReplacesAnExistingFile()
{
    Window window;
    window.add("10.0.0.3", "ALPHA");
    driver.fileName = dir.filePath("existing.csv");
    {
        // The inner scope closes the file, and so flushes it, before the export starts. The old
        // content is long and ends in a line of its own: an export that wrote over the beginning
        // without truncating would leave extra records behind.
        QFile old(driver.fileName);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000, 'x') + "\nold,content\n");
    }

    // The file dialog asks before it replaces a file; nothing else is shown.
    driver.answers = {QMessageBox::Yes};
    window.click("pbExport");
    // The one box is the question about replacing; an error message after it would make two.
    QCOMPARE(driver.boxes.size(), 1);
    QVERIFY(driver.boxes.at(0).buttons & QMessageBox::Yes);
    const QList<QStringList> records = readCsv(driver.fileName);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(1).first(), QString("10.0.0.3"));
}

void TestWindowExport::unwritableTargetShowsTheReason()
{
    Window window;
    window.add("10.0.0.3", "ALPHA");
    // The dialog accepts a name in an existing folder; a link there that points
    // into a missing folder cannot be written, not even by an administrator.
    const QString target = dir.filePath("dangling.csv");
    // The link itself is created although the place it points to does not exist.
    QVERIFY(QFile::link(dir.filePath("missing/cameras.csv"), target));
    driver.fileName = target;

    window.click("pbExport");
    QCOMPARE(driver.fileDialogs, 1);
    QVERIFY(!driver.boxes.isEmpty());
    // The last box is the one examined, so a question shown before the error would not disturb the
    // test.
    const ShownBox &box = driver.boxes.last();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QString("Export failed"));
    const QString start =
        "The camera list could not be written to " + QDir::toNativeSeparators(target) + ": ";
    QVERIFY2(box.text.startsWith(start), qPrintable(box.text));
    // A reason follows the path.
    QVERIFY2(box.text.size() > start.size() + 1, qPrintable(box.text));
    QCOMPARE(box.parent, window.client.get());
    QCOMPARE(box.textFormat, Qt::PlainText); // a file name may look like markup
    // The export must fail without creating the missing folder.
    QVERIFY(!QFileInfo::exists(dir.filePath("missing")));
}

void TestWindowExport::onlyOneCameraLoggedIn()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    // Camera 1 gets a different password, so the login with admin/admin succeeds for SN100000 and
    // is refused for SN100001.
    QVERIFY(sim.start({"--cameras", "2", "--password", "1:other"}));
    QVERIFY(window.scanFor(2));
    window.setCredentials("admin", "admin");
    const Camera logged = window.bySerial("SN100000");
    const Camera refused = window.bySerial("SN100001");
    QVERIFY(logged && refused);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return logged->systemRow()->childCount() > 0 && logged->anprRow()->childCount() > 0;
        },
        10000));
    // The login summary (one logged in, one refused) comes and goes; then the list is
    // exported.
    QVERIFY(QTest::qWaitFor([&] { return driver.boxes.size() >= 1; }, 10000));
    QVERIFY2(driver.boxes.first().text.contains("1 of 2 cameras logged in."),
             qPrintable(driver.boxes.first().text));
    // The refused camera has no system data before the export, so its empty cells below are the
    // expected result and not lost values.
    QCOMPARE(refused->systemRow()->childCount(), 0);

    driver.fileName = dir.filePath("one-logged-in.csv");
    window.click("pbExport");
    const QList<QStringList> records = readCsv(driver.fileName);
    QCOMPARE(records.size(), 3);
    const QStringList header = records.at(0);
    QCOMPARE(records.at(1).size(), header.size());
    QCOMPARE(records.at(2).size(), header.size());
    for (const char *excluded :
         {"config", "blackentries", "ignoreentries", "whiteentries", "versioninfo", "camlog"})
        QVERIFY2(!header.contains(QLatin1String(excluded)), excluded);

    // The two records may come in either order, so the logged-in camera is recognised by the
    // address in its first cell.
    const QStringList &first =
        records.at(1).at(0) == logged->addressText() ? records.at(1) : records.at(2);
    // Both names refer to elements of the constant list, so comparing addresses tells which record
    // was taken and selects the other.
    const QStringList &second = &first == &records.at(1) ? records.at(2) : records.at(1);
    for (const char *key : {"exposure", "location", "country", "trigger"}) {
        const int column = int(header.indexOf(QLatin1String(key)));
        QVERIFY2(column > 1, key);
        QVERIFY2(!first.at(column).isEmpty(), key);
        // The column exists because of the first camera; the refused one has an empty cell in it.
        QCOMPARE(second.at(column), QString());
    }
    // The discovery properties are known for both.
    const int model = int(header.indexOf("model"));
    QVERIFY(model > 1);
    QVERIFY(!second.at(model).isEmpty());
}

// Two logged-in cameras first make their property columns known. The list is then cleared and a
// single camera that refuses the login is exported, so property columns in the header can only
// stem from the earlier fleet.
void TestWindowExport::columnsSurviveClearList()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(sim.start({"--cameras", "2"}));
    QVERIFY(window.scanFor(2));
    window.setCredentials("admin", "admin");
    QVERIFY(QTest::qWaitFor(
        [&] {
            // An empty list would pass this loop at once; the scan above has already made sure of
            // two cameras.
            for (const Camera &cam : window.client->allCameras()) {
                if (cam->systemRow()->childCount() == 0)
                    return false;
            }
            return true;
        },
        10000));

    // A smaller fleet after Clear List, whose camera is not logged in.
    window.click("pbClear");
    QVERIFY(sim.start({"--cameras", "1", "--fault", "0:reject-login"}));
    // This also proves that the list was cleared: with the two old cameras still in it, the exact
    // count of 1 would not be met.
    QVERIFY(window.scanFor(1));

    driver.fileName = dir.filePath("after-clear.csv");
    window.click("pbExport");
    const QList<QStringList> records = readCsv(driver.fileName);
    QCOMPARE(records.size(), 2);
    const QStringList header = records.at(0);
    QCOMPARE(records.at(1).size(), header.size());
    for (const char *key : {"exposure", "timezone", "country"}) {
        const int column = int(header.indexOf(QLatin1String(key)));
        QVERIFY2(column > 1, key);
        // The column is still there, but no value of the cleared cameras may appear in it.
        QCOMPARE(records.at(1).at(column), QString());
    }
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestWindowExport>(argc, argv);
}

#include "tst_windowexport.moc"
