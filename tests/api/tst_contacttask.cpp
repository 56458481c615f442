#include "api/ContactTask.h"
#include "tests/api/ApiHarness.h"
#include "tests/common/TestNetwork.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Brings the task's signals to the test thread.
class TaskRelay : public QObject
{
    Q_OBJECT

signals:
    // The relay lives on the test thread and the task in the worker, so these signals arrive
    // queued. A spy set directly on the task would append to its list from the worker thread. The
    // spies therefore fill only while the test runs its event loop, as qWait() and the QTRY macros
    // do.
    void cameraAvailable(QSharedPointer<CameraItem> camera);
    void cameraUnavailable(QSharedPointer<CameraItem> camera);
};

// Stands in for the window: the commands it wires to the client and the task.
class WindowCommands : public QObject
{
    Q_OBJECT

signals:
    void newCredentials(QString user, QString password);
    void refresh(QSharedPointer<CameraItem> cam);
    void startExport(QSharedPointer<CameraItem> cam, QString directory);
};

// The availability task in a worker thread over a camera model on the test thread,
// against the simulator.
class TaskHarness
{
public:
    TaskHarness(int intervalMs, std::chrono::nanoseconds validity, int timeoutMs)
        : tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest),
          task(new ContactTask(model.root(), QString(), QString(), intervalMs)),
          available(&relay, &TaskRelay::cameraAvailable),
          unavailable(&relay, &TaskRelay::cameraUnavailable)
    {
        // Set before moveToThread(), while the task still belongs to this thread and no worker is
        // running.
        task->setLoginValidity(validity);
        task->setTransferTimeout(timeoutMs);
        task->moveToThread(&worker);
        QObject::connect(&worker, &QThread::started, task, &ContactTask::init);
        // The task has no parent, since an object with one cannot change threads; the end of the
        // worker's run is what deletes it.
        QObject::connect(&worker, &QThread::finished, task, &QObject::deleteLater);
        QObject::connect(task, &ContactTask::cameraAvailable, &relay, &TaskRelay::cameraAvailable);
        QObject::connect(task, &ContactTask::cameraUnavailable, &relay,
                         &TaskRelay::cameraUnavailable);
    }
    // Waits for the thread before any member goes: destroying a running QThread is fatal, and the
    // task works on the model and signals to the relay.
    ~TaskHarness()
    {
        worker.quit();
        worker.wait();
    }

    // Index 1 gives the simulator's address 1 and serial "SIM1". The return value relies on the
    // model putting a new camera last.
    QSharedPointer<CameraItem> addCamera(int index)
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        model.addCamera(SimulatorProcess::address(index),
                        {{QStringLiteral("S/N"), QStringLiteral("SIM%1").arg(index)}}, local);
        return allCameras(model.root().data()).constLast();
    }

    // Runs in the task's thread, so the strings are captured by value. A call made right after
    // worker.start() is still handled after init(), because started() is emitted before the
    // thread's event loop begins.
    void setCredentials(const QString &user, const QString &password)
    {
        QMetaObject::invokeMethod(
            task, [this, user, password] { task->setCredentials(user, password); },
            Qt::QueuedConnection);
    }

    // Counts attempts, including logins the camera rejected.
    int logins(const QHostAddress &address)
    {
        return sim.countLogLines(address.toString(), QStringLiteral("POST"),
                                 QStringLiteral("/login"));
    }

    // Asks the model as a view would. A row without a background yields a default brush, which is
    // black, so the result is false.
    bool isRed(const QSharedPointer<CameraItem> &cam)
    {
        const QModelIndex index = model.index(cam->row(), 0);
        return model.data(index, Qt::BackgroundRole).value<QBrush>().color() == Qt::red;
    }

    // Declaration order matters: the tester and task are built from the model, and the spies from
    // the relay, so the sources must come first.
    SimulatorProcess sim;
    CameraModel model;
    QAbstractItemModelTester tester;
    QThread worker;
    ContactTask *task;
    TaskRelay relay;
    QSignalSpy available;
    QSignalSpy unavailable;
};

