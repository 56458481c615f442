// The update commands, the update run and its progress dialog, driven through the window
// against the simulator's update service.

#include "app/CameraClient.h"
#include "dialogs/StatusDialog.h"
#include "model/CameraModel.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/common/DialogDriver.h"
#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"
#include "update/UpdateRun.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <algorithm>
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

// A dialog on a run of fake tasks, without window or network. Entry i of tasks and of tickets
// belongs to camera i, so a test can report a step through the signal or call the dialog with the
// ticket directly.
struct DialogRun
{
    StatusDialog dialog;
    QList<FakeTask *> tasks;
    QList<StatusDialog::Ticket> tickets;

    DialogRun(int cameras)
    {
        dialog.prepare("/tmp/update.bin", cameras);
        dialog.show();
        for (int i = 0; i < cameras; ++i) {
            auto *task = new FakeTask;
            tasks.append(task);
            // The ticket is drawn after prepare(), which starts the run it counts for. The lambdas
            // keep their own copy, so a signal sent after a later prepare() still carries the old
            // one.
            const StatusDialog::Ticket ticket = dialog.track();
            tickets.append(ticket);
            QObject::connect(task, &FakeTask::step, &dialog,
                             [this, ticket] { dialog.stepCompleted(ticket); });
            QObject::connect(task, &FakeTask::failed, &dialog,
                             [this, ticket] { dialog.stepAborted(ticket); });
        }
    }
    // The tasks have no parent. They are deleted before the dialog, which as a member lives until
    // this body has ended.
    ~DialogRun() { qDeleteAll(tasks); }

    int value() { return dialog.findChild<QProgressBar *>("pbStatus")->value(); }
    QString label() { return dialog.findChild<QLabel *>("lbUpload")->text(); }
};

// The real main window with cameras put straight into its model, so a test needs no scan. The
// helpers press the buttons a user would and reach the run and its dialog as children of the
// window.
struct Window
{
    CameraClient window;
    CameraModel *model = nullptr;

    Window()
    {
        // The tree shows a sorting proxy; the cameras are added to the model behind it.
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
        // Waits until the window lists the cameras, since the callers go on to use allCameras() by
        // position.
        QTRY_COMPARE(int(window.allCameras().size()), count);
    }

    // Only fills the fields. A run takes the stored credentials, which change when one of the Set
    // buttons is pressed.
    void setAdmin(const QString &user, const QString &password)
    {
        formChild<QLineEdit>(window, "leUser")->setText(user);
        formChild<QLineEdit>(window, "lePassword")->setText(password);
    }

    // Stores the simulator's administrator password for the runs, as Set Credentials does.
    void storeAdmin()
    {
        // The click also brings up a confirmation, so a test that counts boxes has to expect it or
        // clear the list first.
        setAdmin("admin", "admin");
        formChild<QPushButton>(window, "pbSetAdminCredentials")->click();
    }

    StatusDialog *dialog() { return window.findChild<StatusDialog *>(); }

    // Gives the cameras at these places administrator credentials of their own.
    void setOwnAdmin(const QList<int> &cameras, const QString &password)
    {
        // The numbers are positions in allCameras(). The shared fields hold the given password
        // afterwards, but the stored shared credentials stay as they were.
        auto *tree = formChild<QTreeView>(window, "tvCameras");
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(tree->model());
        tree->selectionModel()->clearSelection();
        // Rows are added one by one to the cleared selection, each mapped from the camera model to
        // the proxy that the tree shows.
        for (int camera : cameras)
            tree->selectionModel()->select(
                proxy->mapFromSource(model->indexOf(window.allCameras().at(camera).data(), 0)),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        setAdmin("admin", password);
        formChild<QPushButton>(window, "pbSetAdminCredentialsSelected")->click();
    }
    // The cameras in the simulator's order, camera i at its address i: the window's own order
    // is that of their arrival, which a busy machine may shuffle.
    QList<QSharedPointer<CameraItem>> inSimOrder()
    {
        QList<QSharedPointer<CameraItem>> cameras = window.allCameras();
        std::sort(cameras.begin(), cameras.end(), [](const auto &a, const auto &b) {
            return a->address().toIPv4Address() < b->address().toIPv4Address();
        });
        return cameras;
    }
    UpdateRun *run() { return window.findChild<UpdateRun *>(); }
    QString outcome() { return dialog()->findChild<QLabel *>("lbOutcome")->text(); }
    void click(const char *button) { dialog()->findChild<QPushButton *>(button)->click(); }
    // Waits for the current run to end and gives its outcome.
    QString waitForOutcome(int timeoutMs = 60000)
    {
        (void)QTest::qWaitFor([this] { return !run()->isRunning(); }, timeoutMs);
        // The label is read only after the end of the run. A timeout gives a text of its own, so
        // that a failed comparison says what happened.
        return run()->isRunning() ? QStringLiteral("(still running)") : outcome();
    }
};

// A file of size bytes in dir.
QString writeUpdateFile(const QTemporaryDir &dir, const QString &name, qint64 size)
{
    // Gives an empty string if the file cannot be created. Otherwise the data is flushed when
    // update goes out of scope, before the caller uses the name.
    QFile update(dir.filePath(name));
    if (!update.open(QIODevice::WriteOnly))
        return QString();
    update.write(QByteArray(size, 'u'));
    return update.fileName();
}

// The second column of the camera's status row: the result followed by its time, as in "Updated
// (at ...". The tests therefore compare the beginning only.
QString rowText(const QSharedPointer<CameraItem> &camera)
{
    return camera->updateStatusRow()->data(1).toString();
}

} // namespace

