/*
 * Runs the real window against a camera simulator process and checks the fleet table beside the
 * tree: its rows and their order, the selection both views share, the remembered property columns,
 * the running scan count and the filter's match count. A test builds a Window, starts the
 * simulator and scans, and in most cases also logs in so that the cameras have data to show.
 * Widget texts and view models are then compared, with waits wherever the simulator's answers
 * arrive through the event loop. Settings outlive a window, so they are cleared before each test,
 * and the simulator is stopped after it.
 */
#include "app/CameraClient.h"
#include "dialogs/FilterFeedback.h"
#include "dialogs/FleetOverview.h"
#include "model/CameraModel.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/common/CameraCategories.h"
#include "tests/common/DialogDriver.h"
#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

using Camera = QSharedPointer<CameraItem>;

// The real window with testers over the tree's models and the overview's.
struct Window
{
    // The client must exist before the body runs, because every lookup searches its widgets. The
    // models are reached through the view: the tree's model is the filter proxy, whose source is
    // the camera model.
    Window() : client(std::make_unique<CameraClient>(nullptr))
    {
        tree = child<QTreeView>("tvCameras");
        proxy = qobject_cast<QSortFilterProxyModel *>(tree->model());
        model = qobject_cast<CameraModel *>(proxy->sourceModel());
        overview = client->findChild<FleetOverview *>("fleetOverview");
        // A QVERIFY here would only leave the constructor, and the test would go on with a null
        // overview, so the process is aborted instead.
        if (!overview)
            qFatal("the window has no fleet overview");
        table = overview->view();
        // The testers are attached while the window is still new, so they follow each later
        // insertion, removal and sort and report an inconsistent model as a test failure. The
        // casts give the braced list one element type.
        for (QAbstractItemModel *watched :
             {static_cast<QAbstractItemModel *>(model), static_cast<QAbstractItemModel *>(proxy),
              static_cast<QAbstractItemModel *>(overview->overviewModel()),
              static_cast<QAbstractItemModel *>(overview->sortedModel())})
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                watched, QAbstractItemModelTester::FailureReportingMode::QtTest));
    }
    ~Window()
    {
        // The testers observe models that die with the client, so they go first and see nothing of
        // its teardown.
        testers.clear();
        client.reset();
    }

    template <typename T> T *child(const char *name) { return formChild<T>(*client, name); }
    void click(const char *button) { child<QPushButton>(button)->click(); }
    CameraClient *operator->() { return client.get(); }

    bool scanFor(int count)
    {
        // The wait ends as soon as there are at least count cameras, but only the exact number
        // succeeds. With count 3, a list of 4 stops the wait at once and returns false instead of
        // using up the 6 seconds.
        click("pbScan");
        return QTest::qWaitFor([&] { return client->allCameras().size() >= count; }, 6000) &&
               client->allCameras().size() == count;
    }
    bool fill(int count)
    {
        // Scans even if cameras are already listed, then sets the shared login and waits until
        // every camera has its categories. A single camera that stays incomplete makes this return
        // false after 10 seconds.
        if (!scanFor(count))
            return false;
        child<QLineEdit>("leWebUser")->setText("admin");
        child<QLineEdit>("leWebPassword")->setText("admin");
        click("pbSetWebCredentials");
        return QTest::qWaitFor(
            [&] {
                const auto cameras = client->allCameras();
                return std::all_of(cameras.cbegin(), cameras.cend(), categoriesFilled);
            },
            10000);
    }
    void showOverview(bool shown)
    {
        // The cast gives both branches of the conditional the same pointer type.
        auto *views = child<QTabWidget>("twCameraViews");
        views->setCurrentWidget(shown ? static_cast<QWidget *>(overview)
                                      : child<QWidget>("tbTree"));
    }
    QModelIndex treeIndex(const Camera &cam)
    {
        // The model's index has to be mapped before it is used with the tree, which shows the
        // proxy. A row hidden by the filter maps to an invalid index.
        return proxy->mapFromSource(model->indexOf(cam.data(), 0));
    }
    // Serials in the overview's order, of the rows its selection holds.
    QStringList selectedInOverview()
    {
        QStringList serials;
        for (const QModelIndex &row : table->selectionModel()->selectedRows(0))
            serials << row.siblingAtColumn(FleetOverviewModel::Serial).data().toString();
        // Sorted by text, so the result depends neither on the table's sorting nor on the order in
        // which rows were selected.
        serials.sort();
        return serials;
    }
    QStringList selectedInTree()
    {
        QStringList serials;
        // Column 1 holds the value, which for a camera row is its serial. A selected property row
        // would add its own value to the list. Rows count only if all their columns are selected.
        for (const QModelIndex &row : tree->selectionModel()->selectedRows(1))
            serials << row.data().toString();
        serials.sort();
        return serials;
    }
    QStringList overviewColumn(int column)
    {
        QStringList texts;
        // Read through the view's own model, so the texts come in the order shown on screen and
        // change with sortByColumn().
        QAbstractItemModel *shown = table->model();
        for (int r = 0; r < shown->rowCount(); ++r)
            texts << shown->index(r, column).data().toString();
        return texts;
    }

    // Owns the window; the raw pointers below point into it and are valid only until it is reset.
    std::unique_ptr<CameraClient> client;
    QTreeView *tree = nullptr;
    QSortFilterProxyModel *proxy = nullptr;
    CameraModel *model = nullptr;
    FleetOverview *overview = nullptr;
    QTableView *table = nullptr;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

