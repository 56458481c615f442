/*
 * Tests the camera client's main window against simulated cameras on loopback addresses, checking
 * tree rows, colours, message boxes, exported files and opened URLs. A Window wraps one
 * CameraClient together with its proxy and camera model, the simulator plays the cameras and logs
 * their requests, and the DialogDriver closes modal boxes and records them for comparison. A
 * typical test starts the fleet, scans, sets credentials through the form, waits for the category
 * rows to fill, and then compares model, boxes and simulator log. Settings are cleared before each
 * test, and the fleet stops after the test's own Window has gone.
 */
#include "app/CameraClient.h"
#include "discovery/CameraFinder.h"
#include "model/CameraModel.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/common/CameraCategories.h"
#include "tests/common/DialogDriver.h"
#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QBrush>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUdpSocket>
#include <QUrl>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>

namespace {

using Camera = QSharedPointer<CameraItem>;

// One child under one category of one camera is enough to make this false. An empty list gives
// true, so the number of cameras has to be checked separately, as scanFleet does.
bool noneFilled(const QList<Camera> &cameras)
{
    for (const Camera &cam : cameras) {
        for (const auto &row : categoryRows(cam)) {
            if (row->childCount() != 0)
                return false;
        }
    }
    return true;
}

// Keeps the order of the list it is given. A caller that expects fixed serials sorts the result,
// because cameras may answer a scan in any order.
QStringList serials(const QList<Camera> &cameras)
{
    QStringList all;
    for (const Camera &cam : cameras)
        all.append(cam->serial());
    return all;
}

// Collects the URLs the window hands to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Grows in order of arrival. visitCamera copies it after the clicks that must open nothing and
    // reads it again after the one that must open a URL.
    QList<QUrl> urls;

public slots:
    // QDesktopServices calls this by its name, given as a string to setUrlHandler, so it has to
    // stay a slot that takes one QUrl.
    void open(const QUrl &url) { urls.append(url); }
};

// One main window with model testers on its camera model and on the proxy the
// tree shows.
class Window
{
public:
    // Walks from the tree to its proxy and on to the camera model. The helpers below use these
    // pointers without checking them, so a missing link ends the whole run here instead of
    // crashing later in some test.
    Window() : client(std::make_unique<CameraClient>(nullptr))
    {
        tree = formChild<QTreeView>(*client, "tvCameras");
        proxy = qobject_cast<QSortFilterProxyModel *>(tree->model());
        model = proxy ? qobject_cast<CameraModel *>(proxy->sourceModel()) : nullptr;
        if (!proxy || !model)
            qFatal("the tree does not show a filter proxy over the camera model");
        // In QtTest mode a broken model rule fails the running test at the moment it happens.
        // Proxy and source each get a tester, so it shows which of the two layers sent a wrong
        // signal or index.
        modelTester = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxyTester = std::make_unique<QAbstractItemModelTester>(
            proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    // Calling destroy() a second time does nothing, because resetting an empty unique_ptr has no
    // effect. A test may therefore close the window itself before leaving its scope.
    ~Window() { destroy(); }

    // The testers go first so that they no longer check the models while the window is torn down.
    // tree, proxy and model keep their old values, so nothing may use them after this call.
    void destroy()
    {
        proxyTester.reset();
        modelTester.reset();
        client.reset();
    }

    // The arrow and the star reach the CameraClient while the dot reaches this helper:
    // window->allCameras() asks the client, window.scanFor(3) runs the helper.
    CameraClient &operator*() { return *client; }
    CameraClient *operator->() { return client.get(); }

    template <typename T> T *child(const char *name) { return formChild<T>(*client, name); }
    // QPushButton::click() does nothing on a disabled button, so a test notices that only by the
    // missing effect.
    void click(const char *button) { child<QPushButton>(button)->click(); }

    // Presses Scan and waits until the model holds count cameras.
    bool scanFor(int count, int timeoutMs = 6000)
    {
        // count is the total in the model and not the number of new cameras:
        // cameraFoundLaterIsFilled passes 4 when 3 are already listed.
        click("pbScan");
        // The wait ends as soon as count is reached or passed, and the second comparison rejects a
        // surplus. With count 3, a model that jumps to 4 gives false at once and not after the
        // timeout.
        return QTest::qWaitFor([&] { return client->allCameras().size() >= count; }, timeoutMs) &&
               client->allCameras().size() == count;
    }

    void setCredentials(const QString &user, const QString &password)
    {
        // Goes through the form as a user would, so the window's own check for empty fields is
        // part of each press.
        child<QLineEdit>("leWebUser")->setText(user);
        child<QLineEdit>("leWebPassword")->setText(password);
        click("pbSetWebCredentials");
    }

    bool waitFilled(int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                // The list is fetched again at each poll, so cameras added during the wait have to
                // be filled too. With no cameras all_of is true at once, so a scan must have
                // succeeded before this says anything.
                const auto cameras = client->allCameras();
                return std::all_of(cameras.cbegin(), cameras.cend(), categoriesFilled);
            },
            timeoutMs);
    }

