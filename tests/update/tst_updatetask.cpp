// UpdateTask against the simulator's update service: answers, failures, what arrives.

#include "model/CameraItem.h"
#include "model/RootItem.h"
#include "model/UpdateStatusText.h"
#include "tests/api/QueuedSpy.h"
#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"
#include "update/SocketErrorText.h"
#include "update/TransferGate.h"
#include "update/UpdateKeyText.h"
#include "update/UpdateTask.h"
#include "update/UpdateThreads.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

// A camera record with its rows, as the model makes it.
QSharedPointer<CameraItem> makeCamera(const QHostAddress &address, const QSharedPointer<Item> &root)
{
    // Value-initialised, so the record gets a defined time instead of whatever was on the stack.
    std::tm t{};
    auto camera =
        QSharedPointer<CameraItem>::create(1, QStringLiteral("SN100000"), address, t, root);
    CameraItem::buildCameraRows(camera, {{QStringLiteral("S/N"), QStringLiteral("SN100000")}});
    root->appendChild(camera);
    return camera;
}

// Reads the status text from the camera's own row, so the tests check what the model would show
// and not only the task's signals.
QString rowText(const QSharedPointer<CameraItem> &camera)
{
    return camera->updateStatusRow()->data(1).toString();
}

// One task in a thread of its own, as an update run starts it, with its signals recorded in
// the order they arrive on the test thread.
class TaskRun : public QObject
{
public:
    TaskRun(const QSharedPointer<CameraItem> &camera, const QString &file, quint16 port,
            const QString &key, TransferGate *gate = nullptr, int transferTimeoutMs = timeoutMs)
        : task(new UpdateTask(camera, file, port, key))
    {
        // In line in the order made, as a run's tasks are.
        task->setGate(gate);
        if (gate)
            gate->enlist(task);
        task->setTransferTimeout(transferTimeoutMs);
        task->setStopFlag(stopFlag);
        task->moveToThread(&thread);
        connect(task, &UpdateTask::sendingUpdate, this, [this] { events << "sending"; });
        connect(task, &UpdateTask::applyingUpdate, this, [this] { events << "applying"; });
        connect(task, &UpdateTask::updateStatus, this, [this] { events << "status"; });
        connect(task, &UpdateTask::error, this, [this](const QString &text) {
            events << "error";
            errorText = text;
        });
        connect(task, &UpdateTask::stopped, this, [this] { events << "stopped"; });
        connect(&thread, &QThread::finished, task, &QObject::deleteLater);
        thread.start();
    }
    ~TaskRun() override
    {
        thread.quit();
        thread.wait();
    }

    // Queued, so init runs in the task's thread; a call posted before that thread's loop is up
    // waits there for it.
    void start() { QMetaObject::invokeMethod(task, &UpdateTask::init, Qt::QueuedConnection); }
    // As the run's Stop does: the flag first, then the call.
    void stop()
    {
        // The flag can be seen by the task before its event loop gets round to the queued call.
        stopFlag->store(true);
        QMetaObject::invokeMethod(task, &UpdateTask::stop, Qt::QueuedConnection);
    }
    // These three signals are the ways a task ends; "sending" and "applying" are only steps on the
    // way.
    bool ended() const
    {
        return events.contains("status") || events.contains("error") || events.contains("stopped");
    }

    // Short, so that a camera that takes nothing fails soon.
    static constexpr int timeoutMs = 2000;
    // Atomic because the test thread sets it while the task lives in another thread. It is
    // initialised before the constructor's body hands it to the task.
    std::shared_ptr<std::atomic_bool> stopFlag = std::make_shared<std::atomic_bool>(false);

    QThread thread;
    UpdateTask *task;
    QStringList events;
    QString errorText;
};

} // namespace

class tst_UpdateTask : public QObject
{
    Q_OBJECT

    SimulatorProcess sim;
    QTemporaryDir dir;
    QString smallFile;
    QByteArray smallHash;
    // The simulator accepts the key made from this password unless it is started with another
    // administrator password.
    QString key = deriveUpdateKey(QStringLiteral("admin"));

    // Empty until largeFile is first called; later calls reuse the same file.
    QString bigFile;

