#include "update/UpdateRun.h"

#include "model/UpdateStatusText.h"
#include "update/UpdateKeyBook.h"
#include "update/UpdateTask.h"

#include <QTimer>

namespace {
// Several threads per sending place, so that tasks let through together seldom share one.
constexpr int threadsPerPlace = 4;
// Making a task and its connections costs a fraction of a millisecond; a thousand at once
// would freeze the window, so they are made this many per turn of the event loop.
constexpr qsizetype taskBatch = 64;

QString stoppedText()
{
    return QStringLiteral("Stopped");
}
} // namespace

UpdateRun::UpdateRun(QObject *parent)
    : QObject(parent), taskThreads(threadsPerPlace * transferGate.limit()),
      transferTimeoutMs(UpdateTask::defaultTransferTimeoutMs)
{}

UpdateRun::~UpdateRun()
{
    endAll();
}

void UpdateRun::start(const QList<QSharedPointer<CameraItem>> &cameras, const QString &filename,
                      quint16 port, const QString &password, const QStringList &ownPasswords)
{
    // One derivation per distinct password, shared by the tasks of that password: one per
    // camera would freeze the window for seconds at a thousand cameras.
    UpdateKeyBook book;
    QStringList keys;
    keys.reserve(cameras.size());
    for (qsizetype i = 0; i < cameras.size(); ++i) {
        const QString own = ownPasswords.value(i);
        keys.append(book.keyFor(own.isEmpty() ? password : own));
    }
    derivedKeys = book.derivations();
    startRun(cameras, filename, port, keys);
}

bool UpdateRun::retryFailed()
{
    if (!canRetry())
        return false;
    QList<QSharedPointer<CameraItem>> again;
    QStringList keys;
    for (int row : runModel.unfinishedRows()) {
        again.append(current->cameras.at(row));
        keys.append(current->keys.at(row));
    }
    const Run previous = *current;
    startRun(again, previous.filename, previous.port, keys);
    return true;
}

void UpdateRun::startRun(const QList<QSharedPointer<CameraItem>> &cameras, const QString &filename,
                         quint16 port, const QStringList &keys)
{
    while (nextTask)
        makeTasks();
    ++runNumber;
    current = Run{cameras, filename, port, keys, std::make_shared<std::atomic_bool>(false), false};
    QList<QPair<QString, QString>> rows;
    rows.reserve(cameras.size());
    for (const QSharedPointer<CameraItem> &camera : cameras)
        rows.append({camera->serial(), camera->addressText()});
    runModel.reset(rows);
    emit prepared(filename, int(cameras.size()));
    nextTask = 0;
    makeTasks();
}

void UpdateRun::makeTasks()
{
    if (!nextTask)
        return;
    const qsizetype end = qMin(current->cameras.size(), *nextTask + taskBatch);
    for (; *nextTask < end; ++*nextTask)
        makeTask(int(*nextTask));
    if (*nextTask < current->cameras.size()) {
        QTimer::singleShot(0, this, &UpdateRun::makeTasks);
        return;
    }
    nextTask.reset();
    emit tasksMade();
    checkEnded();
}

void UpdateRun::makeTask(int camera)
{
    const Run &run = *current;
    UpdateTask *task = taskThreads.start(run.cameras.at(camera), run.filename, run.port,
                                         run.keys.at(camera), &transferGate);
    task->setTransferTimeout(transferTimeoutMs);
    task->setStopFlag(run.stopFlag);
    // Single shot: tasks of an earlier run still waiting for their camera stay as they are.
    connect(this, &UpdateRun::tasksMade, task, &UpdateTask::init,
            Qt::ConnectionType(Qt::AutoConnection | Qt::SingleShotConnection));
    connect(this, &UpdateRun::stopRequested, task, &UpdateTask::stop);
    followTask(task, camera);
}

