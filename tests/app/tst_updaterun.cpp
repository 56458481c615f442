// The update commands, the update run and its progress dialog, driven through the window
// against the simulator's update service.

#include "app/CameraClient.h"
#include "dialogs/StatusDialog.h"
#include "model/CameraModel.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"
#include "update/UpdateRun.h"

#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QtTest>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// Stands in for an update task: the dialog only sees which object sent a step.
class FakeTask : public QObject
{
    Q_OBJECT
signals:
    void step();
    void failed();
};

struct DialogRun
{
    StatusDialog dialog;
    QList<FakeTask *> tasks;

    DialogRun(int cameras)
    {
        dialog.prepare("/tmp/update.bin", cameras);
        dialog.show();
        for (int i = 0; i < cameras; ++i) {
            auto *task = new FakeTask;
            tasks.append(task);
            const StatusDialog::Ticket ticket = dialog.track();
            QObject::connect(task, &FakeTask::step, &dialog,
                             [this, ticket] { dialog.stepCompleted(ticket); });
            QObject::connect(task, &FakeTask::failed, &dialog,
                             [this, ticket] { dialog.stepAborted(ticket); });
        }
    }
    ~DialogRun() { qDeleteAll(tasks); }

    int value() { return dialog.findChild<QProgressBar *>("pbStatus")->value(); }
    QString label() { return dialog.findChild<QLabel *>("lbUpload")->text(); }
};

struct Window
{
    CameraClient window;
    CameraModel *model = nullptr;

    Window()
    {
        auto *tree = formChild<QTreeView>(window, "tvCameras");
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(tree->model());
        model = qobject_cast<CameraModel *>(proxy->sourceModel());
        window.show();
    }

    // Adds the simulator's cameras 0 to count - 1, as discovery would.
    void addCameras(int count)
    {
        std::tm now{};
        for (int i = 0; i < count; ++i)
            model->addCamera(SimulatorProcess::address(i),
                             {{"S/N", QStringLiteral("SN%1").arg(100000 + i)}}, now);
        QTRY_COMPARE(int(window.allCameras().size()), count);
    }

    void setAdmin(const QString &user, const QString &password)
    {
        formChild<QLineEdit>(window, "leUser")->setText(user);
        formChild<QLineEdit>(window, "lePassword")->setText(password);
    }

    // Stores the simulator's administrator password for the runs, as Set Credentials does.
    void storeAdmin()
    {
        setAdmin("admin", "admin");
        formChild<QPushButton>(window, "pbSetAdminCredentials")->click();
    }

    StatusDialog *dialog() { return window.findChild<StatusDialog *>(); }

    // Gives the cameras at these places administrator credentials of their own.
    void setOwnAdmin(const QList<int> &cameras, const QString &password)
    {
        auto *tree = formChild<QTreeView>(window, "tvCameras");
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(tree->model());
        tree->selectionModel()->clearSelection();
        for (int camera : cameras)
            tree->selectionModel()->select(
                proxy->mapFromSource(model->indexOf(window.allCameras().at(camera).data(), 0)),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        setAdmin("admin", password);
        formChild<QPushButton>(window, "pbSetAdminCredentialsSelected")->click();
    }
};

QString rowText(const QSharedPointer<CameraItem> &camera)
{
    return camera->updateStatusRow()->data(1).toString();
}

} // namespace

class TestUpdateRun : public QObject
{
    Q_OBJECT

public:
    explicit TestUpdateRun(const QString &) {}

private:
    SimulatorProcess sim;
    ModalCloser closer;
    QTemporaryDir dir;
    QString file;

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dialogForm();
    void dialogCountsThreeStepsPerCamera_data();
    void dialogCountsThreeStepsPerCamera();
    void failuresAtEachPointStillClose_data();
    void failuresAtEachPointStillClose();
    void emptyRunStaysOpen();
    void earlierRunCountsNothing();