    // Waits until the cameras with these serials are filled, whatever the others do.
    bool waitFilled(const QStringList &serials, int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                for (const QString &serial : serials) {
                    // Looked up again at each poll. A serial that is not in the list counts as not
                    // filled and ends in the timeout rather than in a null dereference.
                    const Camera cam = bySerial(serial);
                    if (!cam || !categoriesFilled(cam))
                        return false;
                }
                return true;
            },
            timeoutMs);
    }

    // Runs what and waits until the model has announced at least count row
    // insertions, then lets late replies arrive for settleMs.
    bool waitInsertions(int count, const std::function<void()> &what, int settleMs = 300)
    {
        // The spy has to exist before what() runs, or insertions made during that call would be
        // missed. It watches the camera model and not the proxy, so a filter does not change the
        // count. Signals are counted, not rows: one signal for five rows counts once.
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        what();
        if (!QTest::qWaitFor([&] { return inserted.count() >= count; }, 10000))
            return false;
        // The return value does not depend on what arrives in this time. The pause only lets the
        // rest be handled before the caller compares.
        QTest::qWait(settleMs);
        return true;
    }

    // Needed before a test uses positions from visualRect() or sends mouse events, since showing a
    // window only requests it and the exposure follows through the event loop.
    bool showExposed()
    {
        client->show();
        return QTest::qWaitForWindowExposed(client.get());
    }

    // Returns a null pointer when no camera has the serial, so callers that dereference the result
    // must know that the camera is listed.
    Camera bySerial(const QString &serial) const
    {
        for (const Camera &cam : client->allCameras()) {
            if (cam->serial() == serial)
                return cam;
        }
        return {};
    }

    // An item that the filter leaves out gives an invalid index. Its data is an invalid QVariant,
    // and rowCount() of it is that of the top level, so check that the item is shown before
    // counting rows under it.
    QModelIndex viewIndex(const QSharedPointer<Item> &item, int column = 0) const
    {
        return proxy->mapFromSource(model->indexOf(item.data(), column));
    }

    Camera cameraOfViewRow(int row) const
    {
        const QModelIndex source = proxy->mapToSource(proxy->index(row, 0));
        // The model keeps the Item in the index's internal pointer. It is only compared here, so a
        // row that is not a camera simply finds no match and yields a null pointer.
        auto *item = static_cast<Item *>(source.internalPointer());
        for (const Camera &cam : client->allCameras()) {
            if (cam.data() == item)
                return cam;
        }
        return {};
    }

    // Serials of the cameras the tree shows, in view order.
    QStringList shownSerials() const
    {
        QStringList shown;
        for (int row = 0; row < proxy->rowCount(); ++row)
            shown.append(cameraOfViewRow(row)->serial());
        return shown;
    }

    void selectRow(const QSharedPointer<Item> &item)
    {
        // Select without Clear adds to the selection, so several calls build it up as Ctrl-clicks
        // would. Rows extends it over all columns, which selectedRows() and isRowSelected() need.
        tree->selectionModel()->select(viewIndex(item),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // The background of a camera row: red while it is flagged unavailable.
    QVariant background(const QSharedPointer<Item> &item) const
    {
        return viewIndex(item).data(Qt::BackgroundRole);
    }
    QColor backgroundColor(const QSharedPointer<Item> &item) const
    {
        // A row without a mark gives a default brush, whose colour is black. This can therefore
        // confirm red, but the absence of a mark is tested with background(...).isValid().
        return background(item).value<QBrush>().color();
    }

    std::unique_ptr<CameraClient> client;
    // Borrowed pointers, valid only while client exists.
    QTreeView *tree = nullptr;
    QSortFilterProxyModel *proxy = nullptr;
    CameraModel *model = nullptr;

private:
    std::unique_ptr<QAbstractItemModelTester> modelTester;
    std::unique_ptr<QAbstractItemModelTester> proxyTester;
};

// A row or any row below it shows text in one of its columns.
bool subtreeShows(const QAbstractItemModel *model, const QModelIndex &index, const QString &text)
{
    // Matches the text literally, ignoring case. The window's filter also takes alternatives such
    // as "lane1|uname", so the two agree only for plain texts like those in
    // filterAtEveryKeystroke_data().
    for (int column = 0; column < model->columnCount(index.parent()); ++column) {
        if (model->index(index.row(), column, index.parent())
                .data()
                .toString()
                .contains(text, Qt::CaseInsensitive))
            return true;
    }
    for (int row = 0; row < model->rowCount(index); ++row) {
        // Children hang under column 0, so the recursion follows that column while the loop above
        // has read the other columns of the row.
        if (subtreeShows(model, model->index(row, 0, index), text))
            return true;
    }
    return false;
}

const QString setCredentialsTitle = QStringLiteral("Set Credentials");
// Both outcomes of a press start with this text: the confirmation when all cameras logged in and
// the warning when some failed. The counts come after it.
const QString setCredentialsText = QStringLiteral("Credentials for the Web-API have been updated.");

// The confirmation of the credentials once every camera of the press logged in.
QString confirmationText(int cameras)
{
    // One arg() call replaces both places marked %1, so 3 gives "3 of 3 cameras logged in."
    return setCredentialsText +
           QStringLiteral("\n\n%1 of %1 cameras logged in.").arg(QString::number(cameras));
}

// The boxes of a run in which the only box was the confirmation of the credentials.
QStringList onlyConfirmation(int cameras)
{
    // Compared with closer.describeAll(), this checks the whole list of boxes, so an extra box
    // fails the test as well as a wrong one.
    return {expectedBox(QMessageBox::Information, setCredentialsTitle, confirmationText(cameras))
                .describe()};
}

} // namespace

// Qt Test runs the private slots as tests, once for each row of the matching _data slot, with
// init() and cleanup() around each run. A new test has to be declared among those slots to be run.
class TestWindowWebApi : public QObject
{
    Q_OBJECT

public:
    explicit TestWindowWebApi(const QString &configFolder) : configHome(configFolder) {}

private slots:
    void init();
    void cleanup();

    void credentialsFillEveryCamera();
    void emptyCredentialsSendNothing_data();
    void emptyCredentialsSendNothing();
    void cameraFoundLaterIsFilled();
    void wrongPasswordGivesOneErrorBox();
    void htmlSerialShowsAsPlainText();
    void downCameraTurnsRedUntilItAnswers();
    void rebootedCameraRefreshesWithoutError();

    void resultBoxes_data();
    void resultBoxes();
    void longSummaryIsCapped_data();
    void longSummaryIsCapped();

    void selectionChoosesCameras_data();
    void selectionChoosesCameras();
    void cancelledExportDoesNothing();
    void hostileSerialExportsInsideDirectory();

    void filterAtEveryKeystroke_data();
    void filterAtEveryKeystroke();
    void refreshKeepsExpansionAndSelectionUnderFilter_data();
    void refreshKeepsExpansionAndSelectionUnderFilter();
    void visitCamera_data();
    void visitCamera();
    void clearThenScanNumbersFromOne();
    void discoveryFloodMakesAFewRows();
    void fullListIsToldOnce();
    void closingWithRepliesInFlight();

private:
    // These return bool instead of checking with QVERIFY inside, because QVERIFY leaves only the
    // function it stands in. The caller wraps the call in its own QVERIFY so that a failed step
    // ends the test.
    bool scanFleet(Window &window, const QStringList &simArgs, int count);
    bool fillFleet(Window &window, const QStringList &simArgs, int count);

    QString configHome;
    // The simulated fleet and the closer of modal boxes of the running test; each
    // test builds its own window, which goes before cleanup() stops the fleet.
    SimulatorProcess sim;
    // Its boxes add up over the whole test. A test that filled the fleet therefore already has one
    // box, the confirmation, and counts the next one as the second.
    DialogDriver closer;
};

// Stored settings outlive a test: fullListIsToldOnce writes a limit of 3 cameras that would
// otherwise reach the tests after it. Clearing happens here, before the test builds its Window.
void TestWindowWebApi::init()
{
    QSettings store;
    store.clear();
    store.sync();
    closer.reset();
}

// Runs after failed tests too, and after tests such as resultBoxes that never started the fleet.
void TestWindowWebApi::cleanup()
{
    // A failed test may leave a handler that refers to its own locals.
    closer.reset();
    sim.stop();
}

// Starts the simulator with simArgs and scans until its count cameras are in the
// model. A failed step is named in a warning before the caller's check fails.
bool TestWindowWebApi::scanFleet(Window &window, const QStringList &simArgs, int count)
{
    if (!sim.start(simArgs)) {
        qWarning("camera-sim did not start");
        return false;
    }
    // This branch is also taken when more cameras than expected turn up, which is why the warning
    // gives both numbers.
    if (!window.scanFor(count)) {
        qWarning("the scan found %d cameras, not %d", int(window->allCameras().size()), count);
        return false;
    }
    return true;
}

// As scanFleet, then sets the usual credentials and waits until every camera is read.
bool TestWindowWebApi::fillFleet(Window &window, const QStringList &simArgs, int count)
{
    if (!scanFleet(window, simArgs, count))
        return false;
    window.setCredentials("admin", "admin");
    // Success leaves one box behind, the confirmation of this press, and the callers' later box
    // counts include it.
    if (!window.waitFilled()) {
        qWarning("not every camera was read after the credentials were set");
        return false;
    }
    return true;
}

