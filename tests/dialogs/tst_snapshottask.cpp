#include "dialogs/SnapshotTask.h"
#include "tests/api/ApiHarness.h"
#include "tests/common/TestNetwork.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

using Camera = QSharedPointer<CameraItem>;

// Counts, per camera, the snapshot requests the tasks send and the answers the
// client gives, and the most that were out at once. Made before any task, so
// that an answer is counted before a task reacts to it with its next request.
class FlightRecorder : public QObject
{
public:
    explicit FlightRecorder(CameraAPI *api)
    {
        connect(api, &CameraAPI::liveImage, this,
                [this](const Camera &cam, const QSharedPointer<QByteArray> &) { answer(cam); });
        connect(api, &CameraAPI::snapshotFailed, this, [this](const Camera &cam, const QString &) {
            ++failures[cam.data()];
            answer(cam);
        });
    }

    void watch(SnapshotTask &task)
    {
        connect(&task, &SnapshotTask::fetchingImage, this, [this](const Camera &cam) {
            const int out = ++sent[cam.data()] - answered.value(cam.data());
            mostInFlight = std::max(mostInFlight, out);
        });
    }

    int sentTo(const Camera &cam) const { return sent.value(cam.data()); }
    int answersOf(const Camera &cam) const { return answered.value(cam.data()); }
    int failuresOf(const Camera &cam) const { return failures.value(cam.data()); }

    int mostInFlight = 0;

private:
    void answer(const Camera &cam) { ++answered[cam.data()]; }

    QHash<const CameraItem *, int> sent;
    QHash<const CameraItem *, int> answered;
    QHash<const CameraItem *, int> failures;
};

} // namespace

class TestSnapshotTask : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void firstImageAfterOneRequest();
    void imagesOfOtherCamerasAreNotPassedOn();
    void rateZeroKeepsOneRequestInFlight_data();
    void rateZeroKeepsOneRequestInFlight();
    void twoTasksOnOneCameraTakeTurns();
    void failedRequestsArePaced();
    void retryDelaysDoubleUpToTheLongest_data();
    void retryDelaysDoubleUpToTheLongest();
    void requestWithoutCredentialsFailsAtOnce();
    void newCameraWaitsForTheAnswerInFlight();
    void stopAndStartKeepTheInterval();

private:
    std::unique_ptr<ApiHarness> h;
};

void TestSnapshotTask::init()
{
    h.reset();
    h = std::make_unique<ApiHarness>();
}

void TestSnapshotTask::firstImageAfterOneRequest()
{
    REQUIRE_PRIVATE_NETWORK();
    const Camera cam = h->startWithCamera();
    QVERIFY(cam);
    SnapshotTask task(h->api);
    QSignalSpy images(&task, &SnapshotTask::gotImage);
    QCOMPARE(task.interval(), 3000);
    QVERIFY(!task.isActive());

    task.setCamera(cam);
    task.start();
    task.fetchImage();
    QVERIFY(images.wait(5000));
    const auto image = images.at(0).at(0).value<QSharedPointer<QByteArray>>();
    QVERIFY(image && !image->isEmpty());
    QCOMPARE(h->countRequests(cam->address(), "GET", "/live/snapshot"), 1);
    QVERIFY(!task.requestInFlight());
}

void TestSnapshotTask::imagesOfOtherCamerasAreNotPassedOn()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(h->startSim({"--cameras", "2"}));
    const Camera first = h->addCamera(0);
    const Camera second = h->addCamera(1);
    h->setCredentials("admin", "admin");
    SnapshotTask task(h->api);
    QSignalSpy images(&task, &SnapshotTask::gotImage);
    task.setCamera(first);

    h->inWorker([this, second] { h->api->fetchLiveSnapshot(second); });
    QTRY_COMPARE_WITH_TIMEOUT(h->images.size(), 1, 5000);
    QTest::qWait(50);
    QCOMPARE(images.count(), 0);

    h->inWorker([this, first] { h->api->fetchLiveSnapshot(first); });
    QVERIFY(images.wait(5000));
    QCOMPARE(images.count(), 1);
}