    void adminCredentials_data();
    void adminCredentials();
    void updateCommandChecks_data();
    void updateCommandChecks();
    void updateSelectedWithoutSelectionDoesNothing();

    void scanResetsUpdateStatus();
    void runUpdatesEveryCamera();
    void ownAdminPasswordsPerCamera();
    void failuresReachTheWindow();
    void cancelHidesButRowsKeepComing();
    void secondRunLeavesEarlierTasksAlone();
    void updateAllAsksForTheFile();
    void quitWhileATaskWaits();
};

void TestUpdateRun::initTestCase()
{
    QVERIFY(dir.isValid());
    QFile update(dir.filePath("update.bin"));
    QVERIFY(update.open(QIODevice::WriteOnly));
    update.write(QByteArray(200000, 'u'));
    file = update.fileName();
}

void TestUpdateRun::init()
{
    closer.reset();
}

void TestUpdateRun::cleanup()
{
    sim.stop();
}

void TestUpdateRun::dialogForm()
{
    StatusDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("StatusDialog"));
    QCOMPARE(dialog.size(), QSize(400, 150));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    auto *buttons = dialog.findChild<QDialogButtonBox *>("buttonBox");
    QVERIFY(buttons);
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Cancel);
    auto *label = dialog.findChild<QLabel *>("lbUpload");
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(dialog.findChild<QProgressBar *>("pbStatus"));
}

void TestUpdateRun::dialogCountsThreeStepsPerCamera_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<QString>("label");
    QTest::newRow("one camera") << 1 << "Uploading /tmp/update.bin to 1 camera";
    QTest::newRow("three cameras") << 3 << "Uploading /tmp/update.bin to 3 cameras";
}

void TestUpdateRun::dialogCountsThreeStepsPerCamera()
{
    QFETCH(int, cameras);
    QFETCH(QString, label);
    DialogRun run(cameras);
    QCOMPARE(run.label(), label);
    QCOMPARE(run.dialog.findChild<QProgressBar *>("pbStatus")->maximum(), 3 * cameras);
    QCOMPARE(run.value(), 0);
    // Interleaved, as parallel tasks report.
    int steps = 0;
    for (int round = 0; round < 3; ++round) {
        for (FakeTask *task : run.tasks) {
            QVERIFY(run.dialog.isVisible());
            emit task->step();
            ++steps;
            QTRY_COMPARE(run.value(), steps);
        }
    }
    QVERIFY(!run.dialog.isVisible());
}

void TestUpdateRun::failuresAtEachPointStillClose_data()
{
    QTest::addColumn<int>("stepsBeforeFailure");
    QTest::newRow("connection fails") << 0;
    QTest::newRow("transfer fails") << 1;
    QTest::newRow("answer unreadable") << 2;
}

void TestUpdateRun::failuresAtEachPointStillClose()
{
    QFETCH(int, stepsBeforeFailure);
    DialogRun run(2);
    for (int i = 0; i < stepsBeforeFailure; ++i)
        emit run.tasks[0]->step();
    emit run.tasks[1]->step();
    emit run.tasks[0]->failed();
    QTRY_COMPARE(run.value(), 4);
    QVERIFY(run.dialog.isVisible());
    emit run.tasks[1]->step();
    emit run.tasks[1]->step();
    QVERIFY(!run.dialog.isVisible());
}

void TestUpdateRun::emptyRunStaysOpen()
{
    DialogRun run(0);
    QCOMPARE(run.label(), QStringLiteral("Uploading /tmp/update.bin to 0 cameras"));
    QCOMPARE(run.value(), 0);
    QTest::qWait(50);
    QVERIFY(run.dialog.isVisible());
    run.dialog.findChild<QDialogButtonBox *>("buttonBox")
        ->button(QDialogButtonBox::Cancel)
        ->click();
    QVERIFY(!run.dialog.isVisible());
}