void TestWindowWebApi::credentialsFillEveryCamera()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;

    QVERIFY(scanFleet(window, {"--log", "--cameras", "3"}, 3));
    QStringList found = serials(window->allCameras());
    // The cameras may be listed in any order, so serials and addresses are sorted before each is
    // compared with a fixed list.
    found.sort();
    QCOMPARE(found, QStringList({"SN100000", "SN100001", "SN100002"}));
    QStringList addresses;
    for (const Camera &cam : window->allCameras())
        addresses.append(cam->addressText());
    addresses.sort();
    QCOMPARE(addresses, QStringList({"127.0.0.2", "127.0.0.3", "127.0.0.4"}));
    // Without credentials nothing goes to the Web-API.
    QTest::qWait(200);
    QVERIFY(noneFilled(window->allCameras()));
    QCOMPARE(sim.logLines(), QStringList());

    window.setCredentials("admin", "admin");
    // The confirmation comes once the logins of the press have answered, and says how
    // they went.
    QTRY_VERIFY(!closer.boxes.isEmpty());
    // Kept as a copy, since the second press below must produce exactly the same box again.
    const ShownBox confirm = closer.boxes.first();
    QCOMPARE(confirm.icon, QMessageBox::Information);
    QCOMPARE(confirm.title, setCredentialsTitle);
    QCOMPARE(confirm.text, confirmationText(3));
    QCOMPARE(confirm.textFormat, Qt::PlainText);
    QCOMPARE(confirm.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The star gives the CameraClient, so &*window is the main window itself, which must be the
    // parent of the box.
    QCOMPARE(confirm.parent, static_cast<QWidget *>(&*window));

    QVERIFY(window.waitFilled());
    for (const Camera &cam : window->allCameras()) {
        for (const char *path :
             {"/live/status", "/live/apps", "/properties/system", "/properties/anpr",
              "/properties/access", "/properties/action", "/properties/roi", "/available_actions",
              "/classifier/info", "/classifier/list", "/digitalio"})
            QVERIFY2(sim.countLogLines(cam->addressText(), "GET", path, "200") >= 1,
                     qPrintable(cam->addressText() + path));
    }
    // Gives a second box time to appear before the whole list is compared.
    QTest::qWait(200);
    QCOMPARE(closer.describeAll(), QStringList({confirm.describe()}));

    // Setting them again re-reads every camera; the logins are still trusted, so
    // nobody logs in again.
    QTest::qWait(300);
    // The counts are taken once the first round has settled, so the second press can be measured
    // as a difference. /digitalio is the one path counted as a sign of a full read.
    QHash<QString, int> logins, reads;
    for (const Camera &cam : window->allCameras()) {
        logins[cam->addressText()] = sim.countLogLines(cam->addressText(), "POST", "/login");
        reads[cam->addressText()] =
            sim.countLogLines(cam->addressText(), "GET", "/digitalio", "200");
    }
    // 33 is eleven categories for each of the three cameras, each rebuilt with one insertion.
    QVERIFY(window.waitInsertions(
        33, [&] { window.setCredentials("admin", "admin"); }, 200));
    QTRY_COMPARE(closer.boxes.size(), 2);
    for (const Camera &cam : window->allCameras()) {
        // Exactly one more read for each camera and no more logins than before, so the press reads
        // again with the logins it already has.
        QCOMPARE(sim.countLogLines(cam->addressText(), "GET", "/digitalio", "200"),
                 reads.value(cam->addressText()) + 1);
        QCOMPARE(sim.countLogLines(cam->addressText(), "POST", "/login"),
                 logins.value(cam->addressText()));
    }
    QCOMPARE(closer.describeAll(), QStringList({confirm.describe(), confirm.describe()}));
}

void TestWindowWebApi::emptyCredentialsSendNothing_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("user only") << "admin" << QString();
    QTest::newRow("password only") << QString() << "admin";
    QTest::newRow("both empty") << QString() << QString();
}

void TestWindowWebApi::emptyCredentialsSendNothing()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(scanFleet(window, {"--log", "--cameras", "3"}, 3));
    // The spies show that the window stops before it emits anything, and the simulator's log
    // further down shows that nothing reached a camera by another way.
    QSignalSpy sent(&*window, &CameraClient::newCredentials);
    QSignalSpy refreshed(&*window, &CameraClient::refresh);

    window.setCredentials(user, password);

    // No waiting is needed: the modal box opens and is closed within the click on the button, so
    // it is recorded by the time setCredentials() returns.
    QCOMPARE(closer.boxes.size(), 1);
    const ShownBox box = closer.boxes.first();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QStringLiteral("Empty Credentials"));
    QCOMPARE(box.text, QStringLiteral("Username and Password must not be empty."));
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.parent, static_cast<QWidget *>(&*window));
    QCOMPARE(sent.count(), 0);
    QCOMPARE(refreshed.count(), 0);
    // A request sent with a delay would reach the log within this time.
    QTest::qWait(300);
    QCOMPARE(sim.logLines(), QStringList());
    QVERIFY(noneFilled(window->allCameras()));
}

void TestWindowWebApi::cameraFoundLaterIsFilled()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(fillFleet(window, {"--log", "--cameras", "3"}, 3));

    SimulatorProcess later;
    QVERIFY(later.start(
        {"--log", "--address-base", "127.0.0.20", "--cameras", "1", "--serial", "0:LATE0001"}));
    QVERIFY(window.scanFor(4));
    const Camera cam = window.bySerial("LATE0001");
    QVERIFY(cam);
    QCOMPARE(cam->addressText(), QStringLiteral("127.0.0.20"));
    // Numbering goes on from the three cameras already listed.
    QCOMPARE(cam->data(0).toString(), QStringLiteral("Camera #4"));
    QVERIFY(QTest::qWaitFor([&] { return categoriesFilled(cam); }, 10000));
    // Nobody pressed the button again, so this login shows that the window uses the credentials
    // set earlier for a camera found afterwards.
    QVERIFY(later.countLogLines("127.0.0.20", "POST", "/login", "200") >= 1);
    QTest::qWait(200);
    // Still only the confirmation for three cameras: the login of the fourth is not announced.
    QCOMPARE(closer.describeAll(), onlyConfirmation(3));
}

void TestWindowWebApi::wrongPasswordGivesOneErrorBox()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    // Only camera 0 gets another password, so the same press succeeds for two cameras and fails
    // for one.
    QVERIFY(scanFleet(window, {"--log", "--cameras", "3", "--password", "0:other"}, 3));
    window.setCredentials("admin", "admin");

    // One box once the three logins answered: how many logged in, which failed with what.
    QVERIFY(QTest::qWaitFor([&] { return !closer.boxes.isEmpty(); }, 10000));
    const Camera refused = window.bySerial("SN100000");
    QVERIFY(window.waitFilled({"SN100001", "SN100002"}));
    QVERIFY(noneFilled({refused}));

    // The availability task's own logins fail too, at once and at its next tick,
    // and mark the camera; they show no box of their own.
    QVERIFY(QTest::qWaitFor(
        [&] { return sim.countLogLines("127.0.0.2", "POST", "/login", "401") >= 3; }, 8000));
    // Polled, because the simulator may log its reply before the window has handled it and
    // coloured the row.
    QTRY_COMPARE(window.backgroundColor(refused), QColor(Qt::red));
    for (const char *serial : {"SN100001", "SN100002"})
        QVERIFY(!window.background(window.bySerial(serial)).isValid());
    QTest::qWait(300);

    // At least three refused logins are in the log by now, yet only the press itself may have
    // shown a box.
    QCOMPARE(closer.boxes.size(), 1);
    const ShownBox summary = closer.boxes.first();
    QCOMPARE(summary.title, setCredentialsTitle);
    QCOMPARE(summary.icon, QMessageBox::Warning);
    QCOMPARE(summary.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(summary.textFormat, Qt::PlainText);
    // The error of one camera takes two lines, the HTTP status and the server's message, so the
    // single failure is followed by a line without a camera name.
    QCOMPARE(summary.text, setCredentialsText +
                               "\n\n2 of 3 cameras logged in.\n1 failed:\n"
                               "Camera SN100000 at 127.0.0.2: HTTP Error: 401 - Unauthorized\n"
                               "Invalid username or password");
}

