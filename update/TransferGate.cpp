#include "update/TransferGate.h"

#include "update/UpdateTask.h"

#include <QMetaObject>
#include <QThread>

TransferGate::TransferGate(int placeCount) : places(qMax(1, placeCount)) {}

int TransferGate::defaultPlaces()
{
    return 2 * qMax(1, QThread::idealThreadCount());
}

bool TransferGate::enter(UpdateTask *task, bool headOfLine)
{
    QMutexLocker lock(&mutex);
    if (inside.contains(task))
        return true;
    if (inside.size() < places) {
        inside.append(task);
        return true;
    }
    if (!queue.contains(task)) {
        if (headOfLine)
            queue.prepend(task);
        else
            queue.append(task);
    }
    return false;
}

void TransferGate::leave(UpdateTask *task)
{
    QMutexLocker lock(&mutex);
    queue.removeOne(task);
    if (!inside.removeOne(task) || queue.isEmpty())
        return;
    // Posted under the lock: a task leaves (and so is deleted) only after taking the lock, so
    // it is alive when the call is posted; a call posted to a task deleted later is dropped.
    UpdateTask *next = queue.takeFirst();
    inside.append(next);
    QMetaObject::invokeMethod(next, &UpdateTask::passGate, Qt::QueuedConnection);
}