// Rows of the source tree below parent whose name or value holds text.
int matchingRows(const QAbstractItemModel *model, const QString &text,
                 const QModelIndex &parent = {})
{
    // Works on the source model, so neither the filter nor collapsed rows change the result. A row
    // matching in both columns counts once, and the children of a row without a match are still
    // searched.
    int count = 0;
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex row = model->index(r, 0, parent);
        if (row.data().toString().contains(text, Qt::CaseInsensitive) ||
            row.siblingAtColumn(1).data().toString().contains(text, Qt::CaseInsensitive))
            ++count;
        count += matchingRows(model, text, row);
    }
    return count;
}

// Rows of the view's model below parent that are expanded.
int expandedRows(QTreeView *tree, const QModelIndex &parent = {})
{
    int count = 0;
    const QAbstractItemModel *shown = tree->model();
    for (int r = 0; r < shown->rowCount(parent); ++r) {
        const QModelIndex row = shown->index(r, 0, parent);
        // Only expanded rows are entered, so an open row below a closed one is not counted. One
        // open camera with one open category gives 1 + 1 = 2.
        if (tree->isExpanded(row))
            count += 1 + expandedRows(tree, row);
    }
    return count;
}

} // namespace

// The simulator and the dialog driver are shared by all tests of the class, which is why init()
// and cleanup() bring them back to a known state.
class TestWindowOverview : public QObject
{
    Q_OBJECT

public:
    explicit TestWindowOverview(const QString &configFolder) : configHome(configFolder) {}

private slots:
    void init();
    void cleanup();

    void overviewShowsTheFleet();
    void selectionIsShared();
    void chosenColumnsAreRemembered();
    void scanCountsCamerasFoundSoFar();
    void filterCountsAndOpensMatches_data();
    void filterCountsAndOpensMatches();

private:
    QString configHome;
    SimulatorProcess sim;
    DialogDriver closer;
};

void TestWindowOverview::init()
{
    // Columns chosen in one test would otherwise appear in the next test's window, since a new
    // window reads them from the settings.
    QSettings store;
    store.clear();
    store.sync();
    closer.reset();
}

void TestWindowOverview::cleanup()
{
    closer.reset();
    // A failed check returns from the test early, but cleanup() still runs, so the next test never
    // meets cameras left over from this one.
    sim.stop();
}

