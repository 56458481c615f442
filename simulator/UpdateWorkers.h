#pragma once

#include <QAtomicInt>
#include <QList>
#include <QObject>
#include <QThread>

// The threads that carry the update connections of the whole fleet, one per core: checking
// and decrypting a hundred parallel uploads needs more than the main thread's one core.
class UpdateWorkers : public QObject
{
    Q_OBJECT
public:
    explicit UpdateWorkers(QObject *parent = nullptr);
    ~UpdateWorkers() override;

    // The next thread in turn; every object living there is handed over by queued calls.
    QObject *nextContext();

private:
    QList<QThread *> threads;
    QList<QObject *> contexts;
    QAtomicInt turn = 0; // the fleet's threads take turns too
};
