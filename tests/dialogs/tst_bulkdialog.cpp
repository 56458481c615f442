/*
 * Drives a BulkDialog as a user would and checks what it shows, which message boxes it raises and
 * which operation signals it emits, with their arguments. A test usually builds a Fixture, moves
 * cameras to the selected list, fills in fields, attaches an AllSignals recorder and then clicks a
 * button. The DialogDriver inside the fixture answers the modal boxes and file dialogs that would
 * otherwise block that click. The name registries are shared by the whole process: they are filled
 * once before the first test, and a dialog takes its lists from them while the fixture is being
 * built, so a test that changes them has to put them back.
 */
#include "tests/app/WindowTestSupport.h"
#include "tests/common/DialogDriver.h"

#include "dialogs/BulkDialog.h"
#include "model/KeyRegistries.h"
#include "model/RootItem.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

using Camera = QSharedPointer<CameraItem>;

namespace {

// A dialog over count cameras (serials C0, C1, ...), watched by a closer that
// records every message box and answers it.
struct Fixture
{
    // Handed to each camera as the last argument of create(), so it is declared first and exists
    // before the constructor body runs.
    QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    QList<Camera> cameras;
    BulkDialog dialog;
    DialogDriver closer;

    explicit Fixture(int count = 4)
    {
        // Camera i gets serial Ci and address 10.0.0.(i+1): i = 0 gives C0 at 0x0a000001, which is
        // 10.0.0.1. In a fresh fixture, row i of the available list is therefore camera Ci, and
        // the tests pick rows on that basis. A count of 0 opens the dialog with empty lists.
        for (int i = 0; i < count; ++i)
            cameras.append(Camera::create(i + 1, QStringLiteral("C%1").arg(i),
                                          QHostAddress(0x0a000001u + quint32(i)), std::tm{}, root));
        dialog.setCameras(cameras);
        dialog.show();
    }

    // Finds a widget by the object name it has in the form, so renaming a widget there breaks the
    // tests at run time and not at compile time.
    template <typename T> T *child(const char *name) { return formChild<T>(dialog, name); }

    // Reads the display texts through the view's own model, so the result has the order and the
    // filtering that the user sees.
    QStringList rows(const char *view)
    {
        QStringList texts;
        const QAbstractItemModel *model = child<QListView>(view)->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, 0).data().toString();
        return texts;
    }

    // Marks the given rows of one camera list and presses the button next to it.
    void move(const char *view, const char *button, const QList<int> &rows)
    {
        QListView *list = child<QListView>(view);
        // The Select flag below adds to what is already marked, so old marks have to go first or
        // they would be moved along.
        list->clearSelection();
        for (int row : rows)
            list->selectionModel()->select(list->model()->index(row, 0),
                                           QItemSelectionModel::Select);
        // All rows are marked before the click, so the row numbers passed in refer to the list as
        // it was before anything moved.
        child<QPushButton>(button)->click();
    }

    void select(const QList<int> &rows) { move("lvCameras", "pbAdd", rows); }
    // Looks for the common base class, so it serves push buttons, tool buttons and check boxes
    // alike. The click runs the dialog's slots before it returns, including any modal box they
    // open, so results can be compared on the next line.
    void click(const char *button) { child<QAbstractButton>(button)->click(); }
    QStringList boxes() const { return closer.describeAll(); }
};

// Builds the text expected from describeAll() for one box. The icon goes in as its enum number: a
// Warning, which is 2, titled "Invalid" with text "Retry" gives "[2] Invalid: Retry". Title and
// text are filled in by a single arg() call, so a percent sign in the title is not taken for a
// placeholder.
QString box(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    return QStringLiteral("[%1] %2: %3").arg(int(icon)).arg(title, text);
}

const QString noSelection =
    box(QMessageBox::Warning, "No Cameras selected", "Select the cameras you want to work with.");
// The question asked once per click, however many cameras are selected, before reinit, reset,
// reboot and the change of default classifier.
const QString proceed = box(QMessageBox::Warning, "Proceed with Action?",
                            "After this action, the camera(s) might not be available for a "
                            "short time. Are you sure?");

// Every emission of every operation signal, as "signal(serial)".
struct AllSignals
{
    // Both lists grow by one entry per emission, so the same index in each describes the same
    // signal until a test clears one of them.
    QStringList calls;
    QList<QList<QVariant>> arguments;

