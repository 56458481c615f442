#pragma once

#include "model/CameraItem.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QTimer>
#include <QUrl>

class CameraAPI;

// Asks the Web-API client for one camera's live snapshot at a set rate and passes
// on the images of that camera, whoever asked for them. A request goes out only
// once the one before it has been answered or has failed, and never while another
// task's request to the same camera is still out: a rate of 0 means "as fast as
// the camera answers", not a flood. GUI thread only.
class SnapshotTask : public QObject
{
    Q_OBJECT

public:
    explicit SnapshotTask(CameraAPI *api);
    ~SnapshotTask() override;

    void start();
    void stop();
    // Milliseconds between requests; a running timer restarts with it.
    void setInterval(int milliseconds);
    void setCamera(const QSharedPointer<CameraItem> &cam);

    int interval() const { return timer.interval(); }
    // Started and not stopped since, also while it waits for an answer.
    bool isActive() const { return timer.isActive() || paused; }
    QSharedPointer<CameraItem> currentCamera() const { return camera; }
    bool requestInFlight() const { return !pendingUrl.isEmpty(); }

    // A request left unanswered this long is given up (the client's own time-out
    // normally ends it first).
    static constexpr int answerLimitMs = 60000;
    // After a failed request the next one waits at least this long.
    static constexpr int retryDelayMs = 1000;

signals:
    void fetchingImage(QSharedPointer<CameraItem> cam);
    void gotImage(QSharedPointer<QByteArray> image);

public slots:
    void fetchImage();
    void receiveImage(QSharedPointer<CameraItem> cam, QSharedPointer<QByteArray> image);

private:
    void receiveFailure(const QSharedPointer<CameraItem> &cam);
    // The request to url has ended; the next one may go if one is due.
    void answered(const QString &url, bool failed);
    void sendIfDue();
    void giveUp();

    QTimer timer;
    QSharedPointer<CameraItem> camera;
    const CameraAPI *client;
    // The camera the request in flight went to, empty when none is.
    QString pendingUrl;
    // A tick came while a request was out: the next request goes when it ends.
    bool due = false;
    // The timer is held while a request is out, since at rate 0 it would spin.
    bool paused = false;
    QTimer watchdog;
    QTimer retryDelay;
};