void TestWindowWebApi::htmlSerialShowsAsPlainText()
{
    REQUIRE_PRIVATE_NETWORK();
    // With the default text format Qt would take a text like this for rich text and render it. The
    // box has to show the tags as they are, which the checks on text and textFormat cover
    // together.
    const QString serial =
        QStringLiteral("<h1 style=\"color:red\">FAKE WARNING</h1><a href=\"http://x/\">here</a>"
                       "<table><tr><td>t</td></tr></table>");
    Window window;
    // The login has to fail here, because only the summary of failures names a camera. The
    // confirmation holds nothing but counts.
    QVERIFY(scanFleet(
        window, {"--cameras", "1", "--serial", "0:" + serial, "--fault", "0:reject-login"}, 1));
    // If discovery changed the serial, the check of the box below would no longer test markup.
    QCOMPARE(window->allCameras().first()->serial(), serial);
    window.setCredentials("admin", "admin");

    QVERIFY(QTest::qWaitFor([&] { return !closer.boxes.isEmpty(); }, 10000));
    const ShownBox box = closer.boxes.first();
    QCOMPARE(box.title, setCredentialsTitle);
    QVERIFY2(box.text.contains("\nCamera " + serial + " at 127.0.0.2: HTTP Error: 401"),
             qPrintable(box.text));
    QCOMPARE(box.textFormat, Qt::PlainText);
}

void TestWindowWebApi::downCameraTurnsRedUntilItAnswers()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(scanFleet(window, {"--log", "--cameras", "3"}, 3));
    const Camera down = window.bySerial("SN100001");
    QVERIFY(down);
    // The camera goes down only after the scan has listed it, so there is a row that can be
    // marked.
    QCOMPARE(sim.command("down 1"), QStringLiteral("ok"));

    window.setCredentials("admin", "admin");
    QTRY_COMPARE(window.backgroundColor(down), QColor(Qt::red));
    QVERIFY(window.waitFilled({"SN100000", "SN100002"}));
    for (const char *serial : {"SN100000", "SN100002"})
        QVERIFY(!window.background(window.bySerial(serial)).isValid());
    QTRY_COMPARE(closer.boxes.size(), 1);
    const ShownBox summary = closer.boxes.first();
    QCOMPARE(summary.title, setCredentialsTitle);
    // Only the start is compared. The error text after the address is left open.
    QVERIFY2(summary.text.startsWith(setCredentialsText +
                                     "\n\n2 of 3 cameras logged in.\n1 failed:\n"
                                     "Camera SN100001 at 127.0.0.3: "),
             qPrintable(summary.text));

    // The next check after it answers again clears the mark.
    QCOMPARE(sim.command("up 1"), QStringLiteral("ok"));
    // The mark goes away at the next availability check and not when the camera comes back, so
    // this waits longer than the five seconds that QTRY_VERIFY allows.
    QTRY_VERIFY_WITH_TIMEOUT(!window.background(down).isValid(), 8000);
    // Neither the failed checks in between nor the recovery may add a box to the summary.
    QCOMPARE(closer.boxes.size(), 1);
}

void TestWindowWebApi::rebootedCameraRefreshesWithoutError()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(fillFleet(window, {"--log", "--cameras", "1", "--reboot-time", "800"}, 1));
    // The baseline for the last check, which expects the refresh to have logged in again.
    const int loginsBefore = sim.countLogLines("127.0.0.2", "POST", "/login", "200");

    QCOMPARE(sim.command("reboot 0"), QStringLiteral("ok"));
    // Down first, then up again once the reboot time has passed.
    auto answers = [] {
        // A new socket for each probe, so that an earlier connection cannot pass for an answer.
        // One probe blocks for up to 500 ms.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress("127.0.0.2"), 80);
        return probe.waitForConnected(500);
    };
    // Without waiting for the camera to go down first, the next wait could succeed before the
    // reboot has begun, and the refresh would then test nothing.
    QVERIFY(QTest::qWaitFor([&] { return !answers(); }, 3000));
    QVERIFY(QTest::qWaitFor(answers, 5000));

    // Eleven categories rebuilt, each announced as one insertion under its row.
    QVERIFY(window.waitInsertions(11, [&] { window.click("pbRefresh"); }));
    QCOMPARE(closer.describeAll(), onlyConfirmation(1));
    QVERIFY(categoriesFilled(window.bySerial("SN100000")));
    // The refresh had to log in again by itself, with no new press and, as checked above, no error
    // box.
    QVERIFY(sim.countLogLines("127.0.0.2", "POST", "/login", "200") > loginsBefore);
}

// Each step is sent to the window's slots: steps[0] with no box open, steps[i]
// while the i-th box is open. "E:" texts go to onError, "S:" texts to onSuccess.
// Expected boxes read "W|title|text" (warning) or "I|title|text" (information).
void TestWindowWebApi::resultBoxes_data()
{
    QTest::addColumn<QList<QStringList>>("steps");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("one error") << QList<QStringList>{{"E:a"}} << QStringList{"W|1 Error|a"};
    QTest::newRow("one success") << QList<QStringList>{{"S:a"}} << QStringList{"I|Success|a"};
    QTest::newRow("three errors while a box is open")
        << QList<QStringList>{{"E:first"}, {"E:e1", "E:e2", "E:e3"}}
        << QStringList{"W|1 Error|first", "W|3 Errors|e1\ne2\ne3"};
    // Texts that arrive while a box is open are gathered by kind and shown after it closes.
    // Successes come first even when, as here, the error arrived earlier.
    QTest::newRow("a success and an error while a box is open")
        << QList<QStringList>{{"S:first"}, {"E:e1", "S:s1"}}
        << QStringList{"I|Success|first", "I|Success|s1", "W|1 Error|e1"};
    QTest::newRow("two successes while an error box is open")
        << QList<QStringList>{{"E:first"}, {"S:s1", "S:s2"}}
        << QStringList{"W|1 Error|first", "I|Success|s1\ns2"};
    // Closing "first" shows e1. During that box e2 and s2 arrive, so the success box with s2 comes
    // next. e3 arrives while that one is open and joins the waiting e2, which makes the last title
    // "2 Errors".
    QTest::newRow("texts while a summary box is open follow after it")
        << QList<QStringList>{{"E:first"}, {"E:e1"}, {"E:e2", "S:s2"}, {"E:e3"}}
        << QStringList{"W|1 Error|first", "W|1 Error|e1", "I|Success|s2", "W|2 Errors|e2\ne3"};
    QTest::newRow("a success while the last summary is open")
        << QList<QStringList>{{"S:first"}, {"E:e1"}, {"E:e2"}, {"S:s1"}}
        << QStringList{"I|Success|first", "W|1 Error|e1", "W|1 Error|e2", "I|Success|s1"};
    // e1 waits behind the success box, and e2 arrives in time to join it, so both end up in one
    // box.
    QTest::newRow("texts while the success summary is open")
        << QList<QStringList>{{"S:first"}, {"S:s1", "E:e1"}, {"E:e2"}}
        << QStringList{"I|Success|first", "I|Success|s1", "W|2 Errors|e1\ne2"};
    // The title counts texts and not lines: two texts with three lines between them give "2
    // Errors".
    QTest::newRow("multi-line error texts keep their lines")
        << QList<QStringList>{{"E:first"},
                              {"E:Camera A at 127.0.0.2: HTTP Error: 401 - x\nInvalid", "E:b"}}
        << QStringList{"W|1 Error|first",
                       "W|2 Errors|Camera A at 127.0.0.2: HTTP Error: 401 - x\nInvalid\nb"};
}