void TestSnapshotTask::rateZeroKeepsOneRequestInFlight_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");

    // 1.5 s of feed: a quick camera is asked at most every 100 ms, a slow one
    // paces the task by its answers.
    QTest::newRow("quick camera") << QStringList{} << 5 << 17;
    QTest::newRow("answers 100 ms late") << QStringList{"--fault", "0:delay=100"} << 5 << 16;
}

void TestSnapshotTask::rateZeroKeepsOneRequestInFlight()
{
    REQUIRE_PRIVATE_NETWORK();
    QFETCH(QStringList, faults);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    const Camera cam = h->startWithCamera(QStringList{"--cameras", "1"} + faults);
    QVERIFY(cam);
    FlightRecorder flights(h->api);
    SnapshotTask task(h->api);
    flights.watch(task);
    QSignalSpy images(&task, &SnapshotTask::gotImage);

    task.setCamera(cam);
    task.setInterval(0);
    task.start();
    task.fetchImage();
    QTest::qWait(1500);
    task.stop();
    QVERIFY(task.isActive() == false);
    QTRY_VERIFY_WITH_TIMEOUT(!task.requestInFlight(), 3000);

    QCOMPARE(flights.mostInFlight, 1);
    const int sent = flights.sentTo(cam);
    QVERIFY2(sent >= minimum && sent <= maximum, qPrintable(QString::number(sent)));
    QCOMPARE(flights.answersOf(cam), sent);
    QCOMPARE(images.count(), sent);
    QCOMPARE(h->countRequests(cam->address(), "GET", "/live/snapshot"), sent);
    // Stopped: nothing more goes out.
    QTest::qWait(200);
    QCOMPARE(flights.sentTo(cam), sent);
}

void TestSnapshotTask::twoTasksOnOneCameraTakeTurns()
{
    REQUIRE_PRIVATE_NETWORK();
    const Camera cam = h->startWithCamera({"--cameras", "1", "--fault", "0:delay=50"});
    QVERIFY(cam);
    FlightRecorder flights(h->api);
    SnapshotTask preview(h->api);
    SnapshotTask feed(h->api);
    flights.watch(preview);
    flights.watch(feed);
    QSignalSpy previewImages(&preview, &SnapshotTask::gotImage);
    QSignalSpy feedImages(&feed, &SnapshotTask::gotImage);

    for (SnapshotTask *task : {&preview, &feed}) {
        task->setCamera(cam);
        task->setInterval(0);
        task->start();
        task->fetchImage();
    }
    QTest::qWait(1000);
    preview.stop();
    feed.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!preview.requestInFlight() && !feed.requestInFlight(), 3000);

    // One request at a time reaches the camera, and every image is drawn by both.
    QCOMPARE(flights.mostInFlight, 1);
    const int sent = flights.sentTo(cam);
    QVERIFY2(sent >= 5 && sent <= 21, qPrintable(QString::number(sent)));
    QCOMPARE(previewImages.count(), sent);
    QCOMPARE(feedImages.count(), sent);
}

void TestSnapshotTask::failedRequestsArePaced()
{
    REQUIRE_PRIVATE_NETWORK();
    const Camera cam = h->startWithCamera({"--cameras", "1", "--fault", "0:refuse"});
    QVERIFY(cam);
    FlightRecorder flights(h->api);
    SnapshotTask task(h->api);
    flights.watch(task);
    // Waits of 100, 200, 400, 400 ... ms stand in for 1 s, 2 s, 4 s ... 30 s.
    task.setRetryDelays(100, 400);
    QSignalSpy images(&task, &SnapshotTask::gotImage);
    QSignalSpy status(&task, &SnapshotTask::statusChanged);

    task.setCamera(cam);
    task.setInterval(0);
    task.start();
    task.fetchImage();
    QTest::qWait(1500);
    QCOMPARE(flights.mostInFlight, 1);
    // At the set rate of 0 (100 ms apart) a refused camera would fail 15 times in
    // 1.5 s; waiting longer after each failure, about 6 times.
    const int failed = flights.failuresOf(cam);
    QVERIFY2(failed >= 3 && failed <= 9, qPrintable(QString::number(failed)));
    QCOMPARE(images.count(), 0);
    // The failures are the task's to show, each change once; no error goes to the
    // window, which would make a box of each.
    QCOMPARE(h->errors.size(), 0);
    QCOMPARE(status.count(), 1);
    const QString prefix =
        QStringLiteral("Camera %0 at %1: ").arg(cam->serial(), cam->addressText());
    QVERIFY2(task.status().startsWith(prefix), qPrintable(task.status()));
    QCOMPARE(status.at(0).at(0).toString(), task.status());

    // Answering again, the camera gets the feed back without a new start, and the
    // error is taken back.
    QCOMPARE(h->sim.command("clear 0"), QString("ok"));
    QVERIFY(images.wait(3000));
    QCOMPARE(status.count(), 2);
    QCOMPARE(task.status(), QString());
    task.stop();
}