    // Fills the file with random bytes and sets hash to the hex SHA-256 of exactly what was
    // written. If the file cannot be opened, it returns an empty string and leaves hash as it was.
    QString writeFile(const QString &name, qint64 size, QByteArray *hash);
    // Larger than any buffers on the way, so a camera that stops reading holds it up.
    QString largeFile();

private slots:
    void initTestCase();
    void cleanup();
    void statusTexts_data();
    void statusTexts();
    void socketErrorTexts_data();
    void socketErrorTexts();
    void answers_data();
    void answers();
    void fileArrivesIntact();
    void missingFileFailsAfterConnecting();
    void silentCameraKeepsTheTaskWaiting();
    void answerBeforeTheLastByteIsAFailure();
    void stopEndsAllButThoseAwaitingTheAnswer_data();
    void stopEndsAllButThoseAwaitingTheAnswer();
    void noDescriptorLeftFailsWithItsText();
    void tasksBeyondTheSendingLimitWaitTheirTurn();
    void neverReadingCameraGivesUpItsPlace_data();
    void neverReadingCameraGivesUpItsPlace();
    void pausingCameraGetsItsPlaceBack();
    void steppedOutTaskGoesBeforeThoseNotBegun();
    void tasksShareALimitedNumberOfThreads();
};

QString tst_UpdateTask::writeFile(const QString &name, qint64 size, QByteArray *hash)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QCryptographicHash sum(QCryptographicHash::Sha256);
    QByteArray block(64 * 1024, Qt::Uninitialized);
    // The count may drop below zero on the last round: 100000 bytes go 100000, 34464, then -31072,
    // which ends the loop after two blocks.
    for (qint64 left = size; left > 0; left -= block.size()) {
        // fillRange counts 32-bit numbers, not bytes, so the 65536-byte block takes 16384 of them.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()),
                                              block.size() / 4);
        // Cuts the last block to what is left, 34464 bytes in the example of 100000, so the file
        // has the exact size asked for.
        const QByteArray part = block.left(int(qMin<qint64>(left, block.size())));
        file.write(part);
        sum.addData(part);
    }
    *hash = sum.result().toHex();
    return file.fileName();
}

QString tst_UpdateTask::largeFile()
{
    QByteArray hash;
    // If writing failed, the name stays empty and the next call tries again. The hash is dropped,
    // since the tests using this file look at how sending breaks off and not at the content.
    if (bigFile.isEmpty())
        bigFile = writeFile("large.bin", 32 * 1024 * 1024, &hash);
    return bigFile;
}

void tst_UpdateTask::initTestCase()
{
    QVERIFY(dir.isValid());
    smallFile = writeFile("small.bin", 100000, &smallHash);
    QVERIFY(!smallFile.isEmpty());
}

void tst_UpdateTask::cleanup()
{
    // Runs after every test function and every data row, so each one starts its own simulator with
    // its own faults.
    sim.stop();
}

void tst_UpdateTask::statusTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("updated") << 0 << "Updated";
    QTest::newRow("wrong password") << -201 << "Invalid user/password";
    QTest::newRow("truncated") << -202 << "Update file damaged/truncated";
    // Several codes share one text; the code in the row name tells which of them failed.
    for (int code : {-200, -203, -204, -1, 32512})
        QTest::addRow("invalid file %d", code) << code << "Invalid update file";
    QTest::newRow("unknown error") << -205 << "Unknown Error";
    QTest::newRow("unknown") << updateStatusUnknown << "Unknown";
    QTest::newRow("any other code") << 17 << "Unknown Error: 17";
}

void tst_UpdateTask::statusTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(updateStatusText(code), text);
}

void tst_UpdateTask::socketErrorTexts_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown") << int(QAbstractSocket::UnknownSocketError) << "Unknown socket error";
    QTest::newRow("refused") << int(QAbstractSocket::ConnectionRefusedError)
                             << "Connection refused by peer.";
    QTest::newRow("access, as spelt")
        << int(QAbstractSocket::SocketAccessError) << "Socket acces denied. Lacking privileges.";
    QTest::newRow("datagram, as spelt")
        << int(QAbstractSocket::DatagramTooLargeError) << "Datagramm too large";
    QTest::newRow("last in the table")
        << int(QAbstractSocket::TemporaryError) << "A temporary error occured.";
    // 30 is no QAbstractSocket error, so the text falls back to the bare number.
    QTest::newRow("not in the table") << 30 << "Error: 30";
}

