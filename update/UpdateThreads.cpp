#include "update/UpdateThreads.h"

#include "update/TransferGate.h"
#include "update/UpdateTask.h"

#include <QDeadlineTimer>

namespace {
constexpr int reapIntervalMs = 20;
} // namespace

int UpdateThreads::limit()
{
    // Several threads per sending place, so that tasks let through together seldom share one.
    return 4 * TransferGate::instance().limit();
}

UpdateThreads::UpdateThreads(QObject *parent) : QObject(parent)
{
    reaper.setInterval(reapIntervalMs);
    connect(&reaper, &QTimer::timeout, this, &UpdateThreads::reap);
}

UpdateThreads::~UpdateThreads()
{
    stopAll();
}

UpdateTask *UpdateThreads::start(const QSharedPointer<CameraItem> &camera, const QString &filename,
                                 quint16 port, const QString &key)
{
    QThread *thread = nextThread();
    auto *task = new UpdateTask(camera, filename, port, key);
    task->moveToThread(thread);
    ++tasks[thread];
    connect(task, &UpdateTask::error, task, &QObject::deleteLater);
    connect(task, &UpdateTask::updateStatus, task, &QObject::deleteLater);
    auto ended = [this, guard = QPointer<QThread>(thread)] {
        if (guard)
            taskEnded(guard);
    };
    connect(task, &UpdateTask::error, this, ended);
    connect(task, &UpdateTask::updateStatus, this, ended);
    // A task still waiting when its thread is told to end goes with the thread.
    connect(thread, &QThread::finished, task, &QObject::deleteLater);
    return task;
}

QThread *UpdateThreads::nextThread()
{
    if (pool.size() < limit()) {
        auto *thread = new QThread;
        connect(thread, &QThread::finished, this, [this, guard = QPointer<QThread>(thread)] {
            if (guard)
                reapLater(guard);
        });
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
    thread->quit();
}

void UpdateThreads::reapLater(QThread *thread)
{
    finishing.append(thread);
    if (!reaper.isActive())
        reaper.start();
}

void UpdateThreads::reap()
{
    finishing.removeIf([](const QPointer<QThread> &thread) {
        if (thread && !thread->wait(QDeadlineTimer(0)))
            return false;
        delete thread.data();
        return true;
    });
    threads.removeAll(QPointer<QThread>());
    if (finishing.isEmpty())
        reaper.stop();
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
    finishing.clear();
    reaper.stop();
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