// The simulator and the dialog driver are reset around each test, while the folder and the update
// file are made once and shared. Tests of the dialog alone use DialogRun; the others use Window,
// most of them with a running simulator.
class TestUpdateRun : public QObject
{
    Q_OBJECT

public:
    explicit TestUpdateRun(const QString &) {}

private:
    SimulatorProcess sim;
    DialogDriver closer;
    QTemporaryDir dir;
    // Full path of the 200000-byte update file that most runs send.
    QString file;

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dialogForm();
    void dialogCountsThreeStepsPerCamera_data();
    void dialogCountsThreeStepsPerCamera();
    void failuresAtEachPointCountTheRest_data();
    void failuresAtEachPointCountTheRest();
    void emptyRunStaysOpen();
    void earlierRunCountsNothing();

    void adminCredentials_data();
    void adminCredentials();
    void updateCommandChecks_data();
    void updateCommandChecks();
    void updateSelectedWithoutSelectionDoesNothing();

    void scanResetsUpdateStatus();
    void ownAdminPasswordsPerCamera();
    void outcomeNamesTheFailed();
    void neverReadingCamerasDoNotBlock();
    void stopDuringARunThenRetry();
    void quitDuringARunAsks();
    void cancelHidesButRowsKeepComing();
    void secondRunLeavesEarlierTasksAlone();
    void updateAllAsksForTheFile();
    void quitWhileATaskWaits();
};

// A failure here makes Qt Test leave out all the tests, none of which could send the file.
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

// Called whether or not the test started a simulator, and after a failure too, so the addresses
// and ports are free for the next one.
void TestUpdateRun::cleanup()
{
    sim.stop();
}

// The object names are an interface: the window tests below find the buttons, labels and table by
// them.
void TestUpdateRun::dialogForm()
{
    StatusDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("StatusDialog"));
    QCOMPARE(dialog.size(), QSize(640, 420));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Software Update"));
    auto *buttons = dialog.findChild<QDialogButtonBox *>("buttonBox");
    QVERIFY(buttons);
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Cancel);
    // Buttons that act on the whole run are never the default, nor enabled before a run.
    for (const char *name : {"pbStop", "pbRetry", "pbCopy", "pbSaveCsv"}) {
        auto *button = dialog.findChild<QPushButton *>(name);
        QVERIFY2(button, name);
        QVERIFY(!button->isDefault() && !button->autoDefault());
        QVERIFY(!button->isEnabled());
    }
    QVERIFY(dialog.findChild<QTableView *>("tvRun"));
    // Both labels show text from outside, such as a file name; as plain text, a name like <b>x</b>
    // appears as it is written.
    QCOMPARE(dialog.findChild<QLabel *>("lbOutcome")->textFormat(), Qt::PlainText);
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