void tst_UpdateTask::socketErrorTexts()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    QCOMPARE(socketErrorText(error), text);
}

void tst_UpdateTask::answers_data()
{
    // Each row gives the simulator's extra arguments, the port to connect to, the status text
    // without its time, the text of the error signal, and the signals expected in order. An empty
    // errorText means no error signal, even where the camera refuses the update: a readable answer
    // arrives as "status", whatever its code.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<quint16>("port");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QStringList>("events");

    // The three usual courses: the answer was read; the whole file went out but no usable answer
    // came back; sending itself broke off.
    const QStringList answered = {"sending", "applying", "status"};
    const QStringList unreadable = {"sending", "applying", "error"};
    const QStringList cut = {"sending", "error"};
    // The "0:" in front applies the fault to camera 0, so "update-close" becomes --fault
    // 0:update-close.
    auto fault = [](const QString &mode) { return QStringList{"--fault", "0:" + mode}; };
    // The error signal names the camera, while its row carries the bare reason, so both forms are
    // checked.
    auto failure = [](const QString &reason) {
        return QStringLiteral("Camera SN100000 at 127.0.0.2: ") + reason;
    };
    QTest::newRow("valid update") << QStringList() << quint16(4799) << "Updated" << QString()
                                  << answered;
    QTest::newRow("another administrator password")
        << QStringList{"--admin-password", "0:other"} << quint16(4799) << "Invalid user/password"
        << QString() << answered;
    QTest::newRow("camera reports a truncated transfer")
        << fault("update-answer=-202") << quint16(4799) << "Update file damaged/truncated"
        << QString() << answered;
    QTest::newRow("-1") << fault("update-answer=-1") << quint16(4799) << "Invalid update file"
                        << QString() << answered;
    QTest::newRow("32512") << fault("update-answer=32512") << quint16(4799) << "Invalid update file"
                           << QString() << answered;
    QTest::newRow("17") << fault("update-answer=17") << quint16(4799) << "Unknown Error: 17"
                        << QString() << answered;
    // "-2", a pause longer than any old silence limit, then "01".
    QTest::newRow("answer in two pieces")
        << fault("update-answer=-201") + fault("update-split=700") << quint16(4799)
        << "Invalid user/password" << QString() << answered;
    QTest::newRow("answer after a pause")
        << fault("update-pause=500") << quint16(4799) << "Updated" << QString() << answered;
    QTest::newRow("letters") << fault("update-letters") << quint16(4799)
                             << "Update status could not be gathered"
                             << failure("Update status could not be gathered") << unreadable;
    QTest::newRow("close without answer")
        << fault("update-close") << quint16(4799) << "Remote host closed connection."
        << failure("Remote host closed connection.") << unreadable;
    // Nothing listens on port 4798, so the connection is refused and no "sending" comes before the
    // error.
    QTest::newRow("nothing listening")
        << QStringList() << quint16(4798) << "Connection refused by peer."
        << failure("Connection refused by peer.") << QStringList{"error"};
    QTest::newRow("connection reset while sending")
        << fault("update-reset=50000") << quint16(4799) << "Remote host closed connection."
        << failure("Remote host closed connection.") << cut;
    // The 2 s in the text come from TaskRun::timeoutMs, 2000 ms; changing that constant means
    // changing these texts.
    QTest::newRow("camera never reads")
        << fault("update-stall") << quint16(4799)
        << "The transfer timed out: the camera took no data for 2 s"
        << failure("The transfer timed out: the camera took no data for 2 s") << cut;
}

void tst_UpdateTask::answers()
{
    QFETCH(QStringList, args);
    QFETCH(quint16, port);
    QFETCH(QString, row);
    QFETCH(QString, errorText);
    QFETCH(QStringList, events);
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(sim.start(QStringList{"--cameras", "1"} + args));

    // The reset must come while the file is still being sent, so that file is large.
    QByteArray hash;
    const QString file = events == QStringList{"sending", "error"} ? largeFile() : smallFile;
    QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    const auto camera = makeCamera(SimulatorProcess::address(0), root);
    const QString before = rowText(camera);
    TaskRun run(camera, file, port, key);
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 20000);
    QTest::qWait(50); // nothing may follow the end
    QCOMPARE(run.events, events);
    QCOMPARE(run.errorText, errorText);
    // Whatever the end, the row says what happened and when.
    QVERIFY(rowText(camera) != before);
    const QString time = camera->updateStatusTime().toString("yyyy-MM-dd HH:mm:ss");
    QCOMPARE(rowText(camera), QStringLiteral("%1 (at %2)").arg(row, time));
    QVERIFY(qAbs(camera->updateStatusTime().secsTo(QDateTime::currentDateTime())) < 30);
}

