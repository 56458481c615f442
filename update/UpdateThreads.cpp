#include "UpdateThreads.h"

#include "UpdateTask.h"

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {
// A thousand threads packaging at once would leave the GUI thread one share in a thousand of
// the processor, and the window would freeze for seconds. The threads of a run far larger than
// the machine has cores run at a lower priority, so the window's events come first; a smaller
// run keeps its full share, as its threads would lose time to every other program on the host.
void lowerPriority()
{
#ifdef Q_OS_LINUX
    // Linux ignores QThread's priorities for ordinary threads; a thread's nice value counts.
    setpriority(PRIO_PROCESS, id_t(gettid()), 10);
#endif
}
} // namespace

UpdateThreads::UpdateThreads(QObject *parent) : QObject(parent) {}

UpdateThreads::~UpdateThreads()
{
    stopAll();
}

bool UpdateThreads::yieldsToWindow(qsizetype cameras)
{
    return cameras > 8 * qsizetype(QThread::idealThreadCount());
}

UpdateTask *UpdateThreads::start(const QSharedPointer<CameraItem> &camera, const QString &filename,
                                 quint16 port, const QString &key, bool yieldToWindow)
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
    if (yieldToWindow) {
        connect(thread, &QThread::started, thread, &lowerPriority, Qt::DirectConnection);
        thread->start(QThread::LowPriority);
    } else {
        thread->start(QThread::InheritPriority);
    }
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
