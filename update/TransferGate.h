#pragma once

#include <QList>
#include <QMutex>
#include <QObject>

// Limits how many update tasks of the process package and send at the same time. Each sending
// task keeps a core busy; a thousand at once would leave the window a thousandth of the
// processor. A task passes the gate before it connects, so no camera waits on an idle
// connection, and leaves it once its file has gone out or it has failed.
class TransferGate
{
public:
    static TransferGate &instance();

    // True when task may start now; otherwise it is queued and its start slot (a slot taking
    // no arguments, named by startSlot) is invoked in its own thread once a place is free.
    bool enter(QObject *task, const char *startSlot);
    // The task no longer sends (finished, failed or deleted); idempotent.
    void leave(QObject *task);

    int limit() const { return places; }

private:
    TransferGate();

    QMutex mutex;
    int places;
    QList<QObject *> inside;
    struct Waiting
    {
        QObject *task;
        const char *slot;
    };
    QList<Waiting> queue;
};