void TestWindowOverview::overviewShowsTheFleet()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(sim.start({"--cameras", "3"}));
    QVERIFY(window.scanFor(3));
    QCOMPARE(window.child<QTabWidget>("twCameraViews")->tabText(1), QString("Overview"));
    QCOMPARE(window.table->model()->rowCount(), 3);

    // A camera that does not answer is marked with a symbol and text, and counted.
    QCOMPARE(sim.command("down 1"), QStringLiteral("ok"));
    // The camera goes down only after the first scan has listed it, so its row exists and can
    // change state. The result is not checked, because that camera may never be filled; the label
    // below is what the test waits for.
    window.fill(3);
    auto *count = window.child<QLabel>("lbFleetCount");
    QTRY_COMPARE_WITH_TIMEOUT(count->text(), QString("3 cameras, 1 unavailable"), 15000);
    // The simulator numbers its cameras from 0, so its camera 1 is the second in the list.
    const Camera down = window->allCameras().at(1);
    QVERIFY(down->isUnavailable());
    // Descending order puts the unavailable camera first, so the first entry of each column read
    // next belongs to it.
    window.table->sortByColumn(FleetOverviewModel::Availability, Qt::DescendingOrder);
    QCOMPARE(window.overviewColumn(FleetOverviewModel::Serial).constFirst(), down->serial());
    QCOMPARE(window.overviewColumn(FleetOverviewModel::Availability),
             QStringList({"✗ Unavailable", "✓ Available", "✓ Available"}));
    // Logged in, with the time of the login; addresses in address order.
    QCOMPARE(window.overviewColumn(FleetOverviewModel::LastLogin).constFirst(), QString("Never"));
    // mid(1) leaves out the camera that is down, whose entry is "Never" and not a time.
    for (const QString &login : window.overviewColumn(FleetOverviewModel::LastLogin).mid(1))
        QVERIFY2(QDateTime::fromString(login, Qt::ISODate).isValid(), qPrintable(login));
    window.table->sortByColumn(FleetOverviewModel::Address, Qt::AscendingOrder);
    QCOMPARE(window.overviewColumn(FleetOverviewModel::Address),
             QStringList({"127.0.0.2", "127.0.0.3", "127.0.0.4"}));

    // The window's count follows the tree's filter.
    window.child<QLineEdit>("lePropertyFilter")->setText(window->allCameras().at(2)->serial());
    // The filter narrows only the first number. The one camera shown is available, yet the text
    // still says 1 unavailable, because that part covers the whole fleet.
    QTRY_COMPARE(count->text(), QString("1 of 3 cameras, 1 unavailable"));
    window.child<QLineEdit>("lePropertyFilter")->clear();
    QTRY_COMPARE(count->text(), QString("3 cameras, 1 unavailable"));
}

