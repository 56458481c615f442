#include "update/TransferGate.h"

#include <QMetaObject>
#include <QThread>

TransferGate &TransferGate::instance()
{
    static TransferGate gate;
    return gate;
}

TransferGate::TransferGate() : places(2 * qMax(1, QThread::idealThreadCount())) {}

bool TransferGate::enter(QObject *task, const char *startSlot)
{
    QMutexLocker lock(&mutex);
    if (inside.size() < places) {
        inside.append(task);
        return true;
    }
    queue.append(Waiting{task, startSlot});
    return false;
}

void TransferGate::leave(QObject *task)
{
    QMutexLocker lock(&mutex);
    queue.removeIf([task](const Waiting &waiting) { return waiting.task == task; });
    if (!inside.removeOne(task))
        return;
    if (queue.isEmpty())
        return;
    // Invoked under the lock: a task leaves (and so is deleted) only after taking the lock, so
    // it is alive when the call is posted; a call posted to a task deleted later is dropped.
    const Waiting next = queue.takeFirst();
    inside.append(next.task);
    QMetaObject::invokeMethod(next.task, next.slot, Qt::QueuedConnection);
}