void TestUpdateRun::earlierRunCountsNothing()
{
    DialogRun first(1);
    FakeTask *earlier = first.tasks[0];
    first.dialog.prepare("/tmp/second.bin", 1);
    emit earlier->step();
    emit earlier->failed();
    QCOMPARE(first.value(), 0);
    QVERIFY(first.dialog.isVisible());
}

void TestUpdateRun::adminCredentials_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("box");
    QTest::newRow("both") << "admin"
                          << "secret"
                          << "[1] Set Credentials: Credentials have been updated.";
    QTest::newRow("only a user") << "admin"
                                 << ""
                                 << "[2] Empty Credentials: Username and Password must not be "
                                    "empty.";
    QTest::newRow("only a password") << ""
                                     << "secret"
                                     << "[2] Empty Credentials: Username and Password must not "
                                        "be empty.";
}

void TestUpdateRun::adminCredentials()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, box);
    Window w;
    w.setAdmin(user, password);
    formChild<QPushButton>(w.window, "pbSetAdminCredentials")->click();
    QCOMPARE(closer.describeAll(), QStringList{box});
    QCOMPARE(closer.boxes.first().parent, &w.window);
}

void TestUpdateRun::updateCommandChecks_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("box");
    const QString empty = "[2] Empty Credentials: Username and Password must not be empty.";
    const QString badPort = "[2] Invalid Update Port: Please provide a valid port number.";
    QTest::newRow("all, empty user") << "pbUpdateAll"
                                     << ""
                                     << "4799" << empty;
    QTest::newRow("selected, empty user") << "pbUpdateSelected"
                                          << ""
                                          << "4799" << empty;
    QTest::newRow("all, port too large") << "pbUpdateAll"
                                         << "admin"
                                         << "65536" << badPort;
    QTest::newRow("all, port not a number") << "pbUpdateAll"
                                            << "admin"
                                            << "47a9" << badPort;
    QTest::newRow("selected, negative port") << "pbUpdateSelected"
                                             << "admin"
                                             << "-1" << badPort;
}

void TestUpdateRun::updateCommandChecks()
{
    QFETCH(QString, button);
    QFETCH(QString, user);
    QFETCH(QString, port);
    QFETCH(QString, box);
    Window w;
    w.addCameras(1);
    w.window.findChild<QTreeView *>("tvCameras")->selectAll();
    w.setAdmin(user, "secret");
    formChild<QLineEdit>(w.window, "leUpdatePort")->setText(port);
    formChild<QPushButton>(w.window, button.toLatin1().constData())->click();
    QCOMPARE(closer.describeAll(), QStringList{box});
    QCOMPARE(closer.fileDialogs, 0);
    QVERIFY(!w.dialog()->isVisible());
}

void TestUpdateRun::updateSelectedWithoutSelectionDoesNothing()
{
    Window w;
    w.addCameras(2);
    w.setAdmin("admin", "secret");
    formChild<QPushButton>(w.window, "pbUpdateSelected")->click();
    QTest::qWait(50);
    QVERIFY(closer.boxes.isEmpty());
    QCOMPARE(closer.fileDialogs, 0);
    QVERIFY(!w.dialog()->isVisible());
}

void TestUpdateRun::scanResetsUpdateStatus()
{
    REQUIRE_PRIVATE_NETWORK();
    Window w;
    w.addCameras(2);
    for (const auto &camera : w.window.allCameras())
        camera->setUpdateStatus(0);
    formChild<QPushButton>(w.window, "pbScan")->click();
    for (const auto &camera : w.window.allCameras()) {
        QCOMPARE(camera->updateStatus(), updateStatusUnknown);
        QVERIFY(rowText(camera).startsWith("Unknown (at "));
        QVERIFY(qAbs(camera->updateStatusTime().secsTo(QDateTime::currentDateTime())) < 5);
    }
}