void TestWindowOverview::selectionIsShared()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(sim.start({"--cameras", "4"}));
    QVERIFY(window.fill(4));
    const QList<Camera> all = window->allCameras();

    // Camera rows chosen in the tree, with a property row that does not count.
    for (const int row : {3, 1}) {
        // Chosen in the order 3, 1, while selectedCameras() is expected to give 1, 3: the fleet's
        // order counts, not the order of choosing. The Rows flag is needed because selectedRows()
        // reports only fully selected rows.
        window.tree->selectionModel()->select(
            window.treeIndex(all.at(row)), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // This row belongs to camera 0, which must therefore be absent from both lists compared below.
    window.tree->selectionModel()->select(
        window.proxy->mapFromSource(window.model->indexOf(all.at(0)->versionRow().data(), 0)),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window.showOverview(true);
    QCOMPARE(window.selectedInOverview(), QStringList({all.at(1)->serial(), all.at(3)->serial()}));
    QCOMPARE(window->selectedCameras(), QList<Camera>({all.at(1), all.at(3)}));

    // Chosen in the overview sorted by serial, downwards: view row 1 is model row 2,
    // and the commands take that camera.
    window.table->sortByColumn(FleetOverviewModel::Serial, Qt::DescendingOrder);
    // The next call adds to the selection, so without this cameras 1 and 3 would stay chosen.
    window.table->selectionModel()->clearSelection();
    window.table->selectionModel()->select(window.table->model()->index(1, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QList<Camera> single{all.at(2)};
    QCOMPARE(window->selectedCameras(), single);

    QTemporaryDir target;
    QVERIFY(target.isValid());
    // Set before the click, because the file dialog opens and is answered while click() is still
    // running.
    closer.fileName = target.path();
    window.click("pbExportResults");
    QCOMPARE(closer.fileDialogs, 1);
    // The file may be written after click() has returned, so it is waited for. One chosen camera
    // gives one file.
    QTRY_COMPARE(QDir(target.path()).entryList(QDir::Files).size(), 1);
    QVERIFY(QDir(target.path())
                .entryList(QDir::Files)
                .first()
                .startsWith("Camera_" + all.at(2)->serial() + "_"));

    // Back to the tree, which now holds the overview's selection.
    window.showOverview(false);
    QCOMPARE(window.selectedInTree(), QStringList({all.at(2)->serial()}));
    QCOMPARE(window->selectedCameras(), single);

    // Activating a row shows its camera in the tree, opened.
    window.showOverview(true);
    // With serials descending, row 0 is camera 3, while camera 2 is the one selected. The checks
    // below can pass only if the activation itself moved the tree's current row.
    const QModelIndex first = window.table->model()->index(0, 0);
    const QString serial = first.siblingAtColumn(FleetOverviewModel::Serial).data().toString();
    // Emitted directly, since whether a single or a double click activates a row depends on the
    // platform's style.
    emit window.table->activated(first);
    QCOMPARE(window.child<QTabWidget>("twCameraViews")->currentIndex(), 0);
    QCOMPARE(window.tree->currentIndex().siblingAtColumn(1).data().toString(), serial);
    QVERIFY(window.tree->isExpanded(window.tree->currentIndex()));
}

void TestWindowOverview::chosenColumnsAreRemembered()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(sim.start({"--cameras", "2"}));
    {
        // The inner scope destroys this window before the second one is built, so the columns can
        // reach that one only through the settings. The simulator runs on for both.
        Window window;
        QVERIFY(window.fill(2));
        auto *button = window.overview->findChild<QPushButton *>("pbOverviewColumns");
        QVERIFY(button && button->menu());
        QCOMPARE(button->autoDefault(), false);
        // Emitted by hand so that entries filled in on opening are present without a popup on
        // screen.
        emit button->menu()->aboutToShow();
        QStringList offered;
        QAction *location = nullptr;
        QAction *hostname = nullptr;
        for (QAction *action : button->menu()->actions()) {
            offered << action->text();
            if (action->text() == "location")
                location = action;
            if (action->text() == "hostname")
                hostname = action;
        }
        // The System document's top-level keys, without the excluded "config".
        QVERIFY2(location && hostname, qPrintable(offered.join(',')));
        QVERIFY(!offered.contains("config"));
        // The order of triggering is the order of the columns: location takes the first place
        // after the fixed ones, hostname the next.
        location->trigger();
        hostname->trigger();
        const int first = FleetOverviewModel::fixedColumns;
        QCOMPARE(window.table->model()->headerData(first, Qt::Horizontal).toString(),
                 QString("location"));
        window.table->sortByColumn(first, Qt::DescendingOrder);
        QCOMPARE(window.overviewColumn(first), QStringList({"Gate 2", "Gate 1"}));
    }
    QCOMPARE(QSettings().value("cameraclient.overview.properties").toStringList(),
             QStringList({"location", "hostname"}));
    Window again;
    // The settings hold only the property names; the values have to come from the cameras again.
    QVERIFY(again.fill(2));
    QCOMPARE(again.overview->propertyColumns(), QStringList({"location", "hostname"}));
    again.table->sortByColumn(FleetOverviewModel::fixedColumns, Qt::AscendingOrder);
    QCOMPARE(again.overviewColumn(FleetOverviewModel::fixedColumns),
             QStringList({"Gate 1", "Gate 2"}));
}

void TestWindowOverview::scanCountsCamerasFoundSoFar()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(sim.start({"--cameras", "3"}));
    auto *status = window.child<QLabel>("lbScanStatus");
    auto *scan = window.child<QPushButton>("pbScan");
    // The button's text is compared without waiting, so it has to change within click() itself.
    scan->click();
    QCOMPARE(scan->text(), QString("Scanning…"));
    // Each camera answers every probe; it is counted once.
    QTRY_COMPARE(status->text(), QString("Scanning… 3 cameras found so far"));
    // The scan goes on during this pause, as the unchanged text shows. Counting answers instead of
    // cameras would raise the number above 3.
    QTest::qWait(1500);
    QCOMPARE(status->text(), QString("Scanning… 3 cameras found so far"));
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("Scan finished: 3 cameras answered"), 15000);
    QCOMPARE(scan->text(), QString("Scan"));
    QVERIFY(!window->findChild<QMessageBox *>("noCamerasFound"));
}

void TestWindowOverview::filterCountsAndOpensMatches_data()
{
    QTest::addColumn<QString>("pattern");
    // False where the matches need more open rows than FilterFeedback::maxExpanded allows.
    QTest::addColumn<bool>("everyPathOpen");
    QTest::newRow("one camera's serial") << QString("SN100002") << true;
    QTest::newRow("one System value") << QString("Gate 3") << true;
    // No row is left to visit, so the check for open paths passes trivially; the label must still
    // read "0 matching rows".
    QTest::newRow("nothing") << QString("no such text") << true;
    // Nearly every row: the count is right, the opening stops at its bound.
    QTest::newRow("most rows") << QString("e") << false;
}

void TestWindowOverview::filterCountsAndOpensMatches()
{
    QFETCH(QString, pattern);
    QFETCH(bool, everyPathOpen);
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(sim.start({"--cameras", "5"}));
    QVERIFY(window.fill(5));
    auto *matches = window.child<QLabel>("lbFilterMatches");
    QCOMPARE(matches->text(), QString());

    window.child<QLineEdit>("lePropertyFilter")->setText(pattern);
    // Counted by the test's own walk over the source model, so the label is not compared with a
    // number the window supplied.
    const int expected = matchingRows(window.model, pattern);
    const QString text =
        expected == 1 ? QString("1 matching row") : QString("%1 matching rows").arg(expected);
    QTRY_COMPARE(matches->text(), text);
    // Read without a further wait: once the label shows the count, the rows must already be open.
    const int opened = expandedRows(window.tree);
    QVERIFY2(opened <= FilterFeedback::maxExpanded, qPrintable(QString::number(opened)));
    if (everyPathOpen) {
        // Every row shown lies on the way to a match, so every one with children is open.
        std::function<void(const QModelIndex &)> check = [&](const QModelIndex &parent) {
            for (int r = 0; r < window.proxy->rowCount(parent); ++r) {
                const QModelIndex row = window.proxy->index(r, 0, parent);
                // Rows without children have nothing to open and are passed over. The recursion is
                // why the lambda is held in a named std::function.
                if (window.proxy->rowCount(row) > 0) {
                    QVERIFY(window.tree->isExpanded(row));
                    check(row);
                }
            }
        };
        check({});
    } else {
        // The limit must be used up, not merely respected. Only rows reachable through open
        // parents are counted, so rows opened out of sight would make this fail.
        QCOMPARE(opened, FilterFeedback::maxExpanded);
    }
    // Clearing takes effect at once, so the label is compared without waiting.
    window.child<QLineEdit>("lePropertyFilter")->clear();
    QCOMPARE(matches->text(), QString());
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestWindowOverview>(argc, argv);
}

#include "tst_windowoverview.moc"
