#pragma once

#include "memory/HeapTrim.h"
#include "model/CameraItem.h"
#include "update/TransferGate.h"
#include "update/UpdateRunModel.h"
#include "update/UpdateThreads.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

// One update file sent to a list of cameras, a task per camera. Owns the threads the tasks run
// in and the gate that limits how many send at once, for every run of the window's life. Its
// signals name a camera by its place in the current run; those of an earlier run's tasks that
// still wait for their camera are not passed on. The current run's cameras, their states and
// results are in model().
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
    // Runs the failed and stopped cameras of the current run again, with its file, port and
    // keys; false when there are none or the run has not ended.
    bool retryFailed();
    // Ends the current run's tasks that have not begun sending and cuts those sending (those
    // that stepped out of the gate for a camera that took nothing included); those waiting for
    // their camera's answer go on. No camera begins sending after this.
    void stop();

    // For the tasks of runs started from now on.
    void setTransferTimeout(int ms) { transferTimeoutMs = ms; }
    int transferTimeout() const { return transferTimeoutMs; }

    // How many keys the latest run derived: one per distinct password.
    int keysDerived() const { return derivedKeys; }

    // A run has started and not every camera of it has ended.
    bool isRunning() const;
    bool canRetry() const;

    // Ends every task and thread, those waiting for a silent camera included, and waits.
    void endAll();

    UpdateRunModel *model() { return &runModel; }
    const UpdateRunModel *model() const { return &runModel; }
    const UpdateThreads &threads() const { return taskThreads; }
    const TransferGate &gate() const { return transferGate; }

signals:
    void prepared(QString filename, int count);
    // Every task of the run exists; each begins now.
    void tasksMade();
    void stepCompleted(int camera);
    void stepAborted(int camera);
    // Percent of its file a camera of the run has taken.
    void sendProgress(int camera, int percent);
    void taskFailed(QString text);
    // Every camera of the current run has ended; the model holds the outcome.
    void finished();
    // Reaches every task of every run; each acts on it only when its own run is stopped.
    void stopRequested();

private:
    void startRun(const QList<QSharedPointer<CameraItem>> &cameras, const QString &filename,
                  quint16 port, const QStringList &keys);
    void makeTasks();
    void makeTask(int camera);
    // The task's signals passed on, and into the model, while its run is the current one.
    void followTask(UpdateTask *task, int camera);
    void taskAnswered(int camera);
    void taskFailedAt(int camera, const QString &text);
    void taskStopped(int camera);
    void checkEnded();

    // Declared before the threads: tasks, which use the gate, end with the threads.
    TransferGate transferGate;
    UpdateThreads taskThreads;
    UpdateRunModel runModel;
    // The tasks' sockets and packaging buffers are freed on many threads' heaps, which the C
    // library keeps: without a trim after each run, every run of a long session added to the
    // resident memory (scripts/soak.sh).
    HeapTrim trimmer;
    int runNumber = 0;
    int derivedKeys = 0;
    int transferTimeoutMs;

    // What a retry needs of the current run.
    struct Run
    {
        QList<QSharedPointer<CameraItem>> cameras;
        QString filename;
        quint16 port = 0;
        QStringList keys; // one per camera
        std::shared_ptr<std::atomic_bool> stopFlag;
        bool ended = false;
    };
    std::optional<Run> current;
    // The next camera of the current run without a task yet, while tasks are being made.
    std::optional<qsizetype> nextTask;
};