class TestContactTask : public QObject
{
    Q_OBJECT

private slots:
    void init() { REQUIRE_PRIVATE_NETWORK(); }
    void nothingBeforeCredentials();
    void validLoginCostsNoTraffic();
    void unansweredCamerasTurnRedAndBack();
    void rejectedLoginIsTriedEveryTick();
    void windowsLoginIsTheCheck();
};

void TestContactTask::nothingBeforeCredentials()
{
    TaskHarness h(100, 30min, 30000);
    QVERIFY(h.sim.start({"--log", "--cameras", "2"}));
    const auto a = h.addCamera(0);
    const auto b = h.addCamera(1);
    h.worker.start();
    // About five intervals of 100 ms, enough for ticks that would have sent something.
    QTest::qWait(500);
    QCOMPARE(h.sim.logLines(), QStringList());
    QVERIFY(!a->isUnavailable() && !b->isUnavailable());
    QVERIFY(h.available.isEmpty() && h.unavailable.isEmpty());

    // Only a user name: the private client still sends nothing.
    h.setCredentials("admin", "");
    QTest::qWait(400);
    QCOMPARE(h.sim.logLines(), QStringList());
}

void TestContactTask::validLoginCostsNoTraffic()
{
    TaskHarness h(100, 30min, 30000);
    QVERIFY(h.sim.start({"--log", "--cameras", "2"}));
    const auto a = h.addCamera(0);
    const auto b = h.addCamera(1);
    h.worker.start();
    h.setCredentials("admin", "admin");
    QTRY_VERIFY(h.logins(a->address()) == 1 && h.logins(b->address()) == 1);
    QTest::qWait(600); // several ticks
    QCOMPARE(h.logins(a->address()), 1);
    QCOMPARE(h.logins(b->address()), 1);
    // A second Set Credentials does not start an extra pass.
    h.setCredentials("admin", "admin");
    QTest::qWait(300);
    // One login per camera and no other request of any kind.
    QCOMPARE(h.sim.logLines().size(), 2);
    QVERIFY(!a->isUnavailable() && !b->isUnavailable());
    QVERIFY(h.unavailable.isEmpty());
}

// One camera goes down (connections refused), one accepts connections and never
// answers; the third keeps answering. Logins are trusted for 3 s only.
void TestContactTask::unansweredCamerasTurnRedAndBack()
{
    const int interval = 250;
    const int validityMs = 3000;
    const int timeoutMs = 2000;
    const int slackMs = 1500;
    TaskHarness h(interval, std::chrono::milliseconds(validityMs), timeoutMs);
    QVERIFY(h.sim.start({"--log", "--cameras", "3"}));
    QList<QSharedPointer<CameraItem>> cams{h.addCamera(0), h.addCamera(1), h.addCamera(2)};
    h.worker.start();
    h.setCredentials("admin", "admin");
    QTRY_VERIFY(h.logins(cams[1]->address()) == 1 && h.logins(cams[2]->address()) == 1);
    // A log line proves only that the request arrived. The expiry times below need the recorded
    // login time, which is the epoch until a login succeeds.
    QTRY_VERIFY(ApiHarness::lastLogin(cams[1]) != Clock::time_point{} &&
                ApiHarness::lastLogin(cams[2]) != Clock::time_point{});

    QCOMPARE(h.sim.command("down 1"), QStringLiteral("ok"));
    QCOMPARE(h.sim.command("fault 2 hang"), QStringLiteral("ok"));
    const auto expiry = [&](int i) {
        return ApiHarness::lastLogin(cams[i]) + std::chrono::milliseconds(validityMs);
    };
    const auto msSince = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
    };

    // Still trusted: both stay available until their logins expire.
    QTRY_VERIFY_WITH_TIMEOUT(cams[1]->isUnavailable(), validityMs + interval + slackMs);
    // A refused connection fails at once, so the camera should turn at the first tick after
    // expiry: 0 to 250 + 1500 = 1750 ms late.
    const qint64 downAfter = msSince(expiry(1));
    QVERIFY2(downAfter >= 0 && downAfter <= interval + slackMs,
             qPrintable(QString::number(downAfter)));
    QVERIFY(h.isRed(cams[1]));
    // Its login expired at about the same time, but the request is still waiting for an answer.
    QVERIFY(!cams[2]->isUnavailable());

    QTRY_VERIFY_WITH_TIMEOUT(cams[2]->isUnavailable(), timeoutMs + interval + 2 * slackMs);
    const qint64 hungAfter = msSince(expiry(2));
    // The hanging request must first run into its 2000 ms timeout, so the window is 1900 to 3750
    // ms after expiry.
    QVERIFY2(hungAfter >= timeoutMs - 100 && hungAfter <= timeoutMs + interval + slackMs,
             qPrintable(QString::number(hungAfter)));
    QVERIFY(h.isRed(cams[2]));
    // This login expires as well, but the camera answers the renewal and so is not marked.
    QVERIFY(!cams[0]->isUnavailable());
    QCOMPARE(h.unavailable.size(), 2);

    QCOMPARE(h.sim.command("up 1"), QStringLiteral("ok"));
    QCOMPARE(h.sim.command("clear 2"), QStringLiteral("ok"));
    // 2000 + 500 + 1500 = 4000 ms, room for a request still hanging to time out and for two more
    // ticks.
    QTRY_VERIFY_WITH_TIMEOUT(!cams[1]->isUnavailable() && !cams[2]->isUnavailable(),
                             timeoutMs + 2 * interval + slackMs);
    QVERIFY(!h.isRed(cams[1]) && !h.isRed(cams[2]));
    // Retried because the relayed signals are queued and may arrive after the items have changed.
    QTRY_COMPARE(h.available.size(), 2);
    QVERIFY(!cams[0]->isUnavailable());
}