void UpdateRun::followTask(UpdateTask *task, int camera)
{
    const int number = runNumber;
    auto ours = [this, number] { return number == runNumber; };
    connect(task, &UpdateTask::connecting, this, [this, ours, camera] {
        if (ours())
            runModel.setProgress(camera, UpdateRunModel::State::Connecting);
    });
    connect(task, &UpdateTask::sendingUpdate, this, [this, ours, camera] {
        if (!ours())
            return;
        runModel.setProgress(camera, UpdateRunModel::State::Sending, 0);
        emit stepCompleted(camera);
    });
    connect(task, &UpdateTask::sendProgress, this, [this, ours, camera](int percent) {
        if (!ours())
            return;
        runModel.setProgress(camera, UpdateRunModel::State::Sending, percent);
        emit sendProgress(camera, percent);
    });
    connect(task, &UpdateTask::applyingUpdate, this, [this, ours, camera] {
        if (!ours())
            return;
        runModel.setProgress(camera, UpdateRunModel::State::Applying);
        emit stepCompleted(camera);
    });
    connect(task, &UpdateTask::updateStatus, this, [this, ours, camera] {
        if (ours())
            taskAnswered(camera);
    });
    connect(task, &UpdateTask::error, this, [this, ours, camera](const QString &text) {
        emit taskFailed(text);
        if (ours())
            taskFailedAt(camera, text);
    });
    connect(task, &UpdateTask::stopped, this, [this, ours, camera] {
        if (ours())
            taskStopped(camera);
    });
}

void UpdateRun::taskAnswered(int camera)
{
    // The task posted the code to the camera record before it signalled, so it is there now.
    const int code = current->cameras.at(camera)->updateStatus();
    // Any code but 0 is the camera turning the update down: a failure of the run.
    runModel.setOutcome(camera,
                        code == 0 ? UpdateRunModel::State::Updated : UpdateRunModel::State::Failed,
                        updateStatusText(code));
    emit stepCompleted(camera);
    checkEnded();
}

void UpdateRun::taskFailedAt(int camera, const QString &text)
{
    // The model shows serial and address in columns of their own; the reason stands alone.
    const QSharedPointer<CameraItem> &item = current->cameras.at(camera);
    const QString prefix =
        QStringLiteral("Camera %0 at %1: ").arg(item->serial(), item->addressText());
    runModel.setOutcome(camera, UpdateRunModel::State::Failed,
                        text.startsWith(prefix) ? text.mid(prefix.size()) : text);
    emit stepAborted(camera);
    checkEnded();
}

void UpdateRun::taskStopped(int camera)
{
    runModel.setOutcome(camera, UpdateRunModel::State::Stopped, stoppedText());
    emit stepAborted(camera);
    checkEnded();
}

void UpdateRun::checkEnded()
{
    if (!current || current->ended || nextTask || !runModel.allEnded())
        return;
    current->ended = true;
    runModel.flush();
    trimmer.burstEnded();
    emit finished();
}

void UpdateRun::stop()
{
    if (!isRunning())
        return;
    // Raised here, on the GUI thread, before any task hears of it: a task about to send checks
    // it first, so none begins after the press.
    current->stopFlag->store(true);
    if (nextTask) {
        // The cameras without a task yet are stopped where they stand.
        for (qsizetype camera = *nextTask; camera < current->cameras.size(); ++camera) {
            runModel.setOutcome(int(camera), UpdateRunModel::State::Stopped, stoppedText());
            current->cameras.at(camera)->setUpdateOutcome(stoppedText());
            emit stepAborted(int(camera));
        }
        nextTask.reset();
        emit tasksMade();
    }
    emit stopRequested();
    checkEnded();
}

bool UpdateRun::isRunning() const
{
    return current && !current->ended;
}

bool UpdateRun::canRetry() const
{
    return current && current->ended && !runModel.unfinishedRows().isEmpty();
}

void UpdateRun::endAll()
{
    nextTask.reset();
    taskThreads.stopAll();
}