void TestUpdateRun::runUpdatesEveryCamera()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(sim.start({"--cameras", "3", "--admin-password", "2:other"}));
    Window w;
    w.addCameras(3);
    w.storeAdmin();
    w.window.runUpdate(w.window.allCameras(), file, 4799);
    QVERIFY(w.dialog()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!w.dialog()->isVisible(), 20000);
    const auto cameras = w.window.allCameras();
    QVERIFY(rowText(cameras[0]).startsWith("Updated (at "));
    QVERIFY(rowText(cameras[1]).startsWith("Updated (at "));
    QVERIFY(rowText(cameras[2]).startsWith("Invalid user/password (at "));
    // Only the confirmation of Set Credentials: a rejected update is no failure.
    QCOMPARE(closer.boxes.size(), 1);
}

void TestUpdateRun::ownAdminPasswordsPerCamera()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(sim.start(
        {"--cameras", "4", "--admin-password", "1:bravo", "--admin-password", "2:bravo"}));
    Window w;
    w.addCameras(4);
    w.storeAdmin();
    w.setOwnAdmin({1, 2}, "bravo");
    // A wrong password of its own is that camera's failure; the shared one is not tried.
    w.setOwnAdmin({3}, "wrong");
    w.window.runUpdate(w.window.allCameras(), file, 4799);
    QTRY_VERIFY_WITH_TIMEOUT(!w.dialog()->isVisible(), 20000);
    const auto cameras = w.window.allCameras();
    for (int i : {0, 1, 2})
        QVERIFY2(rowText(cameras[i]).startsWith("Updated (at "), qPrintable(rowText(cameras[i])));
    QVERIFY(rowText(cameras[3]).startsWith("Invalid user/password (at "));
    // admin, bravo and wrong: one key each, bravo's shared by its two cameras.
    QCOMPARE(w.window.findChild<UpdateRun *>()->keysDerived(), 3);
    QVERIFY(cameras[1]->data(0).toString() == "Camera #2");
    QCOMPARE(w.model->data(w.model->indexOf(cameras[1].data(), 0), Qt::ToolTipRole).toString(),
             QStringLiteral("Own credentials: updates as \"admin\""));
}

void TestUpdateRun::failuresReachTheWindow()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(sim.start({"--cameras", "2", "--fault", "1:update-close"}));
    Window w;
    w.addCameras(3); // camera 2 has nobody listening
    w.storeAdmin();
    w.window.runUpdate(w.window.allCameras(), file, 4799);
    QTRY_VERIFY_WITH_TIMEOUT(!w.dialog()->isVisible(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(closer.boxes.size() >= 1, 5000);
    QTest::qWait(200);
    const QString all = closer.describeAll().join('\n') + '\n' +
                        (closer.boxes.isEmpty() ? QString() : closer.boxes.first().detailedText);
    QVERIFY2(all.contains("Camera at 127.0.0.3: Remote host closed connection."), qPrintable(all));
    QVERIFY2(all.contains("Camera at 127.0.0.4: Connection refused by peer."), qPrintable(all));
    QVERIFY(rowText(w.window.allCameras()[0]).startsWith("Updated (at "));
}

void TestUpdateRun::cancelHidesButRowsKeepComing()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(sim.start(
        {"--cameras", "2", "--fault", "0:update-pause=1000", "--fault", "1:update-pause=1000"}));
    Window w;
    w.addCameras(2);
    w.storeAdmin();
    w.window.runUpdate(w.window.allCameras(), file, 4799);
    QTest::qWait(200);
    w.dialog()->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    QVERIFY(!w.dialog()->isVisible());
    for (const auto &camera : w.window.allCameras())
        QTRY_VERIFY_WITH_TIMEOUT(rowText(camera).startsWith("Updated (at "), 10000);
}