void TestWindowWebApi::resultBoxes()
{
    QFETCH(QList<QStringList>, steps);
    QFETCH(QStringList, expected);

    Window window;
    // The prefix of two characters chooses the slot and is cut off by mid(2). Whatever does not
    // start with "E:" goes to onSuccess.
    auto send = [&](const QStringList &texts) {
        for (const QString &step : texts) {
            if (step.startsWith("E:"))
                window->onError(step.mid(2));
            else
                window->onSuccess(step.mid(2));
        }
    };
    // index counts the boxes from 0, so box 0 sends steps[1]. Boxes after the last step send
    // nothing, and that ends the chain. The handler refers to locals of this test and is removed
    // again before they go.
    closer.whileOpen = [&](int index) {
        if (index + 1 < steps.size())
            send(steps.at(index + 1));
    };
    send(steps.first());
    // The last box closes before the first call returns: all of it ran in its
    // nested event loops.
    closer.whileOpen = nullptr;

    QStringList shown;
    for (const ShownBox &box : closer.boxes) {
        QString text = box.text;
        // One line break at the end of a summary is accepted and dropped, so the expected texts
        // can be written without it.
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        // All three values go into one arg() call, which fills the places in a single pass, so a
        // "%1" inside a box text would not be replaced.
        shown.append(QStringLiteral("%1|%2|%3")
                         .arg(box.icon == QMessageBox::Warning       ? "W"
                              : box.icon == QMessageBox::Information ? "I"
                                                                     : "?",
                              box.title, text));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.parent, static_cast<QWidget *>(&*window));
        QVERIFY(box.detailedText.isEmpty());
    }
    QCOMPARE(shown, expected);

    // Once all boxes are closed, a new text opens a box of its own again.
    window->onError("after");
    // One more box than before, again with the count 1 in its title: the texts of the earlier
    // boxes are not carried over.
    QCOMPARE(closer.boxes.size(), expected.size() + 1);
    QCOMPARE(closer.boxes.last().title, QStringLiteral("1 Error"));
    QCOMPARE(closer.boxes.last().text, QStringLiteral("after"));
}

void TestWindowWebApi::longSummaryIsCapped_data()
{
    QTest::addColumn<bool>("errors");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("linesPerText");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("capped");

    QTest::newRow("200 errors") << true << 200 << 1 << "200 Errors" << true;
    QTest::newRow("200 successes") << false << 200 << 1 << "Success" << true;
    // 200 lines in all, but the title counts the 100 texts.
    QTest::newRow("100 two-line errors") << true << 100 << 2 << "100 Errors" << true;
    QTest::newRow("one error of 500 lines") << true << 1 << 500 << "1 Error" << true;
    // Five texts of two lines make ten lines, short enough to stay in the box without details.
    QTest::newRow("a few errors are shown whole") << true << 5 << 2 << "5 Errors" << false;
}

void TestWindowWebApi::longSummaryIsCapped()
{
    QFETCH(bool, errors);
    QFETCH(int, count);
    QFETCH(int, linesPerText);
    QFETCH(QString, title);
    QFETCH(bool, capped);

    QStringList texts;
    for (int i = 0; i < count; ++i) {
        QStringList lines;
        for (int line = 0; line < linesPerText; ++line)
            lines.append(
                QStringLiteral("Camera SN%1 at 127.0.0.2: text %1 line %2").arg(i).arg(line));
        texts.append(lines.join(QLatin1Char('\n')));
    }
    Window window;
    auto send = [&](const QString &text) {
        if (errors)
            window->onError(text);
        else
            window->onSuccess(text);
    };
    // A single text opens a box of its own at once. Several texts have to arrive while another box
    // is open: sent one after the other with no box open, each call would show its own box and
    // return only after it closed.
    if (count == 1) {
        send(texts.first());
    } else {
        // Only box 0 sends the texts. Without the test on index, the summary box would send them
        // again and the chain would not end.
        closer.whileOpen = [&](int index) {
            if (index == 0) {
                for (const QString &text : texts)
                    send(text);
            }
        };
        // This box is an error even in the row for successes. It only holds the others back, and
        // the summary under test is the box after it.
        window->onError("first");
    }
    closer.whileOpen = nullptr;

    QVERIFY(!closer.boxes.isEmpty());
    const ShownBox box = closer.boxes.last();
    QCOMPARE(closer.boxes.size(), count == 1 ? 1 : 2);
    QCOMPARE(box.title, title);
    QCOMPARE(box.icon, errors ? QMessageBox::Warning : QMessageBox::Information);
    // Even a capped box must show the first line of the first text in its main part.
    QVERIFY2(box.text.contains(texts.first().section('\n', 0, 0)), qPrintable(box.text));

    const int screen = QGuiApplication::primaryScreen()->availableGeometry().height();
    QVERIFY2(box.height <= screen, qPrintable(QString("%1 > %2").arg(box.height).arg(screen)));
    // Counts line breaks plus one, so a break at the end of the text counts as a further line
    // towards the limit of 25.
    const int shownLines = box.text.count(QLatin1Char('\n')) + 1;
    if (capped) {
        QVERIFY2(shownLines <= 25, qPrintable(QString::number(shownLines)));
        // Every text is under "Show Details", in arrival order.
        QString all = box.detailedText;
        if (all.endsWith(QLatin1Char('\n')))
            all.chop(1);
        QCOMPARE(all, texts.join(QLatin1Char('\n')));
    } else {
        // A summary shown whole has no details, and its main text must hold each line in order.
        QVERIFY(box.detailedText.isEmpty());
        QString all = box.text;
        if (all.endsWith(QLatin1Char('\n')))
            all.chop(1);
        QCOMPARE(all, texts.join(QLatin1Char('\n')));
    }
}

void TestWindowWebApi::selectionChoosesCameras_data()
{
    // Positions in model order; propertyOf: camera whose Version row is selected too.
    QTest::addColumn<QList<int>>("cameraRows");
    QTest::addColumn<int>("propertyOf");
    // selected and exported differ when no camera row is selected: selectedCameras() is then
    // empty, and the export takes every camera instead.
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QList<int>>("exported");

    QTest::newRow("nothing selected exports every camera")
        << QList<int>{} << -1 << QList<int>{} << QList<int>{0, 1, 2};
    // The rows are picked in the order 2, 0, 1 but expected as 0, 1, 2, since selectedCameras()
    // follows the model and not the order of selection.
    QTest::newRow("three camera rows and a property row")
        << QList<int>{2, 0, 1} << 0 << QList<int>{0, 1, 2} << QList<int>{0, 1, 2};
    QTest::newRow("two camera rows in reverse and a property row of the third")
        << QList<int>{2, 0} << 1 << QList<int>{0, 2} << QList<int>{0, 2};
    // A property row does not count as a selection of its camera, so this behaves like an empty
    // selection.
    QTest::newRow("a property row alone exports every camera")
        << QList<int>{} << 1 << QList<int>{} << QList<int>{0, 1, 2};
}

