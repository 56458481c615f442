/*
 * Drives the access list editor inside a complete main window and checks what the user sees, what
 * is sent and what the cameras end up holding. Window builds the client, finds the editor in it
 * and attaches model testers; the tests press buttons by object name and read the results from the
 * entry table, from the message boxes caught by the driver, or from signal spies. Some tests put
 * cameras straight into the model, while others scan a simulator process and must read the
 * cameras' lists before the editor can act on them. The known list names are shared by the whole
 * process, so the order of the tests matters.
 */
#include "app/CameraClient.h"
#include "dialogs/ListEditor.h"
#include "model/AccessEntryTable.h"
#include "model/CameraModel.h"
#include "model/KeyRegistries.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/common/DialogDriver.h"
#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QTreeView>

#include <memory>

namespace {

using Camera = QSharedPointer<CameraItem>;

// Form fields that must be disabled while cbAlways is checked and enabled again when it is not.
// The plate field is left out on purpose of the tests: it stays usable in both states.
const char *const scheduleWidgets[] = {"deStartDate", "deEndDate",  "cbMonday", "cbTuesday",
                                       "cbWednesday", "cbThursday", "cbFriday", "cbSaturday",
                                       "cbSunday",    "teFrom",     "teTo"};

// The arguments of one addAccessListEntry request by name.
struct SentEntry
{
    // The members stand in the order of the signal's arguments, because sentEntry() fills them by
    // position. Moving one here without moving it there would put a value under the wrong name.
    Camera cam;
    QString accessList;
    QString plate;
    bool always = false;
    QDate start;
    QDate end;
    QStringList weekdays;
    QTime from;
    QTime to;
};

// Takes one row of a QSignalSpy and converts each argument from its QVariant. The row must hold
// nine arguments. A conversion that does not fit yields a default value, such as an empty string
// or a null date, instead of an error.
SentEntry sentEntry(const QList<QVariant> &args)
{
    return {args.at(0).value<Camera>(), args.at(1).toString(), args.at(2).toString(),
            args.at(3).toBool(),        args.at(4).toDate(),   args.at(5).toDate(),
            args.at(6).toStringList(),  args.at(7).toTime(),   args.at(8).toTime()};
}

// The arguments of one fetchEntries by name.
struct FetchRequest
{
    Camera cam;
    QString accessList;
};

// Works like sentEntry() for a row spied from ListEditor::fetchEntries, which carries the camera
// first and the list name second.
FetchRequest fetchRequest(const QList<QVariant> &args)
{
    return {args.at(0).value<Camera>(), args.at(1).toString()};
}

// Holds a main window and the parts of it that the tests use. The raw pointers are borrowed from
// the client's object tree and are valid only as long as client is.
struct Window
{
    // Reaches the camera model through the tree's sort proxy, since the view itself only knows the
    // proxy. If the model or the editor is missing, qFatal ends the whole test program, because
    // each later step would use a null pointer.
    Window() : client(std::make_unique<CameraClient>(nullptr))
    {
        auto *tree = formChild<QTreeView>(*client, "tvCameras");
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(tree->model());
        model = proxy ? qobject_cast<CameraModel *>(proxy->sourceModel()) : nullptr;
        editor = client->findChild<ListEditor *>();
        if (!model || !editor)
            qFatal("the window has no camera model or no list editor");
        table = formChild<QTableView>(*editor, "tvListEntries");
        // The tester checks the model's consistency whenever it emits a change signal, and in
        // QtTest mode a broken rule fails the running test. Loading, adding and sorting entries
        // are therefore checked in passing.
        tester = std::make_unique<QAbstractItemModelTester>(
            table->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The camera list gets a tester of its own, as its check states and rows change separately
        // from the entry table.
        listTester = std::make_unique<QAbstractItemModelTester>(
            formChild<QListView>(*editor, "lvSelectedCameras")->model(),
            QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    // The testers watch models used by the window, so both are released before the client that
    // holds the views.
    ~Window()
    {
        listTester.reset();
        tester.reset();
        client.reset();
    }

    // ed() and clickEd() search below the editor, click() below the main window.
    // QPushButton::click() runs directly connected slots before it returns, so a message box or a
    // signal can be checked on the next line. On a disabled button it does nothing.
    template <typename T> T *ed(const char *name) { return formChild<T>(*editor, name); }
    void click(const char *button) { formChild<QPushButton>(*client, button)->click(); }
    void clickEd(const char *button) { ed<QPushButton>(button)->click(); }

    // Brings the window to the state the simulator tests start from: at least count cameras found
    // within 6 s, then the access lists of each one read within 10 s. Returns false if either wait
    // runs out. Setting the credentials leaves a confirmation in the driver, which the callers
    // reset before they count boxes.
    bool scanAndRead(int count)
    {
        click("pbScan");
        if (!QTest::qWaitFor([&] { return client->allCameras().size() >= count; }, 6000))
            return false;
        formChild<QLineEdit>(*client, "leWebUser")->setText("admin");
        formChild<QLineEdit>(*client, "leWebPassword")->setText("admin");
        click("pbSetWebCredentials");
        return QTest::qWaitFor(
            [&] {
                // One camera without child rows under its access lists keeps the wait going. The
                // editor's selector needs the list names, so opening it earlier could miss them.
                for (const Camera &cam : client->allCameras()) {
                    if (cam->accessListsRow()->childCount() == 0)
                        return false;
                }
                return true;
            },
            10000);
    }

    const AccessEntryTable &entries() const { return editor->entryTable(); }

    // Plates per camera serial, as the table shows them, sorted.
    QMap<QString, QStringList> platesByCamera() const
    {
        // Keyed by serial, so the cameras under test need distinct serials.
        QMap<QString, QStringList> plates;
        for (const Camera &cam : client->allCameras()) {
            // A camera whose list was not loaded is missing from the result, while one loaded with
            // no entries appears with an empty list. That lets a test tell the two apart by the
            // size of the map.
            if (!entries().hasEntries(cam.data()))
                continue;
            QStringList list;
            for (const AccessEntry &e : entries().entriesOf(cam.data()))
                list.append(e.plate);
            // Sorting makes the comparison independent of the order in which entries were added.
            // Duplicates are kept, so a plate sent twice still makes a list differ from the
            // expected one.
            list.sort();
            plates.insert(cam->serial(), list);
        }
        return plates;
    }

    // Waits up to 5 s until exactly this many cameras have an entry list in the table; with more
    // than that it does not succeed. An empty list counts too, which is how a camera whose list
    // could not be read is still included.
    bool loadedFor(int cameras)
    {
        return QTest::qWaitFor(
            [&] {
                int n = 0;
                for (const Camera &cam : client->allCameras())
                    n += entries().hasEntries(cam.data()) ? 1 : 0;
                return n == cameras;
            },
            5000);
    }

    // Owns the window and, through Qt's object tree, the widgets that the pointers below refer to.
    std::unique_ptr<CameraClient> client;
    CameraModel *model = nullptr;
    ListEditor *editor = nullptr;
    QTableView *table = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<QAbstractItemModelTester> listTester;
};

} // namespace

// Qt Test runs the slots in the order of their declaration. The check of the empty selector
// depends on this: it has to come before the tests that add access list names, which stay for the
// rest of the process.
class TestWindowListEditor : public QObject
{
    Q_OBJECT

public:
    // The settings folder of runWindowTest; each test clears the store instead.
    explicit TestWindowListEditor(const QString &) {}

private slots:
    void init();
    void cleanup();

    void formAsDesigned();
    void emptySelectorBeforeAnyAccessProperties();
    void namesSortedAndListedOnce();
    void openingPreparesTheForm();
    void alwaysEnabledTogglesTheSchedule();
    void editListsWhileOpenDoesNothing();
    void loadShowsEveryCamerasEntries();
    void addedEntryShowsUpOnEveryCamera();
    void addChecksTheForm_data();
    void addChecksTheForm();
    void syncGivesEveryCameraTheUnion();
    void syncNeedsLoadedEntries();
    void secondSyncWaitsForTheFirst();
    void unreadableListIsThatCamerasError();
    void longListIsCutWithAText();
    void selectCamerasChoosesTheHighlighted();

private:
    QStringList sentEntries(int camera);

    // Shared by the tests but started anew by each one that needs cameras, with its own number of
    // them. cleanup() stops it.
    SimulatorProcess sim;
    // Answers message boxes in place of a user and records them in boxes. Tests call reset()
    // before a step whose boxes they want to count from zero.
    DialogDriver driver;
};

// Runs before each test and, for a table-driven one, before each row. The store is emptied and
// written out before a window is built, so nothing saved by an earlier test can reach the new one.
void TestWindowListEditor::init()
{
    QSettings store;
    store.clear();
    store.sync();
    driver.reset();
}

// Qt Test calls this after a failed test as well. A QVERIFY that returns early therefore leaves no
// simulator running for the next test.
void TestWindowListEditor::cleanup()
{
    sim.stop();
}

// Needs neither a camera nor the network: it pins down the texts, sizes, formats and tab order of
// the form before it is opened.
void TestWindowListEditor::formAsDesigned()
{
    Window window;
    ListEditor *editor = window.editor;
    QCOMPARE(editor->windowTitle(), QString("Access List Editor"));
    QCOMPARE(editor->size(), QSize(900, 600));
    QCOMPARE(window.ed<QPushButton>("pbLoadEntries")->text(), QString("Load Entries from Camera"));
    QCOMPARE(window.ed<QPushButton>("pbAddEntry")->text(), QString("Add Entry"));
    QCOMPARE(window.ed<QPushButton>("pbSync")->text(), QString("Sync Entries"));
    QCOMPARE(window.ed<QPushButton>("pbSelectCamera")->text(), QString("Select Cameras"));
    QCOMPARE(window.ed<QGroupBox>("gbEntry")->title(), QString("Create new access list entry"));
    QCOMPARE(window.ed<QCheckBox>("cbSunday")->text(), QString("So"));
    QCOMPARE(window.ed<QDateEdit>("deStartDate")->displayFormat(), QString("yyyy-MM-dd"));
    QCOMPARE(window.ed<QTimeEdit>("teTo")->displayFormat(), QString("HH:mm"));
    QVERIFY(window.table->isSortingEnabled());

    const QStringList order = {"cbAccessList",      "pbLoadEntries", "lePlate",
                               "cbAlways",          "deStartDate",   "deEndDate",
                               "cbMonday",          "cbTuesday",     "cbWednesday",
                               "cbThursday",        "cbFriday",      "cbSaturday",
                               "cbSunday",          "teFrom",        "teTo",
                               "pbAddEntry",        "tvListEntries", "pbSync",
                               "lvSelectedCameras", "pbSelectCamera"};
    // Compares each field with its successor, so the 20 names give 19 checks. The last name is
    // only ever a successor.
    for (qsizetype i = 0; i + 1 < order.size(); ++i) {
        QWidget *from = editor->findChild<QWidget *>(order.at(i));
        QVERIFY(from);
        // The date and time edits take focus through their line edits.
        QWidget *next = from->nextInFocusChain();
        // Skips the field's own child widgets and whatever does not take focus by Tab. From
        // deStartDate, for example, the chain first reaches the line edit inside it, which is
        // passed over, and then deEndDate.
        while (next && (next->parentWidget() == from || !(next->focusPolicy() & Qt::TabFocus)))
            next = next->nextInFocusChain();
        QCOMPARE(next ? next->objectName() : QString(), order.at(i + 1));
    }
}

void TestWindowListEditor::emptySelectorBeforeAnyAccessProperties()
{
    // Checked before any other test fills the process-wide list names.
    QVERIFY(accessListNames().isEmpty());
    Window window;
    // Entering the camera in the model directly avoids a scan, so no list names arrive with it.
    window.model->addCamera(QHostAddress("10.0.0.5"), {{"S/N", "A1"}}, std::tm{});
    window.click("pbEditLists");
    QVERIFY(window.editor->isVisible());
    QCOMPARE(window.ed<QComboBox>("cbAccessList")->count(), 0);
    // The camera is listed although no access list is known: the two lists of the form are filled
    // independently.
    QCOMPARE(window.ed<QListView>("lvSelectedCameras")->model()->rowCount(), 1);
    QCOMPARE(window.ed<QListView>("lvSelectedCameras")->model()->index(0, 0).data().toString(),
             QString("Cam. A1 @ 10.0.0.5"));
    // Nothing to act on: every button reports instead of sending.
    window.clickEd("pbLoadEntries");
    QCOMPARE(driver.boxes.size(), 1);
    // With an empty selector the load stops at the missing list name, and the user is told so in
    // one box.
    QCOMPARE(driver.boxes.at(0).title, QString("No access list name found"));
    window.editor->close();
}

// Compares the whole content of the selector, so a list name left in the process-wide set by a
// test declared earlier would show up here and fail it.
void TestWindowListEditor::namesSortedAndListedOnce()
{
    Window window;
    std::tm t{};
    window.model->addCamera(QHostAddress("10.0.0.5"), {{"S/N", "A1"}}, t);
    window.model->addCamera(QHostAddress("10.0.0.6"), {{"S/N", "B2"}}, t);
    const auto cams = window.client->allCameras();
    // Covers both forms in which a camera may give its lists. The object contributes its keys
    // white and black, the array its element white. Together that is three mentions but two names,
    // shown in alphabetical order rather than in the order of arrival.
    cams.at(0)->setAccessLists(QJsonDocument(QJsonObject{{"white", 1}, {"black", 2}}));
    cams.at(1)->setAccessLists(QJsonDocument(QJsonArray{"white"}));
    window.click("pbEditLists");
    auto *lists = window.ed<QComboBox>("cbAccessList");
    QStringList shown;
    for (int i = 0; i < lists->count(); ++i)
        shown.append(lists->itemText(i));
    QCOMPARE(shown, QStringList({"black", "white"}));
    // The first name in sorted order is preselected, so tests that want "white" have to choose it
    // after opening.
    QCOMPARE(lists->currentText(), QString("black"));
    window.editor->close();
}

// Fills the fields while the editor is still hidden, so that a reset left out on opening would
// show as an old value.
void TestWindowListEditor::openingPreparesTheForm()
{
    Window window;
    // Left over from an earlier opening.
    window.ed<QLineEdit>("lePlate")->setText("OLD");
    window.ed<QCheckBox>("cbRegEx")->setChecked(true);
    window.ed<QCheckBox>("cbFriday")->setChecked(true);
    window.ed<QCheckBox>("cbAlways")->setChecked(true);
    window.click("pbEditLists");

    const QDate today = QDate::currentDate();
    QCOMPARE(window.ed<QDateEdit>("deStartDate")->date(), today);
    // The default period runs from today to tomorrow: opened on 1 March, the form shows 1 March
    // and 2 March.
    QCOMPARE(window.ed<QDateEdit>("deEndDate")->date(), today.addDays(1));
    // The texts are compared instead of the times, which covers the display format along with the
    // value.
    QCOMPARE(window.ed<QTimeEdit>("teFrom")->text(), QString("00:00"));
    QCOMPARE(window.ed<QTimeEdit>("teTo")->text(), QString("23:59"));
    QCOMPARE(window.ed<QLineEdit>("lePlate")->text(), QString());
    // Passing the name as the message tells which of the boxes was still checked when the loop
    // fails.
    for (const char *box : {"cbAlways", "cbRegEx", "cbMonday", "cbTuesday", "cbWednesday",
                            "cbThursday", "cbFriday", "cbSaturday", "cbSunday"})
        QVERIFY2(!window.ed<QCheckBox>(box)->isChecked(), box);
    window.editor->close();
}

// Goes through three ways the box can change: a click by the user, the reset on opening, and a
// call from the program.
void TestWindowListEditor::alwaysEnabledTogglesTheSchedule()
{
    Window window;
    window.click("pbEditLists");
    auto *always = window.ed<QCheckBox>("cbAlways");
    always->click();
    for (const char *name : scheduleWidgets)
        QVERIFY2(!window.ed<QWidget>(name)->isEnabled(), name);
    // A permanent entry still needs its plate, so only the schedule is blocked.
    QVERIFY(window.ed<QLineEdit>("lePlate")->isEnabled());
    always->click();
    for (const char *name : scheduleWidgets)
        QVERIFY2(window.ed<QWidget>(name)->isEnabled(), name);

    // Closed with the box checked and opened again: the box is unchecked, and the
    // schedule with it enabled.
    always->click();
    window.editor->close();
    window.click("pbEditLists");
    // The pointer taken before closing is still valid, because the editor is hidden and shown
    // again rather than built anew.
    QVERIFY(!always->isChecked());
    for (const char *name : scheduleWidgets)
        QVERIFY2(window.ed<QWidget>(name)->isEnabled(), name);
    // Set by the program rather than clicked, the fields follow too.
    always->setChecked(true);
    // setChecked() emits toggled() but not clicked(). The schedule can only follow here if it is
    // tied to the state of the box and not to the mouse click.
    for (const char *name : scheduleWidgets)
        QVERIFY2(!window.ed<QWidget>(name)->isEnabled(), name);
    window.editor->close();
}

// Opening clears the plate, so a plate that survives the second press shows that the form was not
// prepared again and typed input is kept.
void TestWindowListEditor::editListsWhileOpenDoesNothing()
{
    Window window;
    window.click("pbEditLists");
    window.ed<QLineEdit>("lePlate")->setText("TYPED");
    window.click("pbEditLists");
    QCOMPARE(window.ed<QLineEdit>("lePlate")->text(), QString("TYPED"));
    // Closing the main window has to take the editor with it; otherwise it would be left open on
    // its own.
    window.client->close();
    QVERIFY(!window.editor->isVisible());
}

// Follows a load from the button to the table. The replies of the two cameras arrive
// independently, so the checks look rows up by content and not by position.
void TestWindowListEditor::loadShowsEveryCamerasEntries()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(sim.start({"--cameras", "2"}));
    QVERIFY(window.scanAndRead(2));
    driver.reset(); // the confirmation of the credentials
    window.click("pbEditLists");
    window.ed<QComboBox>("cbAccessList")->setCurrentText("white");
    window.clickEd("pbLoadEntries");
    QVERIFY(window.loadedFor(2));
    QCOMPARE(driver.describeAll(), QStringList());

    // Four entries on each simulated camera's white list, two of them its own.
    QCOMPARE(window.table->model()->rowCount(), 8);
    const auto byCamera = window.platesByCamera();
    QCOMPARE(byCamera.size(), 2);
    for (const QStringList &plates : byCamera) {
        QCOMPARE(plates.size(), 4);
        QVERIFY(plates.contains("M-AX 42"));
    }
    // One row shows a scheduled entry's columns.
    bool scheduled = false;
    // Looks for the scheduled entry by its weekday text, since its row depends on which camera
    // answered first.
    for (int r = 0; r < window.table->model()->rowCount(); ++r) {
        const QAbstractItemModel *m = window.table->model();
        if (m->index(r, AccessEntryTable::WeekdaysColumn).data().toString() == "Mo,Tu,We,Th,Fr") {
            QCOMPARE(m->index(r, AccessEntryTable::StartColumn).data().toString(),
                     QString("2026-01-01"));
            QCOMPARE(m->index(r, AccessEntryTable::FromColumn).data().toString(), QString("07:00"));
            scheduled = true;
        }
    }
    // Without this the loop would pass even if no row had matched and none of its comparisons had
    // run.
    QVERIFY(scheduled);

    // Clicking a header sorts the table.
    window.table->sortByColumn(AccessEntryTable::PlateColumn, Qt::AscendingOrder);
    QStringList plates;
    for (int r = 0; r < 8; ++r)
        plates.append(
            window.table->model()->index(r, AccessEntryTable::PlateColumn).data().toString());
    // A sorted copy of the same plates is the expected result, so the test does not have to know
    // the plates. It also shows duplicates next to each other.
    QStringList sorted = plates;
    sorted.sort();
    QCOMPARE(plates, sorted);
    window.editor->close();
}

// Sends one entry through the form and reads it back from the cameras, so it covers the request,
// the reload after it and the display together.
void TestWindowListEditor::addedEntryShowsUpOnEveryCamera()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(sim.start({"--cameras", "2"}));
    QVERIFY(window.scanAndRead(2));
    driver.reset(); // the confirmation of the credentials
    window.click("pbEditLists");
    window.ed<QComboBox>("cbAccessList")->setCurrentText("black");
    // The regular expression box changes what is stored: "^B-XY.*" typed here comes back from the
    // camera as "!^B-XY.*", with the exclamation mark put in front.
    window.ed<QLineEdit>("lePlate")->setText("^B-XY.*");
    window.ed<QCheckBox>("cbRegEx")->setChecked(true);
    window.ed<QCheckBox>("cbMonday")->setChecked(true);
    window.ed<QCheckBox>("cbSunday")->setChecked(true);
    // Only the start time is set. The end time and both dates keep the values given on opening,
    // and the checks below rely on 23:59, today and tomorrow.
    window.ed<QTimeEdit>("teFrom")->setTime(QTime(7, 30));
    window.clickEd("pbAddEntry");