void TestUpdateRun::secondRunLeavesEarlierTasksAlone()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(sim.start({"--cameras", "2", "--log", "--fault", "0:update-silent"}));
    Window w;
    w.addCameras(2);
    w.storeAdmin();
    const auto cameras = w.window.allCameras();
    w.window.runUpdate({cameras[0]}, file, 4799);
    QTRY_VERIFY_WITH_TIMEOUT(sim.waitForLogLine("cam 0 127.0.0.2 UPDATE", 100), 10000);
    w.window.runUpdate({cameras[1]}, file, 4799);
    QCOMPARE(w.dialog()->findChild<QLabel *>("lbUpload")->text(),
             QStringLiteral("Uploading %1 to 1 camera").arg(file));
    QTRY_VERIFY_WITH_TIMEOUT(!w.dialog()->isVisible(), 10000);
    QVERIFY(rowText(cameras[1]).startsWith("Updated (at "));
    int uploadsToFirst = 0;
    for (const QString &line : sim.logLines())
        uploadsToFirst += line.startsWith("cam 0 ") && line.contains(" UPDATE ");
    QCOMPARE(uploadsToFirst, 1);
}

void TestUpdateRun::updateAllAsksForTheFile()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(sim.start({"--cameras", "1"}));
    Window w;
    w.addCameras(1);
    w.setAdmin("admin", "admin");
    closer.directory = file;
    formChild<QPushButton>(w.window, "pbUpdateAll")->click();
    QCOMPARE(closer.fileDialogs, 1);
    // Without Set Credentials the run uses the stored password, still empty.
    QTRY_VERIFY_WITH_TIMEOUT(rowText(w.window.allCameras()[0]).startsWith("Invalid user/password"),
                             10000);
}

void TestUpdateRun::quitWhileATaskWaits()
{
    REQUIRE_PRIVATE_NETWORK();
    if (qEnvironmentVariableIsSet("CDAS_UPDATE_CHILD"))
        QSKIP("runs in the child only");
    QVERIFY(sim.start({"--cameras", "1", "--log", "--fault", "0:update-silent"}));
    // The window runs in a child process of this test, which quits while its task waits.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CDAS_UPDATE_CHILD", file);
    child.setProcessEnvironment(env);
    child.setProgram(QCoreApplication::applicationFilePath());
    child.start();
    QVERIFY(child.waitForStarted());
    // The whole file has arrived and the camera keeps silent.
    QVERIFY(sim.waitForLogLine("cam 0 127.0.0.2 UPDATE ", 15000));
    QByteArray output;
    QDeadlineTimer deadline(15000);
    while (!output.contains("closing") && !deadline.hasExpired()) {
        child.waitForReadyRead(50);
        output += child.readAllStandardOutput();
    }
    QVERIFY(output.contains("closing"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(5000));
    QVERIFY(clock.elapsed() < 5000);
    const QByteArray errors = child.readAllStandardError();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(!errors.contains("still running"), errors.constData());
}

// The child of quitWhileATaskWaits: starts an update to the silent camera, waits until the
// file has gone out, then quits as the window's Close does.
static int runChild(int argc, char *argv[])
{
    QApplication app(argc, argv);
    auto window = std::make_unique<CameraClient>();
    std::tm now{};
    auto *tree = window->findChild<QTreeView *>("tvCameras");
    auto *model = qobject_cast<CameraModel *>(
        qobject_cast<QSortFilterProxyModel *>(tree->model())->sourceModel());
    model->addCamera(SimulatorProcess::address(0), {{"S/N", "SN100000"}}, now);
    window->show();
    QTimer::singleShot(100, window.get(), [&] {
        window->runUpdate(window->allCameras(), qEnvironmentVariable("CDAS_UPDATE_CHILD"), 4799);
    });
    QTimer::singleShot(1500, window.get(), [&] {
        std::fputs("closing\n", stdout);
        std::fflush(stdout);
        window->findChild<QAction *>("maClose")->trigger();
    });
    const int code = app.exec();
    window.reset();
    return code;
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("CDAS_UPDATE_CHILD"))
        return runChild(argc, argv);
    return runWindowTest<TestUpdateRun>(argc, argv);
}

#include "tst_updaterun.moc"
