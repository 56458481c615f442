#pragma once

#include <QList>
#include <QMutex>
#include <QSet>

class UpdateTask;

// Limits how many update tasks of one update run package and send at the same time. Each
// sending task keeps a core busy; a thousand at once would leave the window a thousandth of the
// processor. A task passes the gate before it connects, so no camera waits on an idle
// connection, and leaves it once its file is packaged or it has failed. A task whose camera
// takes nothing for a while steps out, so that a camera that never reads holds no place; it
// asks back in, ahead of the tasks that have not begun, once its camera takes data again.
//
// Tasks of several threads enter and leave; the gate is the run's, and outlives its tasks.
class TransferGate
{
public:
    explicit TransferGate(int places = defaultPlaces());
    TransferGate(const TransferGate &) = delete;
    TransferGate &operator=(const TransferGate &) = delete;

    // Two per core: while one transfer waits for its socket to drain, another packages.
    static int defaultPlaces();

    // Takes task's place in line before it starts, so that places go in the order the tasks
    // were made (the order the cameras were chosen in), not in the order their threads ran.
    void enlist(UpdateTask *task);
    // True when task may go on now; otherwise it waits in line, and its passGate is invoked in
    // its own thread once a place is free and the tasks before it have had theirs.
    bool enter(UpdateTask *task);
    // As enter, for a task that stepped out while sending: it goes before every task that has
    // not yet had a place, behind those that stepped out and asked back earlier.
    bool reenter(UpdateTask *task);
    // The task no longer needs a place (packaged, stalled, failed or deleted); idempotent.
    void leave(UpdateTask *task);

    int limit() const { return places; }

private:
    QMutex mutex;
    const int places;
    QList<UpdateTask *> inside;
    QList<UpdateTask *> queue;
    // Tasks in the queue that have asked to enter.
    QSet<UpdateTask *> ready;
    // Tasks that stepped out while sending and asked back in, served before the queue.
    QList<UpdateTask *> returning;

    bool admit(UpdateTask *caller);
    // The next task to let in, out of its line, or null.
    UpdateTask *takeNext();
};