    // Each camera reads its list again once its entry is in.
    QVERIFY(window.loadedFor(2));
    QTRY_VERIFY_WITH_TIMEOUT(!driver.boxes.isEmpty(), 5000);
    // as_const keeps the range loop from detaching the list, which would copy it.
    for (const ShownBox &box : std::as_const(driver.boxes))
        QCOMPARE(box.title, QString("Success"));
    for (const Camera &cam : window.client->allCameras()) {
        // Each camera now has three entries on the list, and the new one must be the last, as the
        // following checks take it from there.
        const QList<AccessEntry> list = window.entries().entriesOf(cam.data());
        QCOMPARE(list.size(), 3);
        const AccessEntry &added = list.last();
        QCOMPARE(added.plate, QString("!^B-XY.*"));
        QVERIFY(!added.always);
        // The weekday names sent are English: Sunday travels as "Su" although its check box is
        // labelled "So".
        QCOMPARE(added.weekdays, QStringList({"Mo", "Su"}));
        QCOMPARE(added.from, QString("07:30"));
        QCOMPARE(added.to, QString("23:59"));
        QCOMPARE(added.start, QDate::currentDate().toString("yyyy-MM-dd"));
        QCOMPARE(added.end, QDate::currentDate().addDays(1).toString("yyyy-MM-dd"));
    }
    window.editor->close();
}

// Each row breaks just one condition, so the expected title can only come from the check meant.
// Two of the rows set always to true to keep the weekday check out of the way, and the weekday row
// has both a plate and a camera.
void TestWindowListEditor::addChecksTheForm_data()
{
    QTest::addColumn<QString>("plate");
    QTest::addColumn<bool>("always");
    QTest::addColumn<bool>("monday");
    QTest::addColumn<bool>("noCameras");
    QTest::addColumn<QString>("title");

    QTest::newRow("no plate") << "" << true << false << false << "Value for plate missing";
    QTest::newRow("no weekday") << "AB 1" << false << false << false << "Weekdays are missing";
    QTest::newRow("no camera chosen") << "AB 1" << true << false << true << "No Cameras selected";
}

// The checks happen before anything is sent: the spy must stay at zero while one box names the
// problem.
void TestWindowListEditor::addChecksTheForm()
{
    QFETCH(QString, plate);
    QFETCH(bool, always);
    QFETCH(bool, monday);
    QFETCH(bool, noCameras);
    QFETCH(QString, title);
    Window window;
    if (!noCameras)
        window.model->addCamera(QHostAddress("10.0.0.5"), {{"S/N", "A1"}}, std::tm{});
    // Put in before the editor opens, so the selector has a name to offer without any camera
    // having been read.
    accessListNames().insert("white");
    window.click("pbEditLists");
    // The requests leave through a separate object of the editor. Spying on it counts them without
    // a network or a camera that answers.
    QSignalSpy adds(window.editor->requests(), &ListEditorRequests::addAccessListEntry);
    window.ed<QLineEdit>("lePlate")->setText(plate);
    window.ed<QCheckBox>("cbAlways")->setChecked(always);
    window.ed<QCheckBox>("cbMonday")->setChecked(monday);
    window.clickEd("pbAddEntry");
    QCOMPARE(driver.boxes.size(), 1);
    QCOMPARE(driver.boxes.at(0).title, title);
    QCOMPARE(adds.count(), 0);

    // Always Enabled needs no weekday; the dates and times still travel.
    if (title == "Weekdays are missing") {
        // Clears the first warning, so that the zero below means the second press raised no box at
        // all.
        driver.reset();
        window.ed<QCheckBox>("cbAlways")->setChecked(true);
        window.clickEd("pbAddEntry");
        QCOMPARE(driver.boxes.size(), 0);
        QCOMPARE(adds.count(), 1);
        // One chosen camera means one request, so the first row of the spy is the whole result.
        const SentEntry sent = sentEntry(adds.at(0));
        QCOMPARE(sent.plate, QString("AB 1"));
        QCOMPARE(sent.always, true);
        QCOMPARE(sent.weekdays, QStringList());
    }
    window.editor->close();
}

// Sync adds to each camera what the others hold and it lacks. The test goes through a cancelled
// sync, a real one and one with nothing left to do.
void TestWindowListEditor::syncGivesEveryCameraTheUnion()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(sim.start({"--cameras", "2"}));
    QVERIFY(window.scanAndRead(2));
    driver.reset(); // the confirmation of the credentials
    window.click("pbEditLists");
    window.ed<QComboBox>("cbAccessList")->setCurrentText("white");
    window.clickEd("pbLoadEntries");
    QVERIFY(window.loadedFor(2));
    const auto before = window.platesByCamera();
    QStringList all;
    // Collects the plates of both cameras and drops the duplicates, which gives the list each
    // camera should hold in the end.
    for (const QStringList &plates : before)
        all += plates;
    all.removeDuplicates();
    all.sort();
    // Each camera has 4 plates, 2 of them its own and 2 shared, so the union is 2 + 2 + 2 = 6.
    QCOMPARE(all.size(), 6);

