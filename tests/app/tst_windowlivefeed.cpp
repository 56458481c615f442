/*
 * Tests the live picture dialog and the small preview of the main window against simulated
 * cameras. Window builds the client and scans the fleet; the tests then work the dialog, its
 * camera selector and its rate field. What was really requested is counted from the simulator's
 * log, and what is shown is read from the pixmaps of the labels. startFleet() has to run before
 * snapshots are counted, because it turns the log on and notes which window's cameras are meant.
 */
#include "app/CameraClient.h"
#include "dialogs/LiveFeed.h"
#include "model/CameraModel.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/common/DialogDriver.h"
#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

using Camera = QSharedPointer<CameraItem>;

// The main window over a simulated fleet that has been found and read.
struct Window
{
    // Needs the proxy as well as the source model: the tree shows proxy indexes, while the tests
    // name cameras by their model items. A missing model or dialog ends the program through
    // qFatal.
    Window() : client(std::make_unique<CameraClient>(nullptr))
    {
        tree = formChild<QTreeView>(*client, "tvCameras");
        proxy = qobject_cast<QSortFilterProxyModel *>(tree->model());
        model = proxy ? qobject_cast<CameraModel *>(proxy->sourceModel()) : nullptr;
        feed = client->findChild<LiveFeed *>();
        if (!model || !feed)
            qFatal("the window has no camera model or no live feed");
        tester = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    // The tester refers to the client's model, so it is released first.
    ~Window()
    {
        tester.reset();
        client.reset();
    }

    template <typename T> T *child(const char *name) { return formChild<T>(*client, name); }
    template <typename T> T *feedChild(const char *name) { return formChild<T>(*feed, name); }
    void click(const char *button) { child<QPushButton>(button)->click(); }

    // Finds at least count cameras within 6 s, sets the credentials and waits up to 10 s until the
    // system row of each camera has children. Returns false if either wait runs out.
    bool scanAndRead(int count)
    {
        click("pbScan");
        if (!QTest::qWaitFor([&] { return client->allCameras().size() >= count; }, 6000))
            return false;
        child<QLineEdit>("leWebUser")->setText("admin");
        child<QLineEdit>("leWebPassword")->setText("admin");
        click("pbSetWebCredentials");
        return QTest::qWaitFor(
            [&] {
                for (const Camera &cam : client->allCameras()) {
                    if (cam->systemRow()->childCount() == 0)
                        return false;
                }
                return true;
            },
            10000);
    }

    // Translates a model item into the index the tree uses. An index of the source model would not
    // be valid for the view.
    QModelIndex viewIndex(const QSharedPointer<Item> &item) const
    {
        return proxy->mapFromSource(model->indexOf(item.data(), 0));
    }

    // Emits the tree's signal directly, so the result does not depend on where the row is drawn or
    // whether it is scrolled into view.
    void preview(const QModelIndex &index) { emit tree->clicked(index); }

    // Identifies the picture shown, with 0 for none. The cache key changes when a new pixmap is
    // set, even if it looks the same, so an equal key means that nothing was drawn in between.
    qint64 feedPicture() const
    {
        const QPixmap picture = formChild<QLabel>(*feed, "lbFeed")->pixmap();
        return picture.isNull() ? 0 : picture.cacheKey();
    }
    bool previewShown() { return !formChild<QLabel>(*client, "lbPreview")->pixmap().isNull(); }

    std::unique_ptr<CameraClient> client;
    QTreeView *tree = nullptr;
    QSortFilterProxyModel *proxy = nullptr;
    CameraModel *model = nullptr;
    LiveFeed *feed = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

class TestWindowLiveFeed : public QObject
{
    Q_OBJECT

public:
    // The settings folder of runWindowTest; each test clears the store instead.
    explicit TestWindowLiveFeed(const QString &) {}

private slots:
    void init();
    void cleanup();

    void liveImageListsCamerasAndShowsTheFirst();
    void pressingAgainSelectsTheFirstAgain();
    void setRate();
    void imageOfAnotherCameraIsNotDrawn();
    void nonImageClearsThePicture();
    void everyWayOfClosingStopsTheRequests_data();
    void everyWayOfClosingStopsTheRequests();
    void previewFollowsTheClickedRow();
    void closingTheWindowClosesTheFeed();
    void refusedCameraShowsInTheStatusLines();

private:
    bool startFleet(Window &window, int count = 3);
    // Snapshot requests the simulator took for the camera at model position camera.
    int snapshots(int camera);
    // Waits until the number of snapshot requests to camera stays put for quietMs.
    int settledSnapshots(int camera, int quietMs = 300);

    // Borrowed from the running test, where the window lives on the stack. startFleet() sets it
    // and cleanup() clears it once that window is gone.
    Window *current = nullptr;

    SimulatorProcess sim;
    DialogDriver closer;
};

void TestWindowLiveFeed::init()
{
    QSettings store;
    store.clear();
    store.sync();
    closer.reset();
}

void TestWindowLiveFeed::cleanup()
{
    current = nullptr;
    sim.stop();
}

// The log is switched on here because snapshots() has no other source for its count.
bool TestWindowLiveFeed::startFleet(Window &window, int count)
{
    current = &window;
    if (!sim.start({"--log", "--cameras", QString::number(count)}))
        return false;
    return window.scanAndRead(count);
}

void TestWindowLiveFeed::refusedCameraShowsInTheStatusLines()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(startFleet(window, 2));
    // Every category read answered first: their failures are the window's to report.
    for (qsizetype lines = -1; lines != sim.logLines().size();) {
        lines = sim.logLines().size();
        QTest::qWait(500);
    }
    closer.reset(); // the confirmation of the credentials
    // Position 0 in the model and number 0 in the simulator's command mean the same camera.
    const Camera cam = window.client->allCameras().at(0);
    QCOMPARE(sim.command("fault 0 refuse"), QString("ok"));

    // The live feed at rate 0 and the preview on the same refused camera, with the
    // waits after failures shortened (100 ms ... 400 ms) to make 60 s of it short.
    window.feed->task().setRetryDelays(100, 400);
    // Rate 0 asks again without a pause, so a failure that opened a box would do so many times
    // over.
    window.feedChild<QLineEdit>("leRate")->setText("0");
    window.feedChild<QPushButton>("pbRate")->click();
    window.click("pbLiveFeed");
    window.preview(window.viewIndex(cam));
    auto *status = window.feedChild<QLabel>("lbStatus");
    auto *previewStatus = window.child<QLabel>("lbPreviewStatus");
    const QString prefix =
        QStringLiteral("Camera %0 at %1: ").arg(cam->serial(), cam->addressText());
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(prefix), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(previewStatus->text().startsWith(prefix), 5000);
    // The error text comes from outside the program, and plain text keeps the label from reading
    // parts of it as markup.
    QCOMPARE(status->textFormat(), Qt::PlainText);
    // With waits of at most 400 ms between tries, this leaves room for several failures in a row.
    // None of them may open a box; the status line alone reports them.
    QTest::qWait(1500);
    QVERIFY2(closer.boxes.isEmpty(), qPrintable(closer.describeAll().join(" | ")));
    QVERIFY2(status->text().startsWith(prefix) && status->text().contains("refused"),
             qPrintable(status->text()));

    // Another camera can be chosen at once, and its pictures take the error away.
    window.feedChild<QComboBox>("cbCamera")->setCurrentIndex(1);
    QTRY_VERIFY_WITH_TIMEOUT(window.feedPicture() != 0, 5000);
    // The error belonged to the first camera, so it must go as soon as the second one delivers a
    // picture.
    QCOMPARE(status->text(), QString());
    QCOMPARE(closer.describeAll(), QStringList());
    window.feed->onClose();
}

int TestWindowLiveFeed::snapshots(int camera)
{
    const QString address = current->client->allCameras().at(camera)->addressText();
    int n = 0;
    for (const QString &line : sim.logLines()) {
        // A request counts if its third field is the camera's address, the fourth is GET and the
        // fifth is /live/snapshot. Lines with fewer than five fields are passed over before a
        // field is read.
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() >= 5 && parts.at(2) == address && parts.at(3) == "GET" &&
            parts.at(4) == "/live/snapshot")
            ++n;
    }
    return n;
}