void TestSnapshotTask::retryDelaysDoubleUpToTheLongest_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("delay");
    QTest::newRow("first") << 1 << 1000;
    QTest::newRow("second") << 2 << 2000;
    QTest::newRow("third") << 3 << 4000;
    QTest::newRow("fifth") << 5 << 16000;
    QTest::newRow("sixth, at the longest") << 6 << 30000;
    QTest::newRow("hundredth") << 100 << 30000;
}

void TestSnapshotTask::retryDelaysDoubleUpToTheLongest()
{
    QFETCH(int, failures);
    QFETCH(int, delay);
    QCOMPARE(SnapshotTask::retryDelayAfter(failures), delay);
}

void TestSnapshotTask::requestWithoutCredentialsFailsAtOnce()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(h->startSim({"--cameras", "1"}));
    const Camera cam = h->addCamera(0);
    FlightRecorder flights(h->api);
    SnapshotTask task(h->api);
    flights.watch(task);
    QSignalSpy images(&task, &SnapshotTask::gotImage);

    task.setCamera(cam);
    task.start();
    task.fetchImage();
    QTRY_COMPARE_WITH_TIMEOUT(flights.failuresOf(cam), 1, 2000);
    QVERIFY(!task.requestInFlight());
    QCOMPARE(h->sim.logLines().size(), 0);

    // Once credentials are set, the next tick brings a picture.
    h->setCredentials("admin", "admin");
    task.setInterval(100);
    QVERIFY(images.wait(5000));
    task.stop();
}

void TestSnapshotTask::newCameraWaitsForTheAnswerInFlight()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(h->startSim({"--cameras", "2", "--fault", "0:delay=400"}));
    const Camera slow = h->addCamera(0);
    const Camera other = h->addCamera(1);
    h->setCredentials("admin", "admin");
    FlightRecorder flights(h->api);
    SnapshotTask task(h->api);
    flights.watch(task);
    QSignalSpy images(&task, &SnapshotTask::gotImage);

    task.setCamera(slow);
    task.fetchImage();
    QTRY_COMPARE_WITH_TIMEOUT(flights.sentTo(slow), 1, 1000);
    task.setCamera(other);
    task.fetchImage();
    // The task's one request is still out: the other camera is asked once it ends.
    QCOMPARE(flights.sentTo(other), 0);
    QTRY_COMPARE_WITH_TIMEOUT(flights.answersOf(slow), 1, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(flights.sentTo(other), 1, 1000);
    // Only the picture of the camera chosen now is passed on.
    QTRY_COMPARE_WITH_TIMEOUT(images.count(), 1, 3000);
    QTest::qWait(100);
    QCOMPARE(images.count(), 1);
    QCOMPARE(flights.mostInFlight, 1);
}

void TestSnapshotTask::stopAndStartKeepTheInterval()
{
    SnapshotTask task(h->api);
    task.setInterval(10000);
    task.start();
    QVERIFY(task.isActive());
    task.stop();
    QVERIFY(!task.isActive());
    task.start();
    QCOMPARE(task.interval(), 10000);
    QVERIFY(task.isActive());
    // Without a camera a fetch sends nothing.
    QSignalSpy fetching(&task, &SnapshotTask::fetchingImage);
    task.fetchImage();
    QCOMPARE(fetching.count(), 0);
}

QTEST_MAIN(TestSnapshotTask)
#include "tst_snapshottask.moc"