    // Cancelled: nothing is sent.
    driver.answers = {QMessageBox::Cancel};
    window.clickEd("pbSync");
    QCOMPARE(driver.boxes.size(), 1);
    // The number counts additions over all cameras: each lacks 6 - 4 = 2 plates, and twice 2 makes
    // 4.
    QCOMPARE(driver.boxes.at(0).text,
             QString("4 entries will be added to 2 cameras of access list white; nothing is "
                     "deleted."));
    // Nothing visible marks a request that was not sent, so the event loop runs for a moment to
    // let a wrongly started addition reach the table.
    QTest::qWait(300);
    QCOMPARE(window.platesByCamera(), before);

    driver.reset();
    window.clickEd("pbSync");
    QCOMPARE(driver.boxes.size(), 1);
    // The lambda is called on the spot because the macro evaluates the expression again on each
    // try. The size is checked first: while lists are being read again the map may be incomplete,
    // and first() and last() need entries to exist.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const auto now = window.platesByCamera();
            return now.size() == 2 && now.first() == all && now.last() == all;
        }(),
        10000);
    // The scheduled entry arrived with its schedule.
    for (const Camera &cam : window.client->allCameras()) {
        // Matching plates alone would not show that the schedule was copied. Both cameras must end
        // with two entries for Monday to Friday.
        int scheduled = 0;
        for (const AccessEntry &e : window.entries().entriesOf(cam.data()))
            scheduled += e.weekdays == QStringList({"Mo", "Tu", "We", "Th", "Fr"}) ? 1 : 0;
        QCOMPARE(scheduled, 2);
    }

    // Once in step, a second sync has nothing to add.
    QTRY_VERIFY_WITH_TIMEOUT(driver.boxes.size() >= 2, 5000); // the success texts
    driver.reset();
    window.clickEd("pbSync");
    QCOMPARE(driver.boxes.size(), 1);
    QCOMPARE(driver.boxes.at(0).text,
             QString("The selected cameras already hold the same entries."));
    window.editor->close();
}

