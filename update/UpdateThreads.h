#pragma once

#include "model/CameraItem.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QThread>

class TransferGate;
class UpdateTask;

// The threads the update tasks run in. A task is event driven and waits without using its
// thread, so the tasks of a run share a bounded number of threads. A thread per camera meant a
// thousand threads started and ended in a run; each end unmaps a stack, and the window's
// allocations and page faults queued behind those memory map changes for up to a hundred
// milliseconds (bench-update-run's GUI stall guards this).
//
// A thread ends by itself once all its tasks have answered, failed or stopped; whatever still
// waits for a silent camera is ended when this goes, so that closing the window neither hangs
// nor leaves a thread running.
class UpdateThreads : public QObject
{
    Q_OBJECT

public:
    // threadLimit: the most threads that take tasks at the same time.
    explicit UpdateThreads(int threadLimit, QObject *parent = nullptr);
    ~UpdateThreads() override;

    // A task for camera, passing gate before it connects, moved to one of the threads; it
    // begins when its init slot is invoked. The task is deleted in its thread when it ends
    // or its thread ends.
    UpdateTask *start(const QSharedPointer<CameraItem> &camera, const QString &filename,
                      quint16 port, const QString &key, TransferGate *gate);

    // Ends every thread still running and waits for it.
    void stopAll();

    int running() const;
    int limit() const { return maxThreads; }

private:
    QThread *nextThread();
    void taskEnded(QThread *thread);

    const int maxThreads;
    // Threads that take new tasks, in turn, and how many unfinished tasks each holds.
    QList<QThread *> pool;
    qsizetype turn = 0;
    QHash<QThread *, int> tasks;
    // Every thread not yet deleted; an ended thread deletes itself and drops out of here.
    QList<QPointer<QThread>> threads;
};