void tst_UpdateTask::fileArrivesIntact()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(sim.start({"--cameras", "1", "--log"}));
    QByteArray hash;
    // 5242883 bytes, an odd length that is no multiple of a power-of-two block, so a lost or
    // padded tail would show in the size or the hash.
    const qint64 size = 5 * 1024 * 1024 + 3;
    const QString file = writeFile("intact.bin", size, &hash);
    QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    TaskRun run(makeCamera(SimulatorProcess::address(0), root), file, 4799, key);
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 20000);
    QCOMPARE(run.events, QStringList({"sending", "applying", "status"}));
    // The simulator logs the size and hash of what it received, so a match proves the content went
    // through unchanged.
    QVERIFY(sim.waitForLogLine(
        QStringLiteral("cam 0 127.0.0.2 UPDATE %1 %2 0").arg(size).arg(QString::fromLatin1(hash))));
}

void tst_UpdateTask::missingFileFailsAfterConnecting()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(sim.start({"--cameras", "1"}));
    QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    TaskRun run(makeCamera(SimulatorProcess::address(0), root), dir.filePath("gone.bin"), 4799,
                key);
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 10000);
    // The file name was never written. There is no "sending" before the error, so a task must have
    // its file open before it announces that it sends.
    QCOMPARE(run.events, QStringList{"error"});
    QCOMPARE(run.errorText,
             QStringLiteral("Camera SN100000 at 127.0.0.2: Could not open update file."));
}

void tst_UpdateTask::silentCameraKeepsTheTaskWaiting()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(sim.start({"--cameras", "1", "--fault", "0:update-silent"}));
    QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    // Held by pointer so that the test can destroy the run while the task is still waiting.
    auto run = std::make_unique<TaskRun>(makeCamera(SimulatorProcess::address(0), root), smallFile,
                                         4799, key);
    run->start();
    QTRY_COMPARE_WITH_TIMEOUT(run->events, QStringList({"sending", "applying"}), 10000);
    // Gives a wrong timeout or error a second to show itself; a silent camera must add no signal.
    QTest::qWait(1000);
    QCOMPARE(run->events, QStringList({"sending", "applying"}));
    // Ending the thread deletes the waiting task there, with its open connection.
    run.reset();
}

void tst_UpdateTask::answerBeforeTheLastByteIsAFailure()
{
    REQUIRE_PRIVATE_NETWORK();
    // A camera that says "0" as soon as the connection is up, and reads nothing.
    QTcpServer camera;
    QVERIFY(camera.listen(SimulatorProcess::address(0), 0));
    connect(&camera, &QTcpServer::newConnection, this, [&camera] {
        QTcpSocket *peer = camera.nextPendingConnection();
        // With a one-byte read buffer Qt stops draining the socket, so the system's buffers fill
        // up and the 32 MiB file cannot be sent completely. Without the limit Qt would take the
        // data into memory, and the early answer might no longer be early.
        peer->setReadBufferSize(1);
        peer->write("0");
    });
    QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    const auto item = makeCamera(SimulatorProcess::address(0), root);
    TaskRun run(item, largeFile(), camera.serverPort(), key);
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 20000);
    QCOMPARE(run.events, QStringList({"sending", "error"}));
    QCOMPARE(run.errorText, QStringLiteral("Camera SN100000 at 127.0.0.2: The camera answered "
                                           "before the update was sent"));
    QVERIFY(rowText(item).startsWith("The camera answered before the update was sent (at "));
    // "0" would normally mean updated; arriving too soon, it must not be stored as the camera's
    // status.
    QCOMPARE(item->updateStatus(), updateStatusUnknown);
}

