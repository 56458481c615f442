#pragma once

#include "model/CameraItem.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QThread>
#include <QTimer>

class UpdateTask;

// The threads the update tasks run in. A task is event driven and waits without using its
// thread, so the tasks of a run share a bounded number of threads, four per transfer the gate
// lets send at once. A thread per camera meant a thousand threads started and ended in a run;
// each end unmaps a stack, and the window's allocations and page faults queued behind those
// memory map changes for up to a hundred milliseconds.
//
// A thread ends by itself once all its tasks have answered or failed; whatever still waits
// for a silent camera is ended when this goes, so that closing the window neither hangs nor
// leaves a thread running.
class UpdateThreads : public QObject
{
    Q_OBJECT

public:
    explicit UpdateThreads(QObject *parent = nullptr);
    ~UpdateThreads() override;

    // A task for camera, moved to one of the threads; it begins when its init slot is
    // invoked. The task is deleted in its thread when it finishes or its thread ends.
    UpdateTask *start(const QSharedPointer<CameraItem> &camera, const QString &filename,
                      quint16 port, const QString &key);

    // Ends every thread still running and waits for it.
    void stopAll();

    int running() const;
    // The most threads that take tasks at the same time.
    static int limit();

private:
    QThread *nextThread();
    void taskEnded(QThread *thread);
    void reapLater(QThread *thread);
    void reap();

    // Threads that take new tasks, in turn, and how many unfinished tasks each holds.
    QList<QThread *> pool;
    qsizetype turn = 0;
    QHash<QThread *, int> tasks;
    QList<QPointer<QThread>> threads;
    // Threads that have announced their end; deleting one before it has really ended would
    // make the window wait for it.
    QList<QPointer<QThread>> finishing;
    QTimer reaper;
};