// A request already under way can still be logged after the stop, so one count is not enough.
// Counts are taken quietMs apart until two agree: 7, 8, 8 returns 8. Use it only after the
// requests were stopped, since it goes on as long as the number grows.
int TestWindowLiveFeed::settledSnapshots(int camera, int quietMs)
{
    int last = snapshots(camera);
    for (;;) {
        QTest::qWait(quietMs);
        const int now = snapshots(camera);
        if (now == last)
            return now;
        last = now;
    }
}

void TestWindowLiveFeed::liveImageListsCamerasAndShowsTheFirst()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(startFleet(window));
    auto *cameras = window.feedChild<QComboBox>("cbCamera");
    QCOMPARE(cameras->placeholderText(), QString("No Cameras"));
    QVERIFY(!window.feed->isVisible());

    window.click("pbLiveFeed");
    QVERIFY(window.feed->isVisible());
    QCOMPARE(window.feed->windowTitle(), QString("Live"));
    // The selector must list the cameras in the order of the model, because the tests use its
    // index as the camera's position.
    QStringList expected;
    for (const Camera &cam : window.client->allCameras())
        expected.append(cam->serial() + " - " + cam->addressText());
    QStringList shown;
    for (int i = 0; i < cameras->count(); ++i)
        shown.append(cameras->itemText(i));
    QCOMPARE(shown, expected);
    QCOMPARE(cameras->currentIndex(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(window.feedPicture() != 0, 5000);
    // Opening asks for one picture at once; the next is due only after the 3 s period.
    QCOMPARE(snapshots(0), 1);
    QCOMPARE(window.feed->task().interval(), 3000);
    QVERIFY(window.feed->task().isActive());
    window.feed->onClose();
}

void TestWindowLiveFeed::pressingAgainSelectsTheFirstAgain()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(startFleet(window));
    window.click("pbLiveFeed");
    auto *cameras = window.feedChild<QComboBox>("cbCamera");
    cameras->setCurrentIndex(2);
    // Choosing a camera fetches its picture right away instead of waiting for the next period.
    QTRY_COMPARE_WITH_TIMEOUT(snapshots(2), 1, 3000);
    QCOMPARE(window.feed->task().currentCamera(), window.client->allCameras().at(2));

    window.click("pbLiveFeed");
    QCOMPARE(cameras->count(), 3);
    QCOMPARE(cameras->currentIndex(), 0);
    QCOMPARE(window.feed->task().currentCamera(), window.client->allCameras().at(0));
    // The first request came from opening the dialog, the second from pressing the button again,
    // which goes back to the first camera.
    QTRY_COMPARE_WITH_TIMEOUT(snapshots(0), 2, 3000);
    window.feed->onClose();
}