// The bar adds up all cameras, 300 for each. With three cameras the first round goes 100, 140,
// 240, 280, 380, 420. Camera 0's second step then adds 100 and takes back its 40, which gives 480,
// and the last step reaches 900.
void TestUpdateRun::dialogCountsThreeStepsPerCamera()
{
    QFETCH(int, cameras);
    QFETCH(QString, label);
    DialogRun run(cameras);
    QCOMPARE(run.label(), label);
    // Hundredths of a step, so that the sending step moves with the bytes.
    QCOMPARE(run.dialog.findChild<QProgressBar *>("pbStatus")->maximum(), 300 * cameras);
    QCOMPARE(run.value(), 0);
    // Interleaved, as parallel tasks report.
    // Each camera's sending step is 40 % through until its next step replaces it.
    int steps = 0;
    // The sum of the 40s still in the bar: it grows in round 0 and is taken back camera by camera
    // in round 1.
    int sending = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < cameras; ++i) {
            emit run.tasks[i]->step();
            ++steps;
            sending -= round == 1 ? 40 : 0;
            QTRY_COMPARE(run.value(), 100 * steps + sending);
            if (round == 0) {
                run.dialog.stepProgress(run.tickets[i], 40);
                sending += 40;
                QTRY_COMPARE(run.value(), 100 * steps + sending);
            }
        }
    }
    // The outcome, not the last step, ends a run: the dialog stays for it.
    QVERIFY(run.dialog.isVisible());
}

void TestUpdateRun::failuresAtEachPointCountTheRest_data()
{
    QTest::addColumn<int>("stepsBeforeFailure");
    QTest::newRow("connection fails") << 0;
    QTest::newRow("transfer fails") << 1;
    QTest::newRow("answer unreadable") << 2;
}

// A failure at any point must fill up the camera's share, or the bar would never reach its end. In
// the middle row camera 0 stands at 100 + 70 and camera 1 at 100; the failure lifts camera 0 to
// 300, so the bar shows 400 and not 470.
void TestUpdateRun::failuresAtEachPointCountTheRest()
{
    QFETCH(int, stepsBeforeFailure);
    DialogRun run(2);
    for (int i = 0; i < stepsBeforeFailure; ++i)
        emit run.tasks[0]->step();
    if (stepsBeforeFailure == 1)
        run.dialog.stepProgress(run.tickets[0], 70);
    emit run.tasks[1]->step();
    emit run.tasks[0]->failed();
    // The failed camera's part of the bar is full, its sending share counted once.
    QTRY_COMPARE(run.value(), 400);
    // The other camera goes on unaffected by the failure: its last two steps add 200.
    emit run.tasks[1]->step();
    emit run.tasks[1]->step();
    QTRY_COMPARE(run.value(), 600);
}

void TestUpdateRun::emptyRunStaysOpen()
{
    DialogRun run(0);
    QCOMPARE(run.label(), QStringLiteral("Uploading /tmp/update.bin to 0 cameras"));
    QCOMPARE(run.value(), 0);
    // Lets the event loop run, so that a close queued by prepare() or show() would take effect
    // before the check.
    QTest::qWait(50);
    QVERIFY(run.dialog.isVisible());
    run.dialog.findChild<QDialogButtonBox *>("buttonBox")
        ->button(QDialogButtonBox::Cancel)
        ->click();
    QVERIFY(!run.dialog.isVisible());
}

// The old task is still connected to the dialog, and its signals still arrive. They must be told
// apart by the ticket, which belongs to the run before the second prepare().
void TestUpdateRun::earlierRunCountsNothing()
{
    DialogRun first(1);
    FakeTask *earlier = first.tasks[0];
    first.dialog.prepare("/tmp/second.bin", 1);
    emit earlier->step();
    emit earlier->failed();
    // No waiting is needed: within one thread the connected lambdas have run by the time emit
    // returns.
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
    // The parent ties the box to this window, which keeps it in front of the window it blocks.
    QCOMPARE(closer.boxes.first().parent, &w.window);
}

// Each row has one bad input and leaves the rest valid, so the box names the cause. 65536 is one
// above the largest port, 65535.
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

// The checks have to come before the file dialog and the progress dialog: a refused command shows
// its box and nothing else.
void TestUpdateRun::updateCommandChecks()
{
    QFETCH(QString, button);
    QFETCH(QString, user);
    QFETCH(QString, port);
    QFETCH(QString, box);
    Window w;
    w.addCameras(1);
    // With all rows selected, the Update Selected button cannot stop early for want of a
    // selection.
    w.window.findChild<QTreeView *>("tvCameras")->selectAll();
    w.setAdmin(user, "secret");
    formChild<QLineEdit>(w.window, "leUpdatePort")->setText(port);
    formChild<QPushButton>(w.window, button.toLatin1().constData())->click();
    QCOMPARE(closer.describeAll(), QStringList{box});
    QCOMPARE(closer.fileDialogs, 0);
    QVERIFY(!w.dialog()->isVisible());
}

