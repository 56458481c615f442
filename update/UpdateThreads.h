#pragma once

#include "CameraItem.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QThread>

class UpdateTask;

// The threads of the update runs, one per camera. A thread ends by itself once its task has
// answered or failed; whatever still waits for a silent camera is ended when this goes, so
// that closing the window neither hangs nor leaves a thread running.
class UpdateThreads : public QObject
{
    Q_OBJECT

public:
    explicit UpdateThreads(QObject *parent = nullptr);
    ~UpdateThreads() override;

    // A task for camera in a new, started thread; it begins when its init slot is invoked.
    // The task is deleted in its thread when it finishes and the thread object after it.
    UpdateTask *start(const QSharedPointer<CameraItem> &camera, const QString &filename,
                      quint16 port, const QString &key);

    // Ends every thread still running and waits for it.
    void stopAll();

    int running() const;

private:
    QList<QPointer<QThread>> threads;
};