void TestWindowWebApi::selectionChoosesCameras()
{
    QFETCH(QList<int>, cameraRows);
    QFETCH(int, propertyOf);
    QFETCH(QList<int>, selected);
    QFETCH(QList<int>, exported);
    REQUIRE_PRIVATE_NETWORK();

    Window window;
    QVERIFY(fillFleet(window, {"--log", "--cameras", "3"}, 3));
    const QList<Camera> all = window->allCameras();

    for (int row : cameraRows)
        window.selectRow(all.at(row));
    if (propertyOf >= 0)
        window.selectRow(all.at(propertyOf)->versionRow());

    QList<Camera> expected;
    for (int row : selected)
        expected.append(all.at(row));
    QCOMPARE(window->selectedCameras(), expected);

    QTemporaryDir target;
    QVERIFY(target.isValid());
    // The answer for the directory dialog. It is set before the click because the dialog opens and
    // closes within it.
    closer.fileName = target.path();
    window.click("pbExportResults");
    QCOMPARE(closer.fileDialogs, 1);

    QStringList expectedNames;
    for (int row : exported)
        expectedNames.append(all.at(row)->serial());
    expectedNames.sort();
    // Group 1 is the serial. The rest must be a time stamp down to milliseconds followed by .zip.
    const QRegularExpression name(
        "^Camera_(.+)_\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d\\.\\d{3}\\.zip$");
    auto exportedSerials = [&] {
        QStringList found;
        for (const QString &file : QDir(target.path()).entryList(QDir::Files)) {
            const QRegularExpressionMatch match = name.match(file);
            // A file with any other name goes into the list under its full name, so a leftover or
            // partial file breaks the comparison instead of being overlooked.
            found.append(match.hasMatch() ? match.captured(1) : file);
        }
        found.sort();
        return found;
    };
    QTRY_COMPARE(exportedSerials(), expectedNames);
    // Complete archives, and nothing more arrives.
    for (const QString &serial : expectedNames)
        QTRY_COMPARE(sim.countLogLines(window.bySerial(serial)->addressText(), "GET",
                                       "/export/results", "200"),
                     1);
    QTest::qWait(200);
    QCOMPARE(exportedSerials(), expectedNames);
    for (const QString &file : QDir(target.path()).entryList(QDir::Files)) {
        QFile archive(target.filePath(file));
        QVERIFY(archive.open(QIODevice::ReadOnly));
        // Zip archives begin with the bytes PK.
        QCOMPARE(archive.read(2), QByteArray("PK"));
    }
    // The confirmation of the credentials, then what the export did.
    QTRY_COMPARE(closer.boxes.size(), 2);
    QCOMPARE(closer.boxes.at(1).icon, QMessageBox::Information);
    // A single file is written as "1 file" and any other number as "%1 files", matching how the
    // window words its outcome.
    QCOMPARE(closer.boxes.at(1).text,
             QStringLiteral("Export Results is done: %1 written to %2.")
                 .arg(exported.size() == 1 ? QStringLiteral("1 file")
                                           : QStringLiteral("%1 files").arg(exported.size()),
                      QDir::toNativeSeparators(target.path())));
}

void TestWindowWebApi::cancelledExportDoesNothing()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(fillFleet(window, {"--log", "--cameras", "1"}, 1));

    // A spy on the signal that starts an export, so the test sees that the window itself held back
    // and not just that no request arrived.
    QSignalSpy exports(&*window, &CameraClient::startExport);
    window.click("pbExportResults");
    QCOMPARE(closer.fileDialogs, 1);
    QTest::qWait(300);
    QCOMPARE(exports.count(), 0);
    QCOMPARE(sim.countLogLines("127.0.0.2", "GET", "/export/results"), 0);
    // The one box is the confirmation of the credentials. Leaving the dialog is not reported.
    QCOMPARE(closer.boxes.size(), 1);
}

void TestWindowWebApi::hostileSerialExportsInsideDirectory()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(scanFleet(window, {"--log", "--cameras", "1", "--serial", "0:../../x"}, 1));
    // The path characters must reach the window unchanged, or the file name check below would test
    // an ordinary serial.
    QCOMPARE(window->allCameras().first()->serial(), QStringLiteral("../../x"));
    window.setCredentials("admin", "admin");
    QVERIFY(window.waitFilled());

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The target lies two levels below root, so a file that climbed out through ".." would show up
    // in the listings of root or of a.
    QVERIFY(QDir(root.path()).mkpath("a/b"));
    const QString target = root.filePath("a/b");
    closer.fileName = target;
    window.click("pbExportResults");
    // Counts files in the target only. The two listings further down make sure that nothing was
    // written beside it.
    QTRY_COMPARE(QDir(target).entryList(QDir::Files).size(), 1);
    QTRY_COMPARE(sim.countLogLines("127.0.0.2", "GET", "/export/results", "200"), 1);
    // The export is done, and its file complete, when its outcome is shown.
    QTRY_COMPARE(closer.boxes.size(), 2);

    const QString file = QDir(target).entryList(QDir::Files).first();
    QVERIFY2(file.startsWith("Camera_") && file.endsWith(".zip") && !file.contains(".."),
             qPrintable(file));
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({"a"}));
    QCOMPARE(QDir(root.filePath("a")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({"b"}));
    QFile archive(QDir(target).filePath(file));
    QVERIFY(archive.open(QIODevice::ReadOnly));
    QCOMPARE(archive.read(2), QByteArray("PK"));
    QTRY_COMPARE(closer.boxes.size(), 2);
    QVERIFY2(closer.boxes.at(1).text.startsWith("Export Results is done: 1 file written to"),
             qPrintable(closer.boxes.at(1).text));
}

void TestWindowWebApi::filterAtEveryKeystroke_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("remaining"); // serials left visible after the last key

    QTest::newRow("upper-case name of one camera") << "CAM1" << QStringList{"SN100001"};
    QTest::newRow("lower-case serial") << "sn100002" << QStringList{"SN100002"};
    QTest::newRow("property of every camera")
        << "Relay-Pulse" << QStringList{"SN100000", "SN100001", "SN100002"};
    // The cameras stay listed while "lane" is typed, since their ROI rows hold "lane1", and the
    // last key removes all three.
    QTest::newRow("nothing matches") << "lane9" << QStringList{};
}

void TestWindowWebApi::filterAtEveryKeystroke()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, remaining);
    REQUIRE_PRIVATE_NETWORK();

    Window window;
    QVERIFY(fillFleet(window, {"--log", "--cameras", "3"}, 3));
    // Lets late replies finish, so that rows do not change between computing the expected list and
    // reading the view.
    QTest::qWait(100);
    auto *filter = window.child<QLineEdit>("lePropertyFilter");
    // Cameras the user opened and picked stay so while a keystroke keeps them shown.
    window.tree->expandAll();
    // With all rows selected and expanded at the start, any row that loses either state while it
    // is shown can be found in the loop.
    for (const Camera &cam : window->allCameras())
        window.selectRow(cam);

    // Each key makes the text longer and so can only narrow the match. No camera disappears and
    // comes back, which would lose its expansion and selection.
    for (int typedKeys = 1; typedKeys <= typed.size(); ++typedKeys) {
        QTest::keyClick(filter, typed.at(typedKeys - 1).toLatin1());
        const QString text = typed.left(typedKeys);
        QCOMPARE(filter->text(), text);
        // A camera stays while any row of its own matches, in either column.
        QStringList expected;
        // The expected list is computed from the camera model without the proxy. Comparing it as
        // it stands also requires the view to keep the model's order.
        for (const Camera &cam : window->allCameras()) {
            if (subtreeShows(window.model, window.model->indexOf(cam.data()), text))
                expected.append(cam->serial());
        }
        const QStringList shown = window.shownSerials();
        QVERIFY2(shown == expected, qPrintable(text + ": " + shown.join(',')));
        for (int row = 0; row < window.proxy->rowCount(); ++row) {
            const QModelIndex index = window.proxy->index(row, 0);
            QVERIFY2(window.tree->isExpanded(index), qPrintable(text));
            // The empty index is the parent of the camera rows, which sit at the top level.
            QVERIFY2(window.tree->selectionModel()->isRowSelected(row, {}), qPrintable(text));
        }
    }
    QStringList shown = window.shownSerials();
    shown.sort();
    QCOMPARE(shown, remaining);

    filter->clear();
    QCOMPARE(window.proxy->rowCount(), 3);
    // Clearing the filter has to bring back each direct row of a camera and not only the camera
    // itself.
    for (const Camera &cam : window->allCameras())
        QCOMPARE(window.proxy->rowCount(window.viewIndex(cam)), cam->childCount());
}