// Credentials are filled in, so the missing selection is the only reason for nothing to happen.
// The command ends silently, without a box.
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
    // Gives each camera a result by hand, so that the scan has something to reset.
    for (const auto &camera : w.window.allCameras())
        camera->setUpdateStatus(0);
    formChild<QPushButton>(w.window, "pbScan")->click();
    // Checked directly after the click: the reset belongs to the press itself and does not wait
    // for cameras to answer.
    for (const auto &camera : w.window.allCameras()) {
        QCOMPARE(camera->updateStatus(), updateStatusUnknown);
        QVERIFY(rowText(camera).startsWith("Unknown (at "));
        // The time shown is that of the reset, with a few seconds of tolerance for a slow machine.
        QVERIFY(qAbs(camera->updateStatusTime().secsTo(QDateTime::currentDateTime())) < 5);
    }
}

// Follows one run with three different ends from the outcome line through the camera rows and the
// table to the exported list, which must all agree.
void TestUpdateRun::outcomeNamesTheFailed()
{
    REQUIRE_PRIVATE_NETWORK();
    // The right administrator password, another one, and an update port that refuses.
    QVERIFY(sim.start({"--cameras", "3", "--admin-password", "1:other", "--fault", "2:refuse"}));
    Window w;
    w.addCameras(3);
    w.storeAdmin();
    // Taken in the simulator's order, because the password and the fault above are given by camera
    // number and the checks below go by position.
    w.window.runUpdate(w.inSimOrder(), file, 4799);
    QVERIFY(w.dialog()->isVisible());
    QCOMPARE(w.waitForOutcome(), QStringLiteral("1 updated, 2 failed"));
    QVERIFY(w.dialog()->isVisible());

    const auto cameras = w.inSimOrder();
    QVERIFY(rowText(cameras[0]).startsWith("Updated (at "));
    QVERIFY(rowText(cameras[1]).startsWith("Invalid user/password (at "));
    QVERIFY2(rowText(cameras[2]).startsWith("Connection refused by peer. (at "),
             qPrintable(rowText(cameras[2])));
    // Only the confirmation of Set Credentials: the failures are in the outcome.
    QCOMPARE(closer.boxes.size(), 1);

    // One line for each failed camera after the header, in the order of the run; the updated
    // camera 0 has none. The reason stands as the row shows it, without the time.
    const QByteArray csv = "Serial,Address,State,Reason\n"
                           "SN100001,127.0.0.3,failed,Invalid user/password\n"
                           "SN100002,127.0.0.4,failed,Connection refused by peer.\n";
    QCOMPARE(w.run()->model()->failedCsv(), csv);
    // The table shows the two that need attention.
    auto *table = w.dialog()->findChild<QTableView *>("tvRun");
    // The model holds three cameras, but the updated one is filtered out of the table.
    QTRY_COMPARE(table->model()->rowCount(), 2);
    QCOMPARE(table->model()->index(0, UpdateRunModel::SerialColumn).data().toString(),
             QStringLiteral("SN100001"));

    w.click("pbCopy");
    QCOMPARE(QGuiApplication::clipboard()->text().toUtf8(), csv);
    // The name has to be set before the click, which opens the file dialog and gets its answer
    // from the driver.
    closer.fileName = dir.filePath("failed.csv");
    w.click("pbSaveCsv");
    QCOMPARE(closer.fileDialogs, 1);
    QFile saved(closer.fileName);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), csv);
    // After the end there is something to retry and nothing left to stop.
    QVERIFY(w.dialog()->findChild<QPushButton *>("pbRetry")->isEnabled());
    QVERIFY(!w.dialog()->findChild<QPushButton *>("pbStop")->isEnabled());
}