void tst_UpdateTask::stopEndsAllButThoseAwaitingTheAnswer_data()
{
    // The before column lists the signals to wait for until the stop is sent, and after lists
    // those that must stand at the end. With stopFirst the stop is sent before the task is
    // started.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("stopFirst");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    // The answer waiter is stopped, then told to answer: it still counts the answer.
    QTest::newRow("not yet started")
        << "update-silent" << true << QStringList() << QStringList{"stopped"};
    QTest::newRow("sending") << "update-stall" << false << QStringList{"sending"}
                             << QStringList{"sending", "stopped"};
    // Before and after are the same: once the whole file is with the camera, a stop no longer ends
    // the task.
    QTest::newRow("awaiting the answer")
        << "update-silent" << false << QStringList{"sending", "applying"}
        << QStringList{"sending", "applying"};
}

void tst_UpdateTask::stopEndsAllButThoseAwaitingTheAnswer()
{
    QFETCH(QString, fault);
    QFETCH(bool, stopFirst);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(sim.start({"--cameras", "1", "--log", "--fault", "0:" + fault}));
    QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    const auto camera = makeCamera(SimulatorProcess::address(0), root);
    TaskRun run(camera, fault == "update-stall" ? largeFile() : smallFile, 4799, key);
    // Both calls are queued to the same thread, so stop is handled before init. The task must then
    // report "stopped" once and never begin.
    if (stopFirst)
        run.stop();
    run.start();
    QTRY_COMPARE_WITH_TIMEOUT(run.events, before, 10000);
    if (!stopFirst) {
        // Sending has begun and stalled, or the whole file is there and the camera keeps silent.
        QVERIFY(sim.waitForLogLine("cam 0 127.0.0.2 UPDATE ", 10000));
        run.stop();
    }
    QTRY_COMPARE_WITH_TIMEOUT(run.events, after, 10000);
    // The comparison above can pass before a late signal comes in; this pause and the second
    // comparison catch a doubled "stopped" or a wrongly ended waiter.
    QTest::qWait(300);
    QCOMPARE(run.events, after);
    if (after.endsWith("stopped"))
        QTRY_VERIFY(rowText(camera).startsWith("Stopped (at "));
    // A task stopped before its start must not have sent the camera anything.
    if (stopFirst)
        QVERIFY(!sim.logLines().join('\n').contains(" UPDATE "));
}

void tst_UpdateTask::noDescriptorLeftFailsWithItsText()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(sim.start({"--cameras", "1"}));
    QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    TaskRun run(makeCamera(SimulatorProcess::address(0), root), smallFile, 4799, key);
    // The task's thread has its event loop, and the descriptors that takes, before they run out.
    QMetaObject::invokeMethod(
        run.task, [] {}, Qt::BlockingQueuedConnection);

    // Take every free descriptor, then let the task try.
    QList<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.append(fd);
    run.start();
    (void)QTest::qWaitFor([&] { return run.ended(); }, 5000);
    for (int fd : std::as_const(taken))
        ::close(fd);
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 5000);
    QCOMPARE(run.events, QStringList{"error"});
    QCOMPARE(run.errorText,
             QStringLiteral("Camera SN100000 at 127.0.0.2: Ran out of resources (e.g. too many "
                            "sockets)."));
}

void tst_UpdateTask::tasksBeyondTheSendingLimitWaitTheirTurn()
{
    REQUIRE_PRIVATE_NETWORK();
    // More tasks than places: the rest queue and start as places free; a task that cannot
    // connect frees its place as well.
    TransferGate gate(4);
    // 4 places and 10 cameras, so at least six tasks have to wait for a place.
    const int cameras = gate.limit() + 6;
    QVERIFY(sim.start({"--cameras", QString::number(cameras), "--fault", "0:update-pause=300"}));
    QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    // Declared after the gate and therefore destroyed before it, so no task is left holding a
    // pointer to a gate that is gone.
    std::vector<std::unique_ptr<TaskRun>> runs;
    // Camera 1 gets the port where nothing listens and so ends with an error while the others are
    // updated.
    for (int i = 0; i < cameras; ++i)
        runs.push_back(std::make_unique<TaskRun>(makeCamera(SimulatorProcess::address(i), root),
                                                 smallFile, i == 1 ? 4798 : 4799, key, &gate));
    for (auto &run : runs)
        run->start();
    for (int i = 0; i < cameras; ++i) {
        // If finished tasks kept their places, the queued ones would never start and this wait
        // would run out.
        QTRY_VERIFY_WITH_TIMEOUT(runs[i]->ended(), 20000);
        QCOMPARE(runs[i]->events.last(), QString(i == 1 ? "error" : "status"));
    }
}