void TestWindowWebApi::refreshKeepsExpansionAndSelectionUnderFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("versionShown");

    // The Version rows come from discovery and are never rebuilt; the ROI rows
    // are, and "lane1" is only found deep inside them.
    QTest::newRow("filter matching a discovery row too") << "lane1|uname" << true;
    QTest::newRow("filter matching only inside a category") << "lane1" << false;
}

void TestWindowWebApi::refreshKeepsExpansionAndSelectionUnderFilter()
{
    QFETCH(QString, filter);
    QFETCH(bool, versionShown);
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(fillFleet(window, {"--log", "--cameras", "3"}, 3));
    QTest::qWait(100);
    QVERIFY(window.showExposed());

    QTest::keyClicks(window.child<QLineEdit>("lePropertyFilter"), filter);
    const QList<Camera> all = window->allCameras();
    // "lane1|uname" keeps the Version row and the ROI row of each camera, "lane1" the ROI row
    // alone.
    const int shownRows = versionShown ? 2 : 1;
    QCOMPARE(window.proxy->rowCount(), 3);
    for (const Camera &cam : all)
        QCOMPARE(window.proxy->rowCount(window.viewIndex(cam)), shownRows);
    // Done after filtering, so that the rows the filter has left are the ones that start out
    // expanded.
    window.tree->expandAll();

    // A camera row and the ROI row of another camera.
    window.selectRow(all.at(0));
    window.selectRow(all.at(2)->roiRow());
    QItemSelectionModel *selection = window.tree->selectionModel();
    // Two rows are selected but only one is a camera, so selectedCameras() below gives just the
    // first camera.
    QCOMPARE(selection->selectedRows().size(), 2);
    const QList<Camera> selectedBefore = window->selectedCameras();
    QCOMPARE(selectedBefore, QList<Camera>{all.at(0)});

    // All eleven categories of the three cameras are rebuilt while the filter stays set.
    QVERIFY(window.waitInsertions(33, [&] { window.click("pbRefresh"); }));

    QCOMPARE(window.proxy->rowCount(), 3);
    for (const Camera &cam : all) {
        QCOMPARE(window.proxy->rowCount(window.viewIndex(cam)), shownRows);
        // A rebuild that empties a category before refilling it lets the proxy
        // drop the rows whose only match lies inside it, and they come back collapsed.
        QVERIFY2(window.tree->isExpanded(window.viewIndex(cam)),
                 qPrintable(cam->serial() + " collapsed by the refresh"));
        if (versionShown)
            QVERIFY2(window.tree->isExpanded(window.viewIndex(cam->versionRow())),
                     qPrintable(cam->serial()));
        QVERIFY2(window.tree->isExpanded(window.viewIndex(cam->roiRow())),
                 qPrintable(cam->serial() + " ROI row collapsed by the refresh"));
    }
    // The view index is looked up again after the refresh, because rows may have been removed and
    // inserted since the selection was made.
    QVERIFY(selection->isRowSelected(window.viewIndex(all.at(0)).row(), QModelIndex()));
    const QModelIndex roi = window.viewIndex(all.at(2)->roiRow());
    QVERIFY(selection->isRowSelected(roi.row(), roi.parent()));
    QCOMPARE(window->selectedCameras(), selectedBefore);
    // A refresh that succeeds shows no box, so the confirmation remains the only one.
    QCOMPARE(closer.boxes.size(), 1);
}

void TestWindowWebApi::visitCamera_data()
{
    // With simArgs the camera is found by a Scan; otherwise its discovery answer is
    // handed to the window's model directly, for addresses no scan here can reach.
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<bool>("ipv6Scan");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("url");

    QTest::newRow("IPv4 camera found by a scan")
        << QStringList{"--cameras", "1"} << false << "127.0.0.2"
        << "http://127.0.0.2/";
    QTest::newRow("IPv6 camera found by a scan")
        << QStringList{"--cameras", "0", "--ipv6-address", "::1"} << true << "::1"
        << "http://[::1]/";
    QTest::newRow("IPv6 loopback") << QStringList{} << false << "::1"
                                   << "http://[::1]/";
    // An IPv4-mapped address is opened in its plain IPv4 form, without brackets.
    QTest::newRow("IPv4-mapped IPv6") << QStringList{} << false << "::ffff:127.0.0.5"
                                      << "http://127.0.0.5/";
    // Inside a URL the percent sign before a zone is itself written %25, so the zone lo appears as
    // %25lo.
    QTest::newRow("link-local with a named zone") << QStringList{} << false << "fe80::1%lo"
                                                  << "http://[fe80::1%25lo]/";
    // Zones are interface numbers on Windows; "%12" must not read as an escaped byte.
    QTest::newRow("link-local with a numeric zone") << QStringList{} << false << "fe80::1%12"
                                                    << "http://[fe80::1%2512]/";
}

void TestWindowWebApi::visitCamera()
{
    QFETCH(QStringList, simArgs);
    QFETCH(bool, ipv6Scan);
    QFETCH(QString, address);
    QFETCH(QString, url);

    Window window;
    if (!simArgs.isEmpty()) {
        // Required only for the rows that scan. The rows that hand an answer to the model need no
        // simulator.
        REQUIRE_PRIVATE_NETWORK();
        if (ipv6Scan && !ipv6MulticastOnLoopback())
            QSKIP("this kernel does not deliver IPv6 multicast on loopback");
        QVERIFY(sim.start(simArgs));
        // Has to be pressed before Scan, so that the scan covers the IPv6 camera.
        if (ipv6Scan)
            window.click("pbIPv6Default");
        QVERIFY(window.scanFor(1));
    } else {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        window.model->addCamera(QHostAddress(address), {{"S/N", "SN-VISIT"}}, local);
    }
    const Camera cam = window->allCameras().first();
    QVERIFY(cam->address().isEqual(QHostAddress(address), QHostAddress::TolerantConversion));
    QVERIFY(window.showExposed());

    UrlCatcher catcher;
    // The handler applies to the whole process and points to a local object. It has to be removed
    // before the test can return.
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    auto doubleClick = [&](const QModelIndex &index) {
        // Brings the row into the viewport, where the mouse events go, and opens collapsed
        // parents. The child of the Version row needs that, since only the camera itself is
        // expanded below.
        window.tree->scrollTo(index);
        const QPoint at = window.tree->visualRect(index).center();
        // The view accepts a double click only on the index that was pressed last, so a plain
        // click on the same spot goes first.
        QTest::mouseClick(window.tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(window.tree->viewport(), Qt::LeftButton, {}, at);
    };

    window.tree->expand(window.viewIndex(cam));
    // An address that maps to IPv4 is shown in the IPv4 row, so the row that has text is the one
    // to click.
    const bool mappedToIpv4 = !cam->ipv4Row()->data(1).toString().isEmpty();
    doubleClick(window.viewIndex(cam->versionRow()->child(0)));
    doubleClick(window.viewIndex(mappedToIpv4 ? cam->ipv4Row() : cam->ipv6Row(), 1));
    QTest::qWait(50); // a URL they opened would be here by now
    // Copied before the camera row is clicked, so that a URL opened by a property row is not
    // mistaken for the right one.
    const QList<QUrl> fromPropertyRows = catcher.urls;

    doubleClick(window.viewIndex(cam, 1));
    const bool opened = QTest::qWaitFor([&] { return !catcher.urls.isEmpty(); }, 2000);
    // Removed before the first check that may leave the test. The result of the wait is kept in
    // opened and checked afterwards for the same reason.
    QDesktopServices::unsetUrlHandler("http");
    QVERIFY(opened);

    QCOMPARE(fromPropertyRows, QList<QUrl>());
    QCOMPARE(catcher.urls.size(), 1);
    QVERIFY2(catcher.urls.first().isValid(), qPrintable(catcher.urls.first().errorString()));
    QCOMPARE(catcher.urls.first().toString(), url);
    QCOMPARE(closer.boxes.size(), 0);
}

void TestWindowWebApi::clearThenScanNumbersFromOne()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(fillFleet(window, {"--log", "--cameras", "3"}, 3));
    // Holding the old cameras keeps them alive, so a new camera cannot be created at the address
    // of an old one and be taken for it in the comparison below.
    const QList<Camera> before = window->allCameras();

    window.click("pbClear");
    QCOMPARE(window->allCameras().size(), 0);
    QCOMPARE(window.proxy->rowCount(), 0);

    QVERIFY(window.scanFor(3));
    QStringList names;
    for (int row = 0; row < window.proxy->rowCount(); ++row)
        names.append(window.proxy->index(row, 0).data().toString());
    QCOMPARE(names, QStringList({"Camera #1", "Camera #2", "Camera #3"}));
    // New records, read again through the credentials that are still set.
    for (const Camera &cam : window->allCameras())
        QVERIFY(!before.contains(cam));
    QVERIFY(window.waitFilled());
    // The new cameras are read without a press of the button, so no second confirmation appears.
    QCOMPARE(closer.boxes.size(), 1);
}

