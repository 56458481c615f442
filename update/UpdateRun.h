#pragma once

#include "model/CameraItem.h"
#include "update/TransferGate.h"
#include "update/UpdateThreads.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <optional>

// One update file sent to a list of cameras, a task per camera. Owns the threads the tasks run
// in and the gate that limits how many send at once, for every run of the window's life. Its
// signals name a camera by its place in the current run; those of an earlier run's tasks that
// still wait for their camera are not passed on.
class UpdateRun : public QObject
{
    Q_OBJECT

public:
    explicit UpdateRun(QObject *parent = nullptr);
    ~UpdateRun() override;

    // Starts a run of cameras, in this order: emits prepared at once, makes the tasks a batch
    // per turn of the event loop and starts them all with tasksMade. A run still being set up
    // is completed first, so that its tasks count for it. ownPasswords, when given, holds one
    // entry per camera: a camera's own administrator password, or empty for password.
    void start(const QList<QSharedPointer<CameraItem>> &cameras, const QString &filename,
               quint16 port, const QString &password, const QStringList &ownPasswords = {});

    // How many keys the latest run derived: one per distinct password.
    int keysDerived() const { return derivedKeys; }

    // Ends every task and thread, those waiting for a silent camera included, and waits.
    void endAll();

    const UpdateThreads &threads() const { return taskThreads; }
    const TransferGate &gate() const { return transferGate; }

signals:
    void prepared(QString filename, int count);
    // Every task of the run exists; each begins now.
    void tasksMade();
    void stepCompleted(int camera);
    void stepAborted(int camera);
    void taskFailed(QString text);

private:
    void makeTasks();
    void makeTask(int camera);

    // Declared before the threads: tasks, which use the gate, end with the threads.
    TransferGate transferGate;
    UpdateThreads taskThreads;
    int runNumber = 0;
    int derivedKeys = 0;

    // The run whose tasks are still being made.
    struct PendingRun
    {
        QList<QSharedPointer<CameraItem>> cameras;
        QString filename;
        quint16 port;
        QStringList keys; // one per camera
        qsizetype next;
    };
    std::optional<PendingRun> pendingRun;
};
