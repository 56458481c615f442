#include "update/UpdateThreads.h"

#include "update/TransferGate.h"
#include "update/UpdateTask.h"

UpdateThreads::UpdateThreads(int threadLimit, QObject *parent)
    : QObject(parent), maxThreads(qMax(1, threadLimit))
{}

UpdateThreads::~UpdateThreads()
{
    stopAll();
}

UpdateTask *UpdateThreads::start(const QSharedPointer<CameraItem> &camera, const QString &filename,
                                 quint16 port, const QString &key, TransferGate *gate)
{
    QThread *thread = nextThread();
    auto *task = new UpdateTask(camera, filename, port, key);
    task->setGate(gate);
    if (gate)
        gate->enlist(task);
    task->moveToThread(thread);
    ++tasks[thread];
    auto ended = [this, guard = QPointer<QThread>(thread)] {
        if (guard)
            taskEnded(guard);
    };
    for (auto end : {&UpdateTask::updateStatus, &UpdateTask::stopped}) {
        connect(task, end, task, &QObject::deleteLater);
        connect(task, end, this, ended);
    }
    connect(task, &UpdateTask::error, task, &QObject::deleteLater);
    connect(task, &UpdateTask::error, this, ended);
    // A task still waiting when its thread is told to end goes with the thread.
    connect(thread, &QThread::finished, task, &QObject::deleteLater);
    return task;
}

QThread *UpdateThreads::nextThread()
{
    if (pool.size() < maxThreads) {
        auto *thread = new QThread;
        // Deleted on the GUI thread once it has ended; the few threads of a run end together
        // at most, and each waits there only for its own last microseconds, not on a timer
        // (bench/update/bench-update-run's GUI stall guards this).
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start(QThread::InheritPriority);
        threads.append(thread);
        pool.append(thread);
        return thread;
    }
    turn = (turn + 1) % pool.size();
    return pool.at(turn);
}

void UpdateThreads::taskEnded(QThread *thread)
{
    const auto it = tasks.find(thread);
    if (it == tasks.end() || --it.value() > 0)
        return;
    // Out of the pool first, so that no new task is given to a thread about to end.
    tasks.erase(it);
    pool.removeOne(thread);
    threads.removeAll(QPointer<QThread>());
    thread->quit();
}

void UpdateThreads::stopAll()
{
    pool.clear();
    tasks.clear();
    for (const QPointer<QThread> &thread : std::as_const(threads)) {
        if (thread)
            thread->quit();
    }
    for (const QPointer<QThread> &thread : std::as_const(threads)) {
        if (!thread)
            continue;
        thread->wait();
        delete thread.data();
    }
    threads.clear();
}

int UpdateThreads::running() const
{
    int count = 0;
    for (const QPointer<QThread> &thread : threads) {
        if (thread && thread->isRunning())
            ++count;
    }
    return count;
}
