#include "update/TransferGate.h"

#include "update/UpdateTask.h"

#include <QMetaObject>
#include <QThread>

TransferGate::TransferGate(int placeCount) : places(qMax(1, placeCount)) {}

int TransferGate::defaultPlaces()
{
    return 2 * qMax(1, QThread::idealThreadCount());
}

void TransferGate::enlist(UpdateTask *task)
{
    QMutexLocker lock(&mutex);
    if (!inside.contains(task) && !queue.contains(task))
        queue.append(task);
}

bool TransferGate::enter(UpdateTask *task)
{
    QMutexLocker lock(&mutex);
    if (inside.contains(task))
        return true;
    if (!queue.contains(task))
        queue.append(task);
    ready.insert(task);
    return admit(task);
}

bool TransferGate::reenter(UpdateTask *task)
{
    QMutexLocker lock(&mutex);
    if (inside.contains(task))
        return true;
    if (!returning.contains(task))
        returning.append(task);
    return admit(task);
}

void TransferGate::leave(UpdateTask *task)
{
    QMutexLocker lock(&mutex);
    queue.removeOne(task);
    ready.remove(task);
    returning.removeOne(task);
    if (inside.removeOne(task) || !queue.isEmpty())
        admit(nullptr);
}

UpdateTask *TransferGate::takeNext()
{
    if (!returning.isEmpty())
        return returning.takeFirst();
    if (queue.isEmpty() || !ready.contains(queue.first()))
        return nullptr;
    ready.remove(queue.first());
    return queue.takeFirst();
}

bool TransferGate::admit(UpdateTask *caller)
{
    bool callerIn = false;
    while (inside.size() < places) {
        UpdateTask *next = takeNext();
        if (!next)
            break;
        inside.append(next);
        if (next == caller) {
            callerIn = true;
            continue;
        }
        // Posted under the lock: a task leaves (and so is deleted) only after taking the lock,
        // so it is alive when the call is posted; a call posted to a task deleted later is
        // dropped.
        QMetaObject::invokeMethod(next, &UpdateTask::passGate, Qt::QueuedConnection);
    }
    return callerIn;
}