void tst_UpdateTask::neverReadingCameraGivesUpItsPlace_data()
{
    QTest::addColumn<bool>("large");
    // The camera's buffers fill while the file is still being packaged: the task steps out.
    QTest::newRow("stalls mid-file") << true;
    // The whole file is packaged and only waits for the camera to take it.
    QTest::newRow("packaged, not taken") << false;
}

void tst_UpdateTask::neverReadingCameraGivesUpItsPlace()
{
    QFETCH(bool, large);
    REQUIRE_PRIVATE_NETWORK();
    // One place, the camera that never reads first in line: the good camera behind it is
    // updated before the first one's transfer time-out fails it.
    QVERIFY(sim.start({"--cameras", "2", "--fault", "0:update-stall"}));
    TransferGate gate(1);
    QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    TaskRun stalled(makeCamera(SimulatorProcess::address(0), root), large ? largeFile() : smallFile,
                    4799, key, &gate);
    TaskRun good(makeCamera(SimulatorProcess::address(1), root), smallFile, 4799, key, &gate);
    QStringList order;
    for (TaskRun *run : {&stalled, &good}) {
        const QString name = run == &stalled ? "stalled" : "good";
        connect(run->task, &UpdateTask::updateStatus, this, [&order, name] { order << name; });
        connect(run->task, &UpdateTask::error, this, [&order, name] { order << name; });
    }
    stalled.start();
    good.start();
    QTRY_VERIFY_WITH_TIMEOUT(stalled.ended() && good.ended(), 20000);
    QCOMPARE(order, QStringList({"good", "stalled"}));
    QCOMPARE(good.events, QStringList({"sending", "applying", "status"}));
    QCOMPARE(stalled.events, QStringList({"sending", "error"}));
    QCOMPARE(stalled.errorText, QStringLiteral("Camera SN100000 at 127.0.0.2: The transfer timed "
                                               "out: the camera took no data for 2 s"));
}

void tst_UpdateTask::pausingCameraGetsItsPlaceBack()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(sim.start({"--cameras", "1"}));
    // A camera that takes the connection, reads nothing for a while, then takes the whole
    // message and answers "0".
    QTcpServer paused;
    QVERIFY(paused.listen(SimulatorProcess::address(1), 0));
    QByteArray prefix;
    qint64 received = 0;
    qint64 expected = -1;
    bool answered = false;
    connect(&paused, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *peer = paused.nextPendingConnection();
        const int small = 4096;
        ::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        peer->setReadBufferSize(1);
        // Read past Qt, straight from the descriptor, once the pause is over.
        auto take = [&, peer] {
            // The byte or so Qt holds first.
            const QByteArray held = peer->readAll();
            received += held.size();
            prefix += held;
            char bytes[65536];
            for (ssize_t n; (n = ::recv(int(peer->socketDescriptor()), bytes, sizeof bytes,
                                        MSG_DONTWAIT)) > 0;) {
                received += n;
                if (prefix.size() < 8)
                    prefix += QByteArray(bytes, int(n)).left(8 - prefix.size());
            }
            if (prefix.size() == 8)
                expected = 8 + qFromBigEndian<qint64>(prefix.constData());
            if (received == expected && !answered) {
                answered = true;
                peer->write("0\n");
            }
        };
        QTimer::singleShot(3000, peer, [peer, take] {
            // A window as small as the stall's would slow the rest to a trickle.
            const int large = 1024 * 1024;
            ::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &large,
                         sizeof large);
            auto *poll = new QTimer(peer);
            connect(poll, &QTimer::timeout, peer, take);
            poll->start(5);
        });
    });
    // One place; the paused camera first. Its task steps out after a second of nothing taken,
    // well within the transfer time-out, the other camera is updated meanwhile, and the paused
    // one gets its place back once its camera reads.
    TransferGate gate(1);
    QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    TaskRun first(makeCamera(SimulatorProcess::address(1), root), largeFile(), paused.serverPort(),
                  key, &gate, 8000);
    TaskRun second(makeCamera(SimulatorProcess::address(0), root), smallFile, 4799, key, &gate,
                   8000);
    QStringList order;
    connect(first.task, &UpdateTask::updateStatus, this, [&order] { order << "paused"; });
    connect(second.task, &UpdateTask::updateStatus, this, [&order] { order << "other"; });
    first.start();
    second.start();
    QTRY_VERIFY2_WITH_TIMEOUT(first.ended() && second.ended(),
                              qPrintable(first.events.join(',') + " / " + second.events.join(',') +
                                         " / " + QString::number(received)),
                              30000);
    QCOMPARE(first.events, QStringList({"sending", "applying", "status"}));
    QCOMPARE(second.events, QStringList({"sending", "applying", "status"}));
    QCOMPARE(order, QStringList({"other", "paused"}));
    QCOMPARE(received, expected);
}

