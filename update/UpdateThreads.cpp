#include "UpdateThreads.h"

#include "UpdateTask.h"

UpdateThreads::UpdateThreads(QObject *parent) : QObject(parent) {}

UpdateThreads::~UpdateThreads()
{
    stopAll();
}

UpdateTask *UpdateThreads::start(const QSharedPointer<CameraItem> &camera, const QString &filename,
                                 quint16 port, const QString &key)
{
    // Threads of earlier runs that have ended leave empty entries; drop them as a run starts.
    threads.removeAll(QPointer<QThread>());

    auto *thread = new QThread;
    auto *task = new UpdateTask(camera, filename, port, key);
    task->moveToThread(thread);
    connect(task, &UpdateTask::error, task, &QObject::deleteLater);
    connect(task, &UpdateTask::error, thread, &QThread::quit);
    connect(task, &UpdateTask::updateStatus, task, &QObject::deleteLater);
    connect(task, &UpdateTask::updateStatus, thread, &QThread::quit);
    // A task still waiting when its thread is told to end goes with the thread.
    connect(thread, &QThread::finished, task, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
    threads.append(thread);
    return task;
}

void UpdateThreads::stopAll()
{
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