// One run with three administrator passwords: the shared one for camera 0, one common to cameras 1
// and 2, and a wrong one for camera 3.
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
    QCOMPARE(w.waitForOutcome(), QStringLiteral("3 updated, 1 failed"));
    const auto cameras = w.window.allCameras();
    for (int i : {0, 1, 2})
        QVERIFY2(rowText(cameras[i]).startsWith("Updated (at "), qPrintable(rowText(cameras[i])));
    QVERIFY(rowText(cameras[3]).startsWith("Invalid user/password (at "));
    // admin, bravo and wrong: one key each, bravo's shared by its two cameras.
    QCOMPARE(w.window.findChild<UpdateRun *>()->keysDerived(), 3);
    // The camera item itself keeps its plain name; the mark for own credentials is added by the
    // model.
    QVERIFY(cameras[1]->data(0).toString() == "Camera #2");
    QCOMPARE(w.model->data(w.model->indexOf(cameras[1].data(), 0), Qt::ToolTipRole).toString(),
             QStringLiteral("Own credentials: updates as \"admin\""));
}

void TestUpdateRun::neverReadingCamerasDoNotBlock()
{
    REQUIRE_PRIVATE_NETWORK();
    // Forty cameras that take the connection and never read, then ten good ones.
    QStringList args{"--cameras", "50"};
    for (int i = 0; i < 40; ++i)
        args << "--fault" << QStringLiteral("%1:update-stall").arg(i);
    QVERIFY(sim.start(args));
    // 2 MiB, so that a transfer to a camera that does not read gets stuck. A small file could
    // vanish into the socket buffers and count as sent.
    const QString large = writeUpdateFile(dir, "large.bin", 2 * 1024 * 1024);
    Window w;
    w.addCameras(50);
    w.storeAdmin();
    // Set before the run starts. The 1000 ms come back as "1 s" in the result checked below.
    w.run()->setTransferTimeout(1000);
    // The stalled cameras stand first in the run, so the ten good ones get through only if the
    // stalled ones give up their places.
    w.window.runUpdate(w.inSimOrder(), large, 4799);
    QCOMPARE(w.waitForOutcome(60000), QStringLiteral("10 updated, 40 failed"));
    const auto cameras = w.inSimOrder();
    const UpdateRunModel *model = w.run()->model();
    for (int i = 0; i < 50; ++i) {
        if (i < 40) {
            // The model holds the bare reason; the row adds the time, so just its beginning is
            // compared.
            QCOMPARE(model->result(i),
                     QStringLiteral("The transfer timed out: the camera took no data for 1 s"));
            QVERIFY(rowText(cameras[i]).startsWith("The transfer timed out"));
        } else {
            QCOMPARE(model->state(i), UpdateRunModel::State::Updated);
            QVERIFY(rowText(cameras[i]).startsWith("Updated (at "));
        }
    }
}

// Stops a run that has cameras in every state, checks that each ends in the right one, and then
// retries exactly those that were not updated.
void TestUpdateRun::stopDuringARunThenRetry()
{
    REQUIRE_PRIVATE_NETWORK();
    // Ten quick cameras, two of which turn the update down, and ninety that take the connection
    // but read nothing, so that they are still sending (or waiting their turn) at the press.
    QStringList args{
        "--cameras",           "100", "--log", "--fault", "8:update-answer=-202", "--fault",
        "9:update-answer=-202"};
    for (int i = 10; i < 100; ++i)
        args << "--fault" << QStringLiteral("%1:update-stall").arg(i);
    QVERIFY(sim.start(args));
    // Larger than what a camera that never reads lets into the buffers, so that those in the
    // gate are still sending, and those behind them waiting, at the press: a stalled transfer
    // gives its place up after a second, and a packaged one at once.
    const QString large = writeUpdateFile(dir, "stop.bin", 8 * 1024 * 1024);
    Window w;
    w.addCameras(100);
    w.storeAdmin();
    w.window.runUpdate(w.inSimOrder(), large, 4799);
    UpdateRunModel *model = w.run()->model();
    // The ten quick cameras are through: eight updated and two that refused. What is left can only
    // stall.
    QTRY_VERIFY_WITH_TIMEOUT(model->updated() + model->failed() >= 10, 30000);

    // Noted before the press, because afterwards all the unfinished cameras read Stopped, whether
    // they had begun or not.
    QList<int> waiting;
    for (int i = 0; i < 100; ++i) {
        if (model->state(i) == UpdateRunModel::State::Waiting)
            waiting.append(i);
    }
    QVERIFY(!waiting.isEmpty());
    closer.answers = {QMessageBox::Yes};
    // Drops the confirmation of Set Credentials, so that the one box counted below is the question
    // about stopping.
    closer.boxes.clear();
    w.click("pbStop");
    QCOMPARE(closer.boxes.size(), 1);
    QVERIFY(closer.boxes.first().text.contains("MAC check fails"));
    QCOMPARE(w.waitForOutcome(), QStringLiteral("8 updated, 2 failed, 90 stopped"));
    const auto cameras = w.inSimOrder();
    // Cameras caught while sending and cameras still waiting end alike, in the model and in their
    // rows.
    for (int i = 10; i < 100; ++i) {
        QCOMPARE(model->state(i), UpdateRunModel::State::Stopped);
        QVERIFY(rowText(cameras[i]).startsWith("Stopped (at "));
    }
    // Those still waiting at the press never opened a connection.
    QTest::qWait(300);
    const QString log = sim.logLines().join('\n');
    // The space after the number keeps camera 1 apart from camera 10 in the log.
    for (int i : std::as_const(waiting))
        QVERIFY2(!log.contains(QStringLiteral("cam %1 ").arg(i)), qPrintable(QString::number(i)));

    // The cameras mend; Retry failed sends the same file with the same key to the rest.
    QCOMPARE(sim.command("clear all"), QStringLiteral("ok"));
    // Forgets the question about stopping. The retry must come without any box or file dialog,
    // which the counts below show.
    closer.reset();
    w.click("pbRetry");
    QCOMPARE(closer.fileDialogs, 0);
    // The new run holds the 2 failed and 90 stopped cameras; the 8 updated before are not sent the
    // file again and are not counted.
    QCOMPARE(w.waitForOutcome(), QStringLiteral("92 updated, 0 failed"));
    for (const auto &camera : cameras)
        QVERIFY(rowText(camera).startsWith("Updated (at "));
    QVERIFY(closer.boxes.isEmpty());
}