void tst_UpdateTask::steppedOutTaskGoesBeforeThoseNotBegun()
{
    // Tasks that are never started: only the gate's lines are looked at.
    TransferGate gate(1);
    QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    std::vector<std::unique_ptr<UpdateTask>> tasks;
    for (int i = 0; i < 3; ++i) {
        tasks.push_back(std::make_unique<UpdateTask>(makeCamera(SimulatorProcess::address(i), root),
                                                     smallFile, 4799, key));
        gate.enlist(tasks.back().get());
    }
    UpdateTask *a = tasks[0].get();
    UpdateTask *b = tasks[1].get();
    UpdateTask *c = tasks[2].get();
    QVERIFY(gate.enter(a));
    QVERIFY(!gate.enter(c));
    QVERIFY(!gate.enter(b));
    // a steps out: b, next in line, has the place; a asks back while b holds it.
    gate.leave(a);
    QVERIFY(gate.enter(b));
    QVERIFY(!gate.reenter(a));
    QVERIFY(!gate.enter(c));
    // b is done: a has the place back before c, which has not begun.
    gate.leave(b);
    QVERIFY(gate.reenter(a));
    QVERIFY(!gate.enter(c));
    gate.leave(a);
    QVERIFY(gate.enter(c));
}

void tst_UpdateTask::tasksShareALimitedNumberOfThreads()
{
    REQUIRE_PRIVATE_NETWORK();
    // More cameras than threads, one of them silent: every other camera answers, the threads
    // whose tasks have all ended go, and the silent camera's thread waits until stopped.
    TransferGate gate(4);
    UpdateThreads threads(8);
    // 11 cameras on 8 threads, so some threads have to carry more than one task.
    const int cameras = threads.limit() + 3;
    QVERIFY(sim.start({"--cameras", QString::number(cameras), "--fault", "2:update-silent"}));
    QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    // QPointer turns null when its task is deleted, which lets the test see the deletion without
    // owning the task.
    QList<QPointer<UpdateTask>> tasks;
    int answered = 0;
    int failed = 0;
    for (int i = 0; i < cameras; ++i) {
        UpdateTask *task = threads.start(makeCamera(SimulatorProcess::address(i), root), smallFile,
                                         4799, key, &gate);
        // The test object is the context, so both counters change only in the test thread.
        connect(task, &UpdateTask::updateStatus, this, [&answered] { ++answered; });
        connect(task, &UpdateTask::error, this, [&failed] { ++failed; });
        tasks.append(task);
    }
    // All 8 threads run before any task has been started, since threads.start only places the
    // task.
    QCOMPARE(threads.running(), threads.limit());
    // init is posted only once every task is connected, so no signal can be missed.
    for (const QPointer<UpdateTask> &task : std::as_const(tasks))
        QMetaObject::invokeMethod(task, &UpdateTask::init, Qt::QueuedConnection);
    // 10 of the 11 cameras answer; camera 2 stays silent.
    QTRY_COMPARE_WITH_TIMEOUT(answered, cameras - 1, 30000);
    QCOMPARE(failed, 0);
    // The one thread left is the one holding camera 2's task, which must still exist.
    QTRY_COMPARE_WITH_TIMEOUT(threads.running(), 1, 5000);
    QVERIFY(tasks.at(2));
    // The checks after this do not poll, so stopAll must return only when the last thread has
    // ended and its waiting task is deleted.
    threads.stopAll();
    QCOMPARE(threads.running(), 0);
    QVERIFY(!tasks.at(2));
}

// Creates a QCoreApplication, which gives the sockets, timers and queued signals an event loop
// without needing a display.
QTEST_GUILESS_MAIN(tst_UpdateTask)
#include "tst_updatetask.moc"