// Without loaded entries there is nothing to compare, so sync must refuse rather than treat the
// camera's list as empty and send to it.
void TestWindowListEditor::syncNeedsLoadedEntries()
{
    Window window;
    window.model->addCamera(QHostAddress("10.0.0.5"), {{"S/N", "A1"}}, std::tm{});
    accessListNames().insert("white");
    window.click("pbEditLists");
    QSignalSpy adds(window.editor->requests(), &ListEditorRequests::addAccessListEntry);
    window.clickEd("pbSync");
    QCOMPARE(driver.boxes.size(), 1);
    QCOMPARE(driver.boxes.at(0).title, QString("Entries not loaded"));
    QCOMPARE(adds.count(), 0);
    window.editor->close();
}

// Three cameras make the additions last longer and give more chances for an entry to be planned
// twice.
void TestWindowListEditor::secondSyncWaitsForTheFirst()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(sim.start({"--cameras", "3"}));
    QVERIFY(window.scanAndRead(3));
    driver.reset(); // the confirmation of the credentials
    window.click("pbEditLists");
    window.ed<QComboBox>("cbAccessList")->setCurrentText("white");
    window.clickEd("pbLoadEntries");
    QVERIFY(window.loadedFor(3));
    QStringList all;
    // The union is taken from the table before the sync, so it is the expected result for each of
    // the three cameras.
    for (const QStringList &plates : window.platesByCamera())
        all += plates;
    all.removeDuplicates();
    all.sort();

    // Pressed again before the additions are back: the second press plans nothing.
    window.clickEd("pbSync");
    QCOMPARE(driver.boxes.size(), 1);
    // While additions are on their way both buttons that could send more are disabled. A second
    // plan would be based on a table that does not yet show what is being added.
    QVERIFY(!window.ed<QPushButton>("pbSync")->isEnabled());
    QVERIFY(!window.ed<QPushButton>("pbAddEntry")->isEnabled());
    window.clickEd("pbSync");
    QCOMPARE(driver.boxes.size(), 1);

    // Busy ends after the lists were read again, so the table can be compared right away.
    QTRY_VERIFY_WITH_TIMEOUT(!window.editor->isBusy(), 10000);
    QVERIFY(window.ed<QPushButton>("pbSync")->isEnabled());
    // The table shows each camera's list as read again after its additions: what
    // the camera holds, so an entry sent twice would show twice.
    const auto after = window.platesByCamera();
    QCOMPARE(after.size(), 3);
    // platesByCamera() keeps duplicates while the expected list has none, so an entry added twice
    // makes this comparison fail.
    for (const QStringList &plates : after)
        QCOMPARE(plates, all);
    window.clickEd("pbSync");
    QTRY_COMPARE(driver.boxes.last().text,
                 QString("The selected cameras already hold the same entries."));
    window.editor->close();
}

