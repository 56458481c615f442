#include "update/UpdateRun.h"

#include "update/UpdateKeyBook.h"
#include "update/UpdateTask.h"

#include <QTimer>

namespace {
// Several threads per sending place, so that tasks let through together seldom share one.
constexpr int threadsPerPlace = 4;
// Making a task and its connections costs a fraction of a millisecond; a thousand at once
// would freeze the window, so they are made this many per turn of the event loop.
constexpr qsizetype taskBatch = 64;
} // namespace

UpdateRun::UpdateRun(QObject *parent)
    : QObject(parent), taskThreads(threadsPerPlace * transferGate.limit())
{}

UpdateRun::~UpdateRun()
{
    endAll();
}

void UpdateRun::start(const QList<QSharedPointer<CameraItem>> &cameras, const QString &filename,
                      quint16 port, const QString &password, const QStringList &ownPasswords)
{
    while (pendingRun)
        makeTasks();
    ++runNumber;
    emit prepared(filename, int(cameras.size()));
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
    pendingRun = PendingRun{cameras, filename, port, keys, 0};
    makeTasks();
}

void UpdateRun::makeTasks()
{
    if (!pendingRun)
        return;
    PendingRun &run = *pendingRun;
    const qsizetype end = qMin(run.cameras.size(), run.next + taskBatch);
    for (; run.next < end; ++run.next)
        makeTask(int(run.next));
    if (run.next < run.cameras.size()) {
        QTimer::singleShot(0, this, &UpdateRun::makeTasks);
        return;
    }
    pendingRun.reset();
    emit tasksMade();
}

void UpdateRun::makeTask(int camera)
{
    const PendingRun &run = *pendingRun;
    UpdateTask *task = taskThreads.start(run.cameras.at(camera), run.filename, run.port,
                                         run.keys.at(camera), &transferGate);
    // Single shot: tasks of an earlier run still waiting for their camera stay as they are.
    connect(this, &UpdateRun::tasksMade, task, &UpdateTask::init,
            Qt::ConnectionType(Qt::AutoConnection | Qt::SingleShotConnection));
    const int number = runNumber;
    auto step = [this, number, camera] {
        if (number == runNumber)
            emit stepCompleted(camera);
    };
    connect(task, &UpdateTask::sendingUpdate, this, step);
    connect(task, &UpdateTask::applyingUpdate, this, step);
    connect(task, &UpdateTask::updateStatus, this, step);
    connect(task, &UpdateTask::error, this, [this, number, camera](const QString &text) {
        emit taskFailed(text);
        if (number == runNumber)
            emit stepAborted(camera);
    });
}

void UpdateRun::endAll()
{
    pendingRun.reset();
    taskThreads.stopAll();
}