    // Records from construction on, so tests create it after their setup and just before the
    // clicks they check. The connections belong to the dialog but write into this object, so the
    // dialog must not emit an operation once the recorder is gone.
    explicit AllSignals(BulkDialog *d)
    {
        record(d, &BulkDialog::reinit, "reinit");
        record(d, &BulkDialog::reset, "reset");
        record(d, &BulkDialog::reboot, "reboot");
        record(d, &BulkDialog::uploadAccessList, "uploadAccessList");
        record(d, &BulkDialog::downloadAccessList, "downloadAccessList");
        record(d, &BulkDialog::setSystemProperties, "setSystemProperties");
        record(d, &BulkDialog::setANPRProperties, "setANPRProperties");
        record(d, &BulkDialog::uploadClassifier, "uploadClassifier");
        record(d, &BulkDialog::defaultToClassifier, "defaultToClassifier");
        record(d, &BulkDialog::addAccessListEntry, "addAccessListEntry");
        record(d, &BulkDialog::deleteAccessListEntry, "deleteAccessListEntry");
    }

    // The argument types after the camera are deduced from the signal itself, so a new operation
    // signal needs just one more line in the constructor, as long as its first parameter is a
    // Camera. Deleting entry 12 with pattern K* on C1 is stored as "deleteAccessListEntry(C1)"
    // with {"white", 12, "K*"}; a signal without further arguments stores an empty list.
    template <typename... Args>
    void record(BulkDialog *d, void (BulkDialog::*signal)(Camera, Args...), const char *name)
    {
        QObject::connect(d, signal, d, [this, name](Camera cam, Args... args) {
            calls << QStringLiteral("%1(%2)").arg(QLatin1String(name), cam->serial());
            arguments << QList<QVariant>{QVariant::fromValue(args)...};
        });
    }
};

} // namespace

// QTest runs the private slots in the order declared here: initTestCase once at the start, init
// before each test and each data row. A slot ending in _data supplies the rows for the test of the
// same name.
class TestBulkDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void formAsDesigned_data();
    void formAsDesigned();
    void entryTabDetails();
    void alwaysDisablesTheSchedule();

    void withoutSelectionNothingIsEmitted_data();
    void withoutSelectionNothingIsEmitted();
    void cancelEmitsNothing_data();
    void cancelEmitsNothing();
    void confirmedRebootInListOrder();
    void firstAndThirdMoveAndMoveBack();
    void scatteredMarksMove();

    void deleteEntryRules_data();
    void deleteEntryRules();
    void weekdays_data();
    void weekdays();
    void modifySendsTypedValues();
    void emptyModifyEmitsEmptyMaps();
    void transfersAndClassifiers();
    void missingInputsAreReported_data();
    void missingInputsAreReported();
    void openingTwiceListsEachNameOnce();
    void classifierFileFillsEmptyName();
    void propertyFilter();
};

void TestBulkDialog::initTestCase()
{
    // Camera is an alias local to this test, so the type is registered under its full spelling.
    qRegisterMetaType<Camera>("QSharedPointer<CameraItem>");
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
    // The sets are chosen to exercise the dialog's rules: "Visitors" shows how upper case sorts,
    // while "config", "whiteentries" and "camlog" are keys the property tables leave out. Adding a
    // name here changes the row counts and row numbers expected further down.
    accessListNames() += {"white", "black", "Visitors"};
    systemKeys() += {"gain", "exposure", "config", "hostname"};
    anprKeys() += {"country", "whiteentries", "camlog", "min_confidence"};
}

void TestBulkDialog::init()
{
    // A modal window left open by an earlier test would swallow the input of the next one, so the
    // run fails here, close to the cause.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestBulkDialog::formAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text"); // text, title or window title

    // The first string is used both as the row name and for the widget lookup, so it has to equal
    // the object name in the form letter for letter.
    const QList<QPair<const char *, const char *>> rows = {
        {"lbPropeties", "Configuration"},
        {"lbCameras", "Available Cameras"},
        {"lbSelectedCameras", "Selected Cameras"},
        {"pbAdd", ">>"},
        {"pbRemove", "<<"},
        {"pbSystemModify", "Modify"},
        {"pbSystemClear", "Clear All"},
        {"pbANPRModify", "Modify"},
        {"pbANPRClear", "Clear All"},
        {"lbAccessList", "Selected access list"},
        {"gbTransfer", "Transfer access lists"},
        {"lbAccessFile", "Upload access list file"},
        {"tbAccessFile", "..."},
        {"pbAccessFileUpload", "Upload list to cameras"},
        {"pbAccessFileDownload", "Download lists from cameras"},
        {"gbAccessDelete", "Delete access list entries"},
        {"lbDeleteIndex", "Index"},
        {"lbDeletePattern", "Pattern"},
        {"pbAccessDelete", "Delete entry"},
        {"lbAddAccessList", "Selected access list"},
        {"gbEntry", "Create new access list entry"},
        {"lbPlate", "Plate"},
        {"lbAlways", "Always Enabled"},
        {"cbAlways", ""},
        {"gbDateRange", "Date Range"},
        {"lbStartDate", "Start Date"},
        {"lbEndDate", "End Date"},
        {"lbWeekdays", "Weekdays"},
        {"gbTimeRange", "Time Range"},
        {"lbFrom", "From"},
        {"lbTo", "To"},
        {"pbAddEntry", "Add entry"},
        {"lbClassifierName", "Classifier Name"},
        {"cbClassifierOverwrite", "Overwrite if already exists"},
        {"lbClassifierFile", "File"},
        {"tbClassifierFile", "..."},
        {"pbClassifierUpload", "Upload Classifier"},
        {"pbClassifierDefault", "Set as new default classifier"},
        {"pbCameraReinit", "Reinit cameras"},
        {"pbCameraReset", "Reset ANPR server on cameras"},
        {"pbCameraReboot", "Reboot cameras"},
    };
    // Streaming a const char pointer into a QString column converts it, so the rows can stay plain
    // literals.
    for (const auto &row : rows)
        QTest::newRow(row.first) << row.first << row.second;
}