// Closing the window in the middle of a run asks first, and No leaves both the window and the run
// as they were.
void TestUpdateRun::quitDuringARunAsks()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(sim.start({"--cameras", "1", "--fault", "0:update-silent"}));
    Window w;
    w.addCameras(1);
    w.storeAdmin();
    w.window.runUpdate(w.window.allCameras(), file, 4799);
    // The camera has the file but gives no answer, so the run stays in this state for the rest of
    // the test.
    QTRY_COMPARE_WITH_TIMEOUT(w.run()->model()->state(0), UpdateRunModel::State::Applying, 10000);
    // Clears the earlier confirmation first; the answer is set afterwards, ready for the question
    // that close() brings up.
    closer.reset();
    closer.answers = {QMessageBox::No};
    w.window.close();
    QCOMPARE(closer.boxes.size(), 1);
    QVERIFY(w.window.isVisible());
    QVERIFY(w.run()->isRunning());
}

// Cancel in the dialog puts the dialog away and is not a stop: the tasks run on and report to the
// camera rows.
void TestUpdateRun::cancelHidesButRowsKeepComing()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(sim.start(
        {"--cameras", "2", "--fault", "0:update-pause=1000", "--fault", "1:update-pause=1000"}));
    Window w;
    w.addCameras(2);
    w.storeAdmin();
    w.window.runUpdate(w.window.allCameras(), file, 4799);
    // Both cameras have to be under way before the click, and the pause in the simulator keeps
    // them there long enough.
    QTRY_VERIFY(w.run()->model()->state(0) != UpdateRunModel::State::Waiting &&
                w.run()->model()->state(1) != UpdateRunModel::State::Waiting);
    w.dialog()->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    QVERIFY(!w.dialog()->isVisible());
    for (const auto &camera : w.window.allCameras())
        QTRY_VERIFY_WITH_TIMEOUT(rowText(camera).startsWith("Updated (at "), 10000);
}

