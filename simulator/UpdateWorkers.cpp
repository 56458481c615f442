/*
 * Keeps a fixed set of running threads, each with a plain object living in it, and hands those
 * objects out in rotation as targets for queued calls.
 */
#include "simulator/UpdateWorkers.h"

UpdateWorkers::UpdateWorkers(QObject *parent) : QObject(parent)
{
    const int count = qMax(1, QThread::idealThreadCount());
    for (int i = 0; i < count; ++i) {
        auto *thread = new QThread;
        auto *context = new QObject;
        context->moveToThread(thread);
        connect(thread, &QThread::finished, context, &QObject::deleteLater);
        thread->start();
        threads.append(thread);
        contexts.append(context);
    }
}

UpdateWorkers::~UpdateWorkers()
{
    // All are told to quit before any is waited for, so they wind down in parallel.
    for (QThread *thread : std::as_const(threads))
        thread->quit();
    for (QThread *thread : std::as_const(threads)) {
        thread->wait();
        delete thread;
    }
}

QObject *UpdateWorkers::nextContext()
{
    const int mine = turn.fetchAndAddRelaxed(1);
    // Unsigned, so the index stays in range after the counter wraps to negative.
    return contexts.at(int(uint(mine) % uint(contexts.size())));
}