void TestWindowLiveFeed::setRate()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(startFleet(window, 1));
    window.click("pbLiveFeed");
    auto *rate = window.feedChild<QLineEdit>("leRate");
    QCOMPARE(rate->text(), QString("3"));
    QCOMPARE(rate->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

    rate->setText("10");
    window.feedChild<QPushButton>("pbRate")->click();
    // The field is in seconds and the task in milliseconds, so 10 becomes 10000.
    QCOMPARE(window.feed->task().interval(), 10000);
    QVERIFY(window.feed->task().isActive());

    rate->setText("");
    window.feedChild<QPushButton>("pbRate")->click();
    // An empty field is not read as 0, which would mean requests without a pause; the last rate
    // stays.
    QCOMPARE(window.feed->task().interval(), 10000);

    // The validator keeps the field within 0 to 90000 seconds.
    QTest::keyClicks(rate, "-5");
    // keyClicks() types one character at a time, as the validator only looks at typed input and
    // not at setText(). The minus sign is refused and the 5 accepted.
    QCOMPARE(rate->text(), QString("5"));
    rate->clear();
    QTest::keyClicks(rate, "900001");
    // The first five characters make 90000, the upper limit; the final 1 would exceed it and is
    // refused.
    QCOMPARE(rate->text(), QString("90000"));
    window.feed->onClose();
}

void TestWindowLiveFeed::imageOfAnotherCameraIsNotDrawn()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(startFleet(window, 2));
    window.click("pbLiveFeed");
    QTRY_VERIFY_WITH_TIMEOUT(window.feedPicture() != 0, 5000);
    // Restarts the 3 s period: no picture of its own in the next moments.
    window.feed->onSetRate();
    // The key is noted after the restart of the period, so a change found later could only come
    // from the other camera's picture.
    const qint64 shown = window.feedPicture();

    // The preview asks for the second camera; its picture reaches every task.
    window.preview(window.viewIndex(window.client->allCameras().at(1)));
    QTRY_VERIFY_WITH_TIMEOUT(window.previewShown(), 5000);
    QCOMPARE(snapshots(1), 1);
    // The same key shows that the dialog did not draw at all, which comparing the image content
    // would not prove.
    QCOMPARE(window.feedPicture(), shown);
    window.feed->onClose();
}