// Resident memory of this process in bytes (Linux), 0 where unknown.
static qint64 residentBytes()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm counts resident pages, taken here as 4096 bytes each: 5000 pages
    // give 20,480,000 bytes. value(1) is empty if the field is missing, which gives 0.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * 4096;
}

// 100,000 answers with distinct serials from one address, as a hostile host on
// the network may send them, followed by one real camera.
void TestWindowWebApi::discoveryFloodMakesAFewRows()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    window.click("pbScan"); // joins the answer group
    QTest::qWait(200);
    // Measured after the window is up and scanning, so its own start-up does not count as growth.
    const qint64 before = residentBytes();

    QUdpSocket flooder;
    // Binding gives all the answers the same source address, which the limit for each address
    // works on.
    QVERIFY(flooder.bind(QHostAddress("127.0.0.9"), 0));
    flooder.setMulticastInterface(loopbackInterface());
    const QHostAddress group(QString::fromLatin1(answerGroupIPv4));
    constexpr int total = 100000;
    for (int sent = 0; sent < total; ++sent) {
        flooder.writeDatagram("S/N: FLOOD" + QByteArray::number(sent) + "\r\n", group, 4900);
        // Pauses after every 50th datagram, 2000 times in all, and runs the event loop so that the
        // window can read in between.
        if (sent % 50 == 49)
            QTest::qWait(1); // the window keeps up, little is dropped by the kernel
    }
    QUdpSocket camera;
    // A different source address, so the share used up by the flood does not apply to this camera.
    // Its row shows that the window still accepts others.
    QVERIFY(camera.bind(QHostAddress("127.0.0.10"), 0));
    camera.setMulticastInterface(loopbackInterface());
    camera.writeDatagram("S/N: REAL\r\n", group, 4900);
    QVERIFY(QTest::qWaitFor([&] { return !window.bySerial("REAL").isNull(); }, 30000));

    int flooded = 0;
    for (const Camera &cam : window->allCameras()) {
        if (cam->address() == QHostAddress("127.0.0.9"))
            ++flooded;
    }
    // The lower bound makes sure that the flood reached the window at all. Without it, a test in
    // which nothing arrived would pass.
    QVERIFY2(flooded >= 1 && flooded <= CameraModel::maxCamerasPerAddress,
             qPrintable(QString::number(flooded)));
    QCOMPARE(window->allCameras().size(), flooded + 1);
    // Skipped where the memory use could not be read. Otherwise growth must stay below 100 MiB,
    // although 100,000 answers were sent.
    if (before > 0) {
        const qint64 grown = residentBytes() - before;
        QVERIFY2(grown < 100 * 1024 * 1024, qPrintable(QString::number(grown)));
    }
    QCOMPARE(closer.boxes.size(), 0);
}

void TestWindowWebApi::fullListIsToldOnce()
{
    REQUIRE_PRIVATE_NETWORK();
    {
        QSettings store;
        // Written and synced before the Window is built, so the limit is in the store when the
        // window starts.
        store.setValue("cameraclient.discovery.maxcameras", "3");
        store.sync();
    }
    Window window;
    QVERIFY(sim.start({"--cameras", "5"}));
    // Pressed directly instead of through scanFor(), because the list stops at 3 of the 5 cameras
    // and the box is the event to wait for.
    window.click("pbScan");
    QVERIFY(QTest::qWaitFor([&] { return !closer.boxes.isEmpty(); }, 6000));
    // Further probe cycles bring the refused cameras' answers again.
    QTest::qWait(1500);
    QCOMPARE(window->allCameras().size(), 3);
    const ShownBox told =
        expectedBox(QMessageBox::Warning, "1 Error",
                    "The camera list holds 3 cameras, the most it takes (setting "
                    "\"cameraclient.discovery.maxcameras\"); further cameras are not added.");
    // Two cameras are refused, again in each further cycle, and still only one box may appear.
    QCOMPARE(closer.describeAll(), QStringList{told.describe()});
}

void TestWindowWebApi::closingWithRepliesInFlight()
{
    REQUIRE_PRIVATE_NETWORK();
    // Declared outside the block so that the cameras outlive the window and can be examined after
    // it has gone.
    QList<Camera> cameras;
    qint64 closingMs = 0;
    {
        Window window;
        // The three cameras differ on purpose: one answers at once, one late and one not at all,
        // so closing meets finished, pending and hanging requests together.
        QVERIFY(scanFleet(
            window, {"--log", "--cameras", "3", "--fault", "1:delay=300", "--fault", "2:hang"}, 3));
        cameras = window->allCameras();
        window.setCredentials("admin", "admin");
        QVERIFY(QTest::qWaitFor(
            [&] { return sim.countLogLines("127.0.0.2", "GET", "/digitalio", "200") >= 1; }, 5000));
        QElapsedTimer clock;
        clock.start();
        // Called directly so that the time can be measured. The destructor at the end of the block
        // then finds nothing left to do.
        window.destroy();
        closingMs = clock.elapsed();
    }
    // Replies of the slow camera and category rows handed over before the window
    // went must find nothing of it.
    QTest::qWait(1000);
    // Closing must not wait for the camera that hangs.
    QVERIFY2(closingMs < 3000, qPrintable(QString::number(closingMs)));
    // The items live on through the shared pointers, so the window has to detach itself from them.
    // An observer left behind would point to something already destroyed.
    for (const Camera &cam : cameras)
        QCOMPARE(cam->observer(), static_cast<ItemObserver *>(nullptr));
    // The confirmation waited for the camera that never answered.
    QCOMPARE(closer.boxes.size(), 0);
}

int main(int argc, char *argv[])
{
    // The moc include below is needed because this source file itself defines classes with
    // Q_OBJECT.
    return runWindowTest<TestWindowWebApi>(argc, argv);
}

#include "tst_windowwebapi.moc"