void TestBulkDialog::formAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QString, text);

    // No cameras are set and the dialog is not shown: the texts must already be in place after
    // construction.
    BulkDialog dialog;
    QWidget *widget = dialog.findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    QString shown;
    // The three classes do not derive from one another, so the order of the casts does not matter;
    // check boxes and tool buttons take the button branch. A widget of another kind leaves the
    // text empty and fails unless the row expects an empty text.
    if (auto *label = qobject_cast<QLabel *>(widget))
        shown = label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        shown = button->text();
    else if (auto *group = qobject_cast<QGroupBox *>(widget))
        shown = group->title();
    QCOMPARE(shown, text);
}

void TestBulkDialog::entryTabDetails()
{
    Fixture f(0);
    QCOMPARE(f.dialog.windowTitle(), QStringLiteral("Bulk Operations"));
    QCOMPARE(f.dialog.objectName(), QStringLiteral("BulkDialog"));
    QVERIFY(!f.dialog.isSizeGripEnabled());
    QVERIFY(!f.dialog.windowIcon().isNull());

    auto *tabs = f.child<QTabWidget>("twProperties");
    const QStringList names = {"tbSystem", "tbANPR",       "tbAccess",
                               "tbEntry",  "tbClassifier", "tbCamera"};
    const QStringList titles = {
        "System",     "ANPR",  "Manage Access Lists", "Create Access List Entry",
        "Classifier", "Camera"};
    // Checked before the loop because a failed comparison leaves the function, which keeps
    // names.at(i) and titles.at(i) within range.
    QCOMPARE(tabs->count(), 6);
    for (int i = 0; i < tabs->count(); ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), names.at(i));
        QCOMPARE(tabs->tabText(i), titles.at(i));
    }
    QCOMPARE(tabs->currentIndex(), 0);

    for (const char *name : {"lvCameras", "lvSelectedCameras"}) {
        auto *view = f.child<QListView>(name);
        QVERIFY(view->alternatingRowColors());
        // Several rows can be marked at once without a modifier key, which Fixture::move also
        // needs to mark more than one camera.
        QCOMPARE(view->selectionMode(), QAbstractItemView::MultiSelection);
    }
    for (const char *name : {"tvSystemProperties", "tvANPRProperties"}) {
        auto *view = f.child<QTableView>(name);
        QCOMPARE(view->editTriggers(), QAbstractItemView::AllEditTriggers);
        // The view itself does not sort; the alphabetical order that modifySendsTypedValues
        // expects has to come from the model.
        QVERIFY(!view->isSortingEnabled());
        QVERIFY(view->horizontalHeader()->stretchLastSection());
    }

    QCOMPARE(f.child<QDateEdit>("deStartDate")->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(f.child<QDateEdit>("deEndDate")->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(f.child<QTimeEdit>("teFrom")->displayFormat(), QStringLiteral("HH:mm"));
    QCOMPARE(f.child<QTimeEdit>("teTo")->displayFormat(), QStringLiteral("HH:mm"));
    // The field displays 23:59 but also holds 59 seconds, so the default range reaches to the end
    // of the last minute. Those seconds are part of what is sent, as weekdays() checks.
    QCOMPARE(f.child<QTimeEdit>("teTo")->time(), QTime(23, 59, 59));
    // The default range starts today and ends tomorrow, so a new entry covers two dates unless the
    // user changes it.
    QCOMPARE(f.child<QDateEdit>("deStartDate")->date(), QDate::currentDate());
    QCOMPARE(f.child<QDateEdit>("deEndDate")->date(), QDate::currentDate().addDays(1));

    auto *days = f.child<QListWidget>("liWeekdays");
    QStringList dayTexts;
    for (int i = 0; i < days->count(); ++i)
        dayTexts << days->item(i)->text();
    // The order matters beyond looks: weekdays() selects by row, with Monday as 0 and Sunday as 6.
    QCOMPARE(dayTexts, (QStringList{"Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                                    "Saturday", "Sunday"}));
    QCOMPARE(days->selectionMode(), QAbstractItemView::MultiSelection);
    const QString tip =
        QStringLiteral("Select the weekdays for which the new access list applies.");
    QCOMPARE(days->toolTip(), tip);
    QCOMPARE(f.child<QLabel>("lbWeekdays")->toolTip(), tip);
}

void TestBulkDialog::alwaysDisablesTheSchedule()
{
    Fixture f(0);
    // The labels are listed with their fields because both must grey out together.
    const QStringList schedule = {"lbStartDate", "deStartDate", "lbEndDate", "deEndDate",
                                  "lbWeekdays",  "liWeekdays",  "lbFrom",    "teFrom",
                                  "lbTo",        "teTo"};
    f.click("cbAlways");
    for (const QString &name : schedule)
        QVERIFY2(!f.dialog.findChild<QWidget *>(name)->isEnabled(), qPrintable(name));
    // The second click unticks the box and must bring back every widget, so disabling is not a
    // one-way step.
    f.click("cbAlways");
    for (const QString &name : schedule)
        QVERIFY2(f.dialog.findChild<QWidget *>(name)->isEnabled(), qPrintable(name));
}

void TestBulkDialog::withoutSelectionNothingIsEmitted_data()
{
    QTest::addColumn<QString>("button");
    // One button for each of the eleven signals AllSignals records. A new operation needs an entry
    // in both places.
    for (const char *button :
         {"pbCameraReinit", "pbCameraReset", "pbCameraReboot", "pbAccessFileUpload",
          "pbAccessFileDownload", "pbSystemModify", "pbANPRModify", "pbClassifierUpload",
          "pbClassifierDefault", "pbAddEntry", "pbAccessDelete"})
        QTest::newRow(button) << button;
}

// Also fixes the order of the checks. Nothing is filled in here, so an upload lacks its file or
// name as well, yet the missing selection has to be reported first and alone.
void TestBulkDialog::withoutSelectionNothingIsEmitted()
{
    QFETCH(QString, button);
    Fixture f;
    AllSignals signals_(&f.dialog);
    f.click(button.toLatin1().constData());
    // Only the one warning: restarts do not ask first, no file dialog opens.
    QCOMPARE(f.boxes(), QStringList{noSelection});
    QCOMPARE(f.closer.fileDialogs, 0);
    QCOMPARE(signals_.calls, QStringList());
}

void TestBulkDialog::cancelEmitsNothing_data()
{
    QTest::addColumn<QString>("button");
    // Just the actions that ask for confirmation. List transfers, classifier upload, property
    // changes and entry edits go out without a question, as other tests show by expecting no such
    // box.
    for (const char *button :
         {"pbCameraReinit", "pbCameraReset", "pbCameraReboot", "pbClassifierDefault"})
        QTest::newRow(button) << button;
}

void TestBulkDialog::cancelEmitsNothing()
{
    QFETCH(QString, button);
    Fixture f;
    // defaultToClassifier carries this name; with the field filled, the question is the one box to
    // expect for that row too.
    f.child<QLineEdit>("leClassifierName")->setText("trucks");
    f.select({0, 1});
    AllSignals signals_(&f.dialog);
    // Replaces the driver's usual answer, which lets the action go ahead, as
    // confirmedRebootInListOrder shows.
    f.closer.answers = {QMessageBox::Cancel};
    f.click(button.toLatin1().constData());
    QCOMPARE(f.boxes(), QStringList{proceed});
    // Both buttons must be offered and no others; without Cancel the user could not back out.
    QCOMPARE(f.closer.boxes.first().buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(signals_.calls, QStringList());
}

// Three cameras are rebooted after a single question, with one signal for each camera.
void TestBulkDialog::confirmedRebootInListOrder()
{
    Fixture f(5);
    // Marked in another order than the list's: the list order decides.
    f.select({4, 0, 2});
    AllSignals signals_(&f.dialog);
    f.click("pbCameraReboot");
    QCOMPARE(f.boxes(), QStringList{proceed});
    QCOMPARE(signals_.calls, (QStringList{"reboot(C0)", "reboot(C2)", "reboot(C4)"}));
}

void TestBulkDialog::firstAndThirdMoveAndMoveBack()
{
    Fixture f;
    // The testers follow each insertion and removal in both models and report inconsistent row
    // signals as test failures. They have to be attached before the first move to see it.
    QAbstractItemModelTester available(f.child<QListView>("lvCameras")->model(),
                                       QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester selected(f.child<QListView>("lvSelectedCameras")->model(),
                                      QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QStringList all = f.rows("lvCameras");
    QCOMPARE(all.size(), 4);
    QCOMPARE(all.first(), QStringLiteral("Cam. C0 @ 10.0.0.1"));
    QCOMPARE(f.rows("lvSelectedCameras"), QStringList());

    f.select({0, 2});
    QCOMPARE(f.rows("lvSelectedCameras"), (QStringList{all.at(0), all.at(2)}));
    QCOMPARE(f.rows("lvCameras"), (QStringList{all.at(1), all.at(3)}));

    // Rows 0 and 1 of the selected list are C0 and C2. Moving them back must restore the original
    // order, C2 between C1 and C3, and not append them at the end.
    f.move("lvSelectedCameras", "pbRemove", {0, 1});
    QCOMPARE(f.rows("lvCameras"), all);
    QCOMPARE(f.rows("lvSelectedCameras"), QStringList());
    QVERIFY(f.boxes().isEmpty());
}

// Marks rows 1, 3, 5 up to 39, twenty separate ranges. Each removal shifts the rows below it: once
// row 1 is gone, the camera from row 3 sits in row 2. Code that kept using the old numbers would
// move the wrong cameras, which the sizes and first entries would reveal.
void TestBulkDialog::scatteredMarksMove()
{
    Fixture f(40);
    QList<int> everyOther;
    for (int row = 1; row < 40; row += 2)
        everyOther << row;
    f.select(everyOther);
    QCOMPARE(f.rows("lvSelectedCameras").size(), 20);
    QCOMPARE(f.rows("lvSelectedCameras").first(), QStringLiteral("Cam. C1 @ 10.0.0.2"));
    QCOMPARE(f.rows("lvCameras").size(), 20);
    QCOMPARE(f.rows("lvCameras").first(), QStringLiteral("Cam. C0 @ 10.0.0.1"));
    // The marks went with the cameras: a second ">>" moves nothing.
    QVERIFY(!f.child<QListView>("lvCameras")->selectionModel()->hasSelection());
    // Clicks the button directly, because select() would mark rows again before pressing it.
    f.click("pbAdd");
    QCOMPARE(f.rows("lvSelectedCameras").size(), 20);
}

void TestBulkDialog::deleteEntryRules_data()
{
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("sentIndex"); // -2: nothing sent, "Invalid index"
    QTest::addColumn<QString>("sentPattern");

    // An empty index is valid and is sent as -1, meaning that no index was given; blanks around
    // the pattern are cut off.
    QTest::newRow("empty index, pattern with blanks") << ""
                                                      << "  AB*  " << -1 << "AB*";
    QTest::newRow("index 0 accepted") << "0"
                                      << "" << 0 << "";
    QTest::newRow("index and pattern") << "12"
                                       << "K*" << 12 << "K*";
    // A typed -1 is refused even though -1 is what an empty field sends, so a user cannot enter
    // the marker value by hand.
    QTest::newRow("negative index") << "-1"
                                    << "" << -2 << "";
    QTest::newRow("a word") << "first"
                            << "" << -2 << "";
    QTest::newRow("a fraction") << "1.5"
                                << "" << -2 << "";
}

void TestBulkDialog::deleteEntryRules()
{
    QFETCH(QString, index);
    QFETCH(QString, pattern);
    QFETCH(int, sentIndex);
    QFETCH(QString, sentPattern);

    Fixture f;
    f.select({1, 3});
    // Picks the list by its text, which works because initTestCase put "white" into the registry
    // before the dialog was built.
    f.child<QComboBox>("cbAccessList")->setCurrentText("white");
    f.child<QLineEdit>("leDeleteIndex")->setText(index);
    f.child<QLineEdit>("leDeletePattern")->setText(pattern);
    AllSignals signals_(&f.dialog);
    f.click("pbAccessDelete");
    if (sentIndex == -2) {
        QCOMPARE(f.boxes(), QStringList{box(QMessageBox::Critical, "Invalid index",
                                            "Please provide a positive number that represents "
                                            "the zero-based index of an access list entry.")});
        QCOMPARE(signals_.calls, QStringList());
        return;
    }
    QVERIFY(f.boxes().isEmpty());
    QCOMPARE(signals_.calls,
             (QStringList{"deleteAccessListEntry(C1)", "deleteAccessListEntry(C3)"}));
    // The recorded values keep their types, so the index must arrive as an int and not as the text
    // typed.
    QCOMPARE(signals_.arguments.at(0), (QList<QVariant>{QString("white"), sentIndex, sentPattern}));
}

void TestBulkDialog::weekdays_data()
{
    QTest::addColumn<bool>("always");
    QTest::addColumn<QList<int>>("days");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<bool>("refused");

    // The days column holds rows of the weekday list and the sent column the two-letter codes
    // expected for them: rows 0 and 4 become "Mo" and "Fr". An empty choice is accepted when the
    // entry applies always and refused otherwise.
    QTest::newRow("always, no weekday") << true << QList<int>() << QStringList() << false;
    QTest::newRow("Monday and Friday")
        << false << QList<int>{0, 4} << QStringList{"Mo", "Fr"} << false;
    QTest::newRow("Sunday only") << false << QList<int>{6} << QStringList{"Su"} << false;
    QTest::newRow("no weekday, not always") << false << QList<int>() << QStringList() << true;
}

void TestBulkDialog::weekdays()
{
    QFETCH(bool, always);
    QFETCH(QList<int>, days);
    QFETCH(QStringList, sent);
    QFETCH(bool, refused);

    Fixture f(2);
    f.select({0});
    f.child<QComboBox>("cbEntry")->setCurrentText("black");
    // The leading blank, the hyphen and the lower case have to arrive unchanged; unlike the delete
    // pattern, the plate is not trimmed.
    f.child<QLineEdit>("lePlate")->setText(" m-ax 42");
    if (always)
        f.click("cbAlways");
    auto *list = f.child<QListWidget>("liWeekdays");
    for (int day : days)
        list->item(day)->setSelected(true);
    // Fixed dates replace the defaults, which depend on the day of the run. The end time is left
    // alone, so its default of 23:59:59 is expected in the signal.
    f.child<QDateEdit>("deStartDate")->setDate(QDate(2024, 3, 5));
    f.child<QDateEdit>("deEndDate")->setDate(QDate(2024, 3, 6));
    f.child<QTimeEdit>("teFrom")->setTime(QTime(7, 30));
    AllSignals signals_(&f.dialog);
    f.click("pbAddEntry");
    if (refused) {
        QCOMPARE(f.boxes(), QStringList{box(QMessageBox::Critical, "Weekdays are missing",
                                            "Please select allowed days of the week.")});
        QCOMPARE(signals_.calls, QStringList());
        return;
    }
    QVERIFY(f.boxes().isEmpty());
    QCOMPARE(signals_.calls, QStringList{"addAccessListEntry(C0)"});
    // Dates and times go along even when the entry applies always.
    QCOMPARE(signals_.arguments.first(),
             (QList<QVariant>{QString("black"), QString(" m-ax 42"), always, QDate(2024, 3, 5),
                              QDate(2024, 3, 6), sent, QTime(7, 30), QTime(23, 59, 59)}));
}

void TestBulkDialog::modifySendsTypedValues()
{
    Fixture f(3);
    f.select({0, 2});
    // Names sorted, "config" left out; only the values typed in are sent.
    QAbstractItemModel *system = f.child<QTableView>("tvSystemProperties")->model();
    QStringList names;
    for (int row = 0; row < system->rowCount(); ++row)
        names << system->index(row, 0).data().toString();
    QCOMPARE(names, (QStringList{"exposure", "gain", "hostname"}));
    // Column 0 holds the name and column 1 the value. In sorted order row 1 is gain and row 0 is
    // exposure; hostname gets no value and must be missing from the map that is sent.
    QVERIFY(system->setData(system->index(1, 1), "3"));
    QVERIFY(system->setData(system->index(0, 1), "20"));

    QAbstractItemModel *anpr = f.child<QTableView>("tvANPRProperties")->model();
    // Four keys are registered, but whiteentries and camlog are left out, so row 0 is country.
    QCOMPARE(anpr->rowCount(), 2); // country, min_confidence
    QVERIFY(anpr->setData(anpr->index(0, 1), "FR"));

    AllSignals signals_(&f.dialog);
    f.click("pbSystemModify");
    f.click("pbANPRModify");
    using M = QMap<QString, QString>;
    QCOMPARE(signals_.calls, (QStringList{"setSystemProperties(C0)", "setSystemProperties(C2)",
                                          "setANPRProperties(C0)", "setANPRProperties(C2)"}));
    // With two cameras selected, emissions 0 and 1 come from the system button and 2 and 3 from
    // the ANPR button. The map is the one argument after the camera, hence first().
    QCOMPARE(signals_.arguments.at(0).first().value<M>(), (M{{"exposure", "20"}, {"gain", "3"}}));
    QCOMPARE(signals_.arguments.at(2).first().value<M>(), (M{{"country", "FR"}}));

    // "Clear All" empties the values and keeps the names.
    f.click("pbSystemClear");
    QCOMPARE(system->rowCount(), 3);
    QVERIFY(system->index(0, 1).data().toString().isEmpty());
}

// Pressing Modify without typing a value is not an error: each button still sends one signal per
// selected camera, here 2 x 2 = 4, each with an empty map.
void TestBulkDialog::emptyModifyEmitsEmptyMaps()
{
    Fixture f(3);
    f.select({0, 1});
    AllSignals signals_(&f.dialog);
    f.click("pbSystemModify");
    f.click("pbANPRModify");
    QCOMPARE(signals_.calls.size(), 4);
    for (const QList<QVariant> &args : signals_.arguments)
        QVERIFY((args.first().value<QMap<QString, QString>>().isEmpty()));
    QVERIFY(f.boxes().isEmpty());
}

void TestBulkDialog::transfersAndClassifiers()
{
    QTemporaryDir dir;
    const QString listFile = dir.filePath("white.txt");
    const QString classifierFile = dir.filePath("trucks.bin");
    // The files are created empty so that the file dialog has something real to choose; each is
    // closed when its QFile goes out of scope.
    for (const QString &path : {listFile, classifierFile}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    Fixture f(2);
    f.select({0, 1});
    f.child<QComboBox>("cbAccessList")->setCurrentText("white");
    // The driver picks this path in the next file dialog, so it has to be set before each click
    // that opens one.
    f.closer.fileName = listFile;
    f.click("tbAccessFile");
    // The tool button shows the chosen path in place of its "..." text.
    QCOMPARE(f.child<QToolButton>("tbAccessFile")->text(), listFile);
    f.closer.fileName = classifierFile;
    f.click("tbClassifierFile");
    f.child<QCheckBox>("cbClassifierOverwrite")->setChecked(true);

    AllSignals signals_(&f.dialog);
    f.click("pbAccessFileUpload");
    // The download asks for a folder at the moment of the click, whereas the uploads use the files
    // chosen earlier.
    f.closer.fileName = dir.path();
    f.click("pbAccessFileDownload");
    f.click("pbClassifierUpload");
    f.click("pbClassifierDefault");
    // Of these four actions, just the change of the default classifier asks for confirmation.
    QCOMPARE(f.boxes(), QStringList{proceed});
    QCOMPARE(signals_.calls,
             (QStringList{"uploadAccessList(C0)", "uploadAccessList(C1)", "downloadAccessList(C0)",
                          "downloadAccessList(C1)", "uploadClassifier(C0)", "uploadClassifier(C1)",
                          "defaultToClassifier(C0)", "defaultToClassifier(C1)"}));
    // Each action emits for C0 and then C1, so its first emission is at 0, 2, 4 and 6 in click
    // order.
    QCOMPARE(signals_.arguments.at(0), (QList<QVariant>{QString("white"), listFile}));
    QCOMPARE(signals_.arguments.at(2), (QList<QVariant>{QString("white"), dir.path()}));
    // No name was typed: "trucks.bin" was taken over from the chosen file.
    QCOMPARE(signals_.arguments.at(4),
             (QList<QVariant>{QString("trucks.bin"), classifierFile, true}));
    QCOMPARE(signals_.arguments.at(6), QList<QVariant>{QString("trucks.bin")});

    // A cancelled folder choice sends nothing.
    signals_.calls.clear();
    f.closer.fileName.clear();
    f.click("pbAccessFileDownload");
    QCOMPARE(signals_.calls, QStringList());
}

void TestBulkDialog::missingInputsAreReported_data()
{
    // The button name may carry a suffix that tells the test what to fill in beforehand: "+name"
    // types a classifier name and "+list" keeps the list names known. That gets a row past the
    // first check and on to the next one.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    const QString noList = QStringLiteral(
        "No access lists are currently available. Please refresh the camera properties.");
    QTest::newRow("upload without list name") << "pbAccessFileUpload"
                                              << "No access list name found" << noList;
    QTest::newRow("download without list name") << "pbAccessFileDownload"
                                                << "No access list name found" << noList;
    QTest::newRow("delete without list name") << "pbAccessDelete"
                                              << "No access list name found" << noList;
    QTest::newRow("entry without list name")
        << "pbAddEntry"
        << "No access list name found"
        << "No access lists are currently available.Please refresh the camera properties.";
    QTest::newRow("classifier upload without name")
        << "pbClassifierUpload"
        << "No classifier name specified"
        << "No name for the classifier was chosen. Please enter a name for the upload.";
    QTest::newRow("classifier upload without file")
        << "pbClassifierUpload+name"
        << "No classifier file specified"
        << "No classifier was chosen for the upload. Please select a file for the upload.";
    QTest::newRow("list upload without file")
        << "pbAccessFileUpload+list"
        << "No access list file specified"
        << "No access list was chosen for the upload. Please select a file for the upload.";
    QTest::newRow("entry without plate") << "pbAddEntry+list"
                                         << "Value for plate missing"
                                         << "Please provide a license plate number.";
}

void TestBulkDialog::missingInputsAreReported()
{
    QFETCH(QString, button);
    QFETCH(QString, title);
    QFETCH(QString, text);

    // No names known: the dialog is opened on cameras that were never read.
    const QSet<QString> known = accessListNames();
    if (!button.endsWith("+list"))
        accessListNames().clear();
    // The dialog reads the list names while the fixture is built, so the registry can be restored
    // right after. Doing it before the first check matters: a failed check leaves the function and
    // would hand an empty registry to the tests that follow.
    Fixture f(1);
    accessListNames() = known;
    if (button.endsWith("+name"))
        f.child<QLineEdit>("leClassifierName")->setText("trucks");
    f.select({0});
    AllSignals signals_(&f.dialog);
    // Cuts off the suffix: "pbAccessFileUpload+list" becomes "pbAccessFileUpload", and a name
    // without a plus sign stays whole.
    f.click(button.section('+', 0, 0).toLatin1().constData());
    QCOMPARE(f.boxes(), QStringList{box(QMessageBox::Critical, title, text)});
    QCOMPARE(signals_.calls, QStringList());
}

void TestBulkDialog::openingTwiceListsEachNameOnce()
{
    Fixture f(3);
    f.select({0});
    // With the call in the fixture, the dialog gets its cameras three times. Each call must
    // replace the contents and not add to them, and the camera selected before has to return to
    // the available list.
    f.dialog.setCameras(f.cameras);
    f.dialog.setCameras(f.cameras);
    QCOMPARE(f.rows("lvCameras").size(), 3);
    QCOMPARE(f.rows("lvSelectedCameras"), QStringList());
    for (const char *name : {"cbAccessList", "cbEntry"}) {
        auto *box = f.child<QComboBox>(name);
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        // Sorted with upper case first, as QString compares.
        QCOMPARE(items, (QStringList{"Visitors", "black", "white"}));
    }
    QCOMPARE(f.child<QTableView>("tvSystemProperties")->model()->rowCount(), 3);
    QCOMPARE(f.child<QTableView>("tvANPRProperties")->model()->rowCount(), 2);
}

void TestBulkDialog::classifierFileFillsEmptyName()
{
    QTemporaryDir dir;
    // The additional dot shows that the whole file name is taken over, extension included, and not
    // just the part before the first dot.
    const QString path = dir.filePath("night.v2.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    Fixture f(1);
    auto *name = f.child<QLineEdit>("leClassifierName");
    f.closer.fileName = path;
    f.click("tbClassifierFile");
    QCOMPARE(name->text(), QStringLiteral("night.v2.bin"));
    QCOMPARE(f.child<QToolButton>("tbClassifierFile")->text(), path);
    // A name already typed stays; a cancelled choice changes nothing.
    name->setText("mine");
    f.click("tbClassifierFile");
    QCOMPARE(name->text(), QStringLiteral("mine"));
    // An empty file name makes the driver cancel the dialog. The button must then keep the path
    // chosen before.
    f.closer.fileName.clear();
    f.click("tbClassifierFile");
    QCOMPARE(f.child<QToolButton>("tbClassifierFile")->text(), path);
    // The cancelled dialog counts too: three clicks, three dialogs.
    QCOMPARE(f.closer.fileDialogs, 3);
}

void TestBulkDialog::propertyFilter()
{
    Fixture f(1);
    QAbstractItemModel *system = f.child<QTableView>("tvSystemProperties")->model();
    // Typed key by key, so the table is filtered again as the text grows. The caret works as a
    // regular expression anchor: of exposure, gain and hostname, just gain starts with g.
    QTest::keyClicks(f.child<QLineEdit>("leSystemFilter"), "^g");
    QCOMPARE(system->rowCount(), 1);
    QCOMPARE(system->index(0, 0).data().toString(), QStringLiteral("gain"));
    // Case-sensitive, on the names only.
    f.child<QLineEdit>("leSystemFilter")->setText("GAIN");
    QCOMPARE(system->rowCount(), 0);
    // Emptying the filter brings all rows back, so filtering hides names and does not remove them.
    f.child<QLineEdit>("leSystemFilter")->clear();
    QCOMPARE(system->rowCount(), 3);
    // Without an anchor the text may match anywhere in the name, as in min_confidence.
    f.child<QLineEdit>("leANPRFilter")->setText("conf");
    QCOMPARE(f.child<QTableView>("tvANPRProperties")->model()->rowCount(), 1);
}

int main(int argc, char *argv[])
{
    // Must be set before the application object exists. File dialogs are then ordinary Qt widgets
    // inside this process, which the driver can find and answer; a native dialog would be out of
    // its reach.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    TestBulkDialog test;
    // The result is the number of failed tests, so the process exits with 0 when all pass.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bulkdialog.moc"