// The fault is set after scanAndRead(), so the camera is found and its list names are known; only
// reading the entries goes wrong.
void TestWindowListEditor::unreadableListIsThatCamerasError()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(sim.start({"--log", "--cameras", "2"}));
    QVERIFY(window.scanAndRead(2));
    driver.reset(); // the confirmation of the credentials
    // The second camera answers its list with a web page from now on.
    QCOMPARE(sim.command("fault 1 nonjson").left(2), QString("ok"));
    // The simulator numbers its cameras from 0, so fault 1 belongs to the camera at position 1
    // here.
    const Camera broken = window.client->allCameras().at(1);
    window.click("pbEditLists");
    window.ed<QComboBox>("cbAccessList")->setCurrentText("white");
    window.clickEd("pbLoadEntries");
    // The failed camera counts as loaded too, with an empty list, so the wait does not stall on
    // it.
    QVERIFY(window.loadedFor(2));
    QTRY_VERIFY(!window.editor->readStatus().isEmpty());
    // The two-argument arg() puts the serial at %0 and the address at %1. Only the beginning is
    // compared, because the reason that follows comes from the failed read.
    const QString expected =
        QStringLiteral("Camera %0 at %1: Access list white could not be read: ")
            .arg(broken->serial(), broken->addressText());
    QVERIFY2(window.editor->readStatus().startsWith(expected),
             qPrintable(window.editor->readStatus()));
    QCOMPARE(window.ed<QLabel>("lbReadStatus")->text(), window.editor->readStatus());
    // An empty list here stands for a failed read. Sync must not take it for a camera that lacks
    // everything, which the next part checks.
    QCOMPARE(window.entries().entriesOf(broken.data()).size(), 0);

    // The other camera holds everything there is to hold: nothing to send, and the
    // box says who was left out.
    window.clickEd("pbSync");
    QCOMPARE(driver.boxes.size(), 1);
    QVERIFY2(
        driver.boxes.at(0).text.startsWith("The selected cameras already hold the same entries."),
        qPrintable(driver.boxes.at(0).text));
    QVERIFY2(driver.boxes.at(0).text.contains(broken->serial()),
             qPrintable(driver.boxes.at(0).text));
    // Leaves time for a stray addition to reach the simulator before its requests are searched.
    QTest::qWait(300);
    // Reads are allowed; what must not appear is a POST below /access/, to either camera.
    for (const auto &r : sim.requests())
        QVERIFY2(r.method != "POST" || !r.path.startsWith("/access/"),
                 qPrintable(r.method + " " + r.path));
    window.editor->close();
}