// Starts a run while a task of the one before still waits for its answer. The dialog must count
// the new camera alone, and the first camera must not get the file a second time.
void TestUpdateRun::secondRunLeavesEarlierTasksAlone()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(sim.start({"--cameras", "2", "--log", "--fault", "0:update-silent"}));
    Window w;
    w.addCameras(2);
    w.storeAdmin();
    const auto cameras = w.window.allCameras();
    w.window.runUpdate({cameras[0]}, file, 4799);
    // Asks for the line in short turns of 100 ms. Between them the event loop runs, which the
    // upload in this same process may need to go forward.
    QTRY_VERIFY_WITH_TIMEOUT(sim.waitForLogLine("cam 0 127.0.0.2 UPDATE", 100), 10000);
    w.window.runUpdate({cameras[1]}, file, 4799);
    QCOMPARE(w.dialog()->findChild<QLabel *>("lbUpload")->text(),
             QStringLiteral("Uploading %1 to 1 camera").arg(file));
    // The silent first camera appears neither as updated nor as failed, and the run ends without
    // waiting for it.
    QCOMPARE(w.waitForOutcome(), QStringLiteral("1 updated, 0 failed"));
    QVERIFY(rowText(cameras[1]).startsWith("Updated (at "));
    int uploadsToFirst = 0;
    // Each matching line adds one, as true counts as 1. A second upload to camera 0 would make it
    // 2.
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
    // The driver gives this name to the file dialog that the click opens, so it has to be in place
    // before.
    closer.fileName = file;
    formChild<QPushButton>(w.window, "pbUpdateAll")->click();
    QCOMPARE(closer.fileDialogs, 1);
    // Without Set Credentials the run uses the stored password, still empty.
    QTRY_VERIFY_WITH_TIMEOUT(rowText(w.window.allCameras()[0]).startsWith("Invalid user/password"),
                             10000);
}

// A task that waits for a silent camera must not hold up the end of the program. This takes a
// whole process to show, since the exit code and the messages at shutdown are part of the result.
void TestUpdateRun::quitWhileATaskWaits()
{
    REQUIRE_PRIVATE_NETWORK();
    if (qEnvironmentVariableIsSet("CDAS_UPDATE_CHILD"))
        QSKIP("runs in the child only");
    QVERIFY(sim.start({"--cameras", "1", "--log", "--fault", "0:update-silent"}));
    // The window runs in a child process of this test, which quits while its task waits.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable does two things: it makes main() take the child's path, and it carries the name
    // of the file to send.
    env.insert("CDAS_UPDATE_CHILD", file);
    child.setProcessEnvironment(env);
    child.setProgram(QCoreApplication::applicationFilePath());
    child.start();
    QVERIFY(child.waitForStarted());
    // The whole file has arrived and the camera keeps silent.
    QVERIFY(sim.waitForLogLine("cam 0 127.0.0.2 UPDATE ", 15000));
    QByteArray output;
    QDeadlineTimer deadline(15000);
    // The child writes this word just before it triggers Close. Output is gathered piece by piece,
    // as it may arrive split, for 15 s at most.
    while (!output.contains("closing") && !deadline.hasExpired()) {
        child.waitForReadyRead(50);
        output += child.readAllStandardOutput();
    }
    QVERIFY(output.contains("closing"));
    QElapsedTimer clock;
    clock.start();
    // The state is asked first, because waitForFinished() returns false for a process that has
    // already ended.
    QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(5000));
    QVERIFY(clock.elapsed() < 5000);
    const QByteArray errors = child.readAllStandardError();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // Qt warns with these words when a QThread is destroyed before it has finished, which would
    // mean that the window did not wait for its threads.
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
    // Started from the event loop, once the window is up. With the window as context, the timer
    // cannot fire after the window is gone.
    QTimer::singleShot(100, window.get(), [&] {
        window->runUpdate(window->allCameras(), qEnvironmentVariable("CDAS_UPDATE_CHILD"), 4799);
    });
    // The question whether to stop the run is answered Yes.
    QTimer answer;
    // The question opens inside trigger() below and runs an event loop of its own, so nothing
    // after that call could answer it. A repeating timer still fires there and presses Yes as soon
    // as the box is up.
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                yes->click();
    });
    answer.start(20);
    QTimer::singleShot(1500, window.get(), [&] {
        std::fputs("closing\n", stdout);
        // Output to a pipe is buffered, so without the flush the parent would see the word only at
        // the exit and measure nothing.
        std::fflush(stdout);
        window->findChild<QAction *>("maClose")->trigger();
    });
    const int code = app.exec();
    // Takes the window down, with whatever still runs in it, while the application object exists,
    // and before the exit code is returned.
    window.reset();
    return code;
}

int main(int argc, char *argv[])
{
    // Decided before the test runner starts, or the child would run the whole test program instead
    // of its one window.
    if (qEnvironmentVariableIsSet("CDAS_UPDATE_CHILD"))
        return runChild(argc, argv);
    return runWindowTest<TestUpdateRun>(argc, argv);
}

#include "tst_updaterun.moc"