void TestContactTask::rejectedLoginIsTriedEveryTick()
{
    TaskHarness h(200, 30min, 30000);
    QVERIFY(h.sim.start({"--log", "--cameras", "2", "--fault", "1:reject-login"}));
    const auto good = h.addCamera(0);
    const auto bad = h.addCamera(1);
    h.worker.start();
    h.setCredentials("admin", "admin");
    QTRY_VERIFY(bad->isUnavailable());
    // The 30-minute validity covers successful logins only, so the rejected camera is tried again
    // every 200 ms while the good one stays at a single login.
    QTRY_VERIFY(h.logins(bad->address()) >= 3);
    QCOMPARE(h.logins(good->address()), 1);
    QVERIFY(!good->isUnavailable());
    // Marked once, not once per tick.
    QCOMPARE(h.unavailable.size(), 1);
}

// The window's client fills the fleet while the task checks it, wired as the window
// wires them: the task waits for that client's logins instead of sending its own, so a
// camera sees one login, also one whose login is still under way at the task's first
// pass (answers 300 ms late), and a camera whose login fails still turns red.
void TestContactTask::windowsLoginIsTheCheck()
{
    TaskHarness h(200, 30min, 30000);
    QVERIFY(h.sim.start(
        {"--log", "--cameras", "3", "--fault", "1:delay=300", "--fault", "2:reject-login"}));
    const QList<QSharedPointer<CameraItem>> cams{h.addCamera(0), h.addCamera(1), h.addCamera(2)};
    WindowCommands window;
    auto *api = new CameraAPI;
    api->moveToThread(&h.worker);
    WebApiWiring::connectThread(&h.worker, api, nullptr);
    WebApiWiring::connectCommands(&window, api, h.task);
    WebApiWiring::connectModel(&h.model, api);
    WebApiWiring::connectAvailability(api, h.task);
    h.worker.start();

    // Set Credentials: the credentials, then a refresh of every camera, in one turn.
    emit window.newCredentials("admin", "admin");
    for (const auto &cam : cams)
        emit window.refresh(cam);
    QTRY_VERIFY_WITH_TIMEOUT(categoriesFilled(cams[0]) && categoriesFilled(cams[1]), 15000);
    QTRY_VERIFY(cams[2]->isUnavailable());
    QTRY_VERIFY(h.logins(cams[2]->address()) >= 3); // the window's, then one per check
    QTest::qWait(600);                              // several ticks
    QCOMPARE(h.logins(cams[0]->address()), 1);
    QCOMPARE(h.logins(cams[1]->address()), 1);
    QVERIFY(!cams[0]->isUnavailable() && !cams[1]->isUnavailable());
    QCOMPARE(h.unavailable.size(), 1);
}

QTEST_GUILESS_MAIN(TestContactTask)
#include "tst_contacttask.moc"