// Hands the editor ten times as many entries as it accepts. No simulator is needed, as
// showEntries() is called directly with the reply.
void TestWindowListEditor::longListIsCutWithAText()
{
    Window window;
    window.model->addCamera(QHostAddress("10.0.0.5"), {{"S/N", "A1"}}, std::tm{});
    accessListNames().insert("white");
    window.click("pbEditLists");
    window.ed<QComboBox>("cbAccessList")->setCurrentText("white");
    window.clickEd("pbLoadEntries");
    const Camera cam = window.client->allCameras().at(0);

    QJsonArray list;
    // The number in the plate tells where the list was cut. With a limit of 100000, the entries P
    // 0 to P 99999 are taken and the last one shows the limit exactly.
    for (int i = 0; i < 1000000; ++i)
        list.append(QJsonObject{{"always", true}, {"plate", QStringLiteral("P %1").arg(i)}});
    window.editor->showEntries(cam, "white", QJsonDocument(list));
    // Lets go of the million entries before the wait, as they are not needed any more.
    list = QJsonArray();
    QVERIFY(window.loadedFor(1));
    // The entry table itself must be cut, not just the view over it.
    QCOMPARE(window.entries().entriesOf(cam.data()).size(), AccessEntryReader::maxEntries);
    QCOMPARE(window.entries().entriesOf(cam.data()).last().plate, QString("P 99999"));
    // Shown a slice at a time, the table ends with every entry taken, in order.
    QCOMPARE(window.table->model()->rowCount(), AccessEntryReader::maxEntries);
    const QAbstractItemModel *rows = window.table->model();
    QCOMPARE(rows->index(AccessEntryReader::maxEntries - 1, AccessEntryTable::PlateColumn).data(),
             QVariant("P 99999"));
    QCOMPARE(window.editor->readStatus(),
             QString("Camera A1 at 10.0.0.5: Access list white holds more than 100000 entries; "
                     "the first 100000 are shown, the rest was not read."));

    // Its list is not known whole: a sync leaves it out instead of adding what it
    // may already hold further down.
    QSignalSpy adds(window.editor->requests(), &ListEditorRequests::addAccessListEntry);
    // The camera is the only one here, so leaving it out leaves nothing to send. The box must
    // still say that it was left out.
    window.clickEd("pbSync");
    QCOMPARE(driver.boxes.size(), 1);
    QVERIFY2(driver.boxes.at(0).text.contains("Left out"), qPrintable(driver.boxes.at(0).text));
    QCOMPARE(adds.count(), 0);
    window.editor->close();
}