void TestWindowLiveFeed::nonImageClearsThePicture()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(startFleet(window, 1));
    window.click("pbLiveFeed");
    QTRY_VERIFY_WITH_TIMEOUT(window.feedPicture() != 0, 5000);
    // Both calls must clear the label, the first with bytes that are no image and the second with
    // an empty array. An old picture left standing would look like a live one.
    window.feed->drawImage(QSharedPointer<QByteArray>::create("<html>not a picture</html>"));
    QCOMPARE(window.feedPicture(), qint64(0));
    window.feed->drawImage(QSharedPointer<QByteArray>::create());
    QCOMPARE(window.feedPicture(), qint64(0));
    window.feed->onClose();
}

void TestWindowLiveFeed::everyWayOfClosingStopsTheRequests_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Close button") << "button";
    QTest::newRow("Escape key") << "escape";
    QTest::newRow("title bar") << "title bar";
}

// Runs once for each row of the table above. Rate 0 keeps requests coming without a pause, so one
// that goes on after closing shows up quickly.
void TestWindowLiveFeed::everyWayOfClosingStopsTheRequests()
{
    REQUIRE_PRIVATE_NETWORK();
    QFETCH(QString, how);
    Window window;
    QVERIFY(startFleet(window, 1));
    window.click("pbLiveFeed");
    auto *rate = window.feedChild<QLineEdit>("leRate");
    rate->setText("0");
    window.feedChild<QPushButton>("pbRate")->click();
    QTRY_VERIFY_WITH_TIMEOUT(snapshots(0) >= 5, 5000);

    if (how == "button")
        window.feedChild<QPushButton>("pbClose")->click();
    else if (how == "escape")
        QTest::keyClick(window.feed, Qt::Key_Escape);
    else
        window.feed->close(); // what the title bar's close button asks for
    QVERIFY(!window.feed->isVisible());
    QVERIFY(!window.feed->task().isActive());
    // Lets the last request under way reach the log, then checks after a further 300 ms that the
    // number has not moved.
    const int stopped = settledSnapshots(0);
    QTest::qWait(300);
    QCOMPARE(snapshots(0), stopped);

    // Opening it again goes on at the rate chosen last.
    window.click("pbLiveFeed");
    QVERIFY(window.feed->isVisible());
    // Closing stops the task but keeps its interval, so the dialog reopens with 0 and not with the
    // 3 s it first started with.
    QCOMPARE(window.feed->task().interval(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(snapshots(0) >= stopped + 5, 5000);
    window.feed->onClose();
}

void TestWindowLiveFeed::previewFollowsTheClickedRow()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(startFleet(window, 2));
    const Camera second = window.client->allCameras().at(1);
    QVERIFY(!window.previewShown());

    // A camera row: one request at once, then every 3 s.
    window.preview(window.viewIndex(second));
    QTRY_VERIFY_WITH_TIMEOUT(window.previewShown(), 3000);
    QCOMPARE(snapshots(1), 1);
    // The second request is due after 3 s; 4.5 s leaves some slack for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(snapshots(1), 2, 4500);

    // A property row stops it.
    window.preview(window.viewIndex(second->systemRow()));
    const int stopped = settledSnapshots(1);
    // Longer than the 3 s period, so a timer still running would have sent at least one more
    // request.
    QTest::qWait(3300);
    QCOMPARE(snapshots(1), stopped);
    QCOMPARE(snapshots(0), 0);

    // A camera row starts it again, with a fetch at once.
    window.preview(window.viewIndex(window.client->allCameras().at(0)));
    // The limit of 1 s is shorter than the period, so only a fetch at the click itself can pass.
    QTRY_COMPARE_WITH_TIMEOUT(snapshots(0), 1, 1000);
    QCOMPARE(snapshots(1), stopped);
}

// Closes the main window instead of the dialog: the dialog must disappear with it and its task
// stop, or requests would go on unseen.
void TestWindowLiveFeed::closingTheWindowClosesTheFeed()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QVERIFY(startFleet(window, 1));
    window.click("pbLiveFeed");
    QVERIFY(window.feed->isVisible());
    window.client->close();
    QVERIFY(!window.feed->isVisible());
    QVERIFY(!window.feed->task().isActive());
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestWindowLiveFeed>(argc, argv);
}

#include "tst_windowlivefeed.moc"