// The choice of cameras can be changed by highlighting rows and pressing the button, or by the
// check box of a row. Both have to end in the same chosenCameras().
void TestWindowListEditor::selectCamerasChoosesTheHighlighted()
{
    Window window;
    std::tm t{};
    // Each address also serves as the serial, which gives three cameras that can be told apart.
    for (const char *address : {"10.0.0.5", "10.0.0.6", "10.0.0.7"})
        window.model->addCamera(QHostAddress(address), {{"S/N", QString(address)}}, t);
    accessListNames().insert("white");
    window.click("pbEditLists");
    window.ed<QComboBox>("cbAccessList")->setCurrentText("white");
    const auto cams = window.client->allCameras();
    // On opening, all cameras are chosen, in the order of the model.
    QCOMPARE(window.editor->chosenCameras(), cams);
    auto *view = window.ed<QListView>("lvSelectedCameras");
    QCOMPARE(view->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    view->selectionModel()->select(view->model()->index(0, 0), QItemSelectionModel::Select);
    view->selectionModel()->select(view->model()->index(2, 0), QItemSelectionModel::Select);
    window.clickEd("pbSelectCamera");
    // Highlighting rows 0 and 2 replaces the earlier choice of all three: row 1 drops out and the
    // order stays that of the list.
    QCOMPARE(window.editor->chosenCameras(), QList<Camera>({cams.at(0), cams.at(2)}));
    // The press says what it did.
    QCOMPARE(driver.boxes.size(), 1);
    QCOMPARE(driver.boxes.at(0).title, QString("Select Cameras"));
    QVERIFY2(driver.boxes.at(0).text.startsWith("2 of 3 cameras are chosen"),
             qPrintable(driver.boxes.at(0).text));
    QCOMPARE(view->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    // Loading asks only the chosen cameras.
    QSignalSpy fetches(window.editor, &ListEditor::fetchEntries);
    // One fetchEntries signal goes out for each chosen camera, so two in all. The second carries
    // the third camera, which shows that row 1 was skipped.
    window.clickEd("pbLoadEntries");
    QCOMPARE(fetches.count(), 2);
    QCOMPARE(fetchRequest(fetches.at(1)).cam, cams.at(2));
    QCOMPARE(fetchRequest(fetches.at(1)).accessList, QString("white"));

    // A check box changes the choice too; with nothing highlighted, all are chosen.
    view->model()->setData(view->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole);
    QCOMPARE(window.editor->chosenCameras(), cams);
    // Row 1 is unchecked first, so the next press has something to change. All three come back
    // only if the first press left no highlight on rows 0 and 2; otherwise those two would be
    // chosen again.
    view->model()->setData(view->model()->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
    window.clickEd("pbSelectCamera");
    QCOMPARE(window.editor->chosenCameras(), cams);
    QCOMPARE(driver.boxes.size(), 2);
    QVERIFY2(driver.boxes.at(1).text.contains("all 3 cameras are chosen"),
             qPrintable(driver.boxes.at(1).text));
    window.editor->close();
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestWindowListEditor>(argc, argv);
}

#include "tst_windowlisteditor.moc"
