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
// task's request to the same camera is still out; at a rate of 0 requests start at
// least minGapMs apart. After failures it waits longer and longer (1 s, 2 s, 4 s
// ... 30 s) and returns to its rate with the next image. What went wrong is told
// by statusChanged, once per change, for the view to show. GUI thread only.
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

    int interval() const { return requestedMs; }
    // Started and not stopped since, also while it waits for an answer.
    bool isActive() const { return timer.isActive() || paused; }
    QSharedPointer<CameraItem> currentCamera() const { return camera; }
    bool requestInFlight() const { return !pendingUrl.isEmpty(); }

    // A request left unanswered this long is given up (the client's own time-out
    // normally ends it first).
    static constexpr int answerLimitMs = 60000;
    // After a failed request the next one waits at least this long, twice as long
    // after each further failure, up to longestRetryDelayMs.
    static constexpr int retryDelayMs = 1000;
    static constexpr int longestRetryDelayMs = 30000;
    // Shortest time between two requests, also at a rate of 0.
    static constexpr int minGapMs = 100;
    // The wait after failures failed requests in a row (1 or more).
    static int retryDelayAfter(int failures, int firstMs = retryDelayMs,
                               int longestMs = longestRetryDelayMs);
    // Other waits after failures, so that a test need not wait 30 s.
    void setRetryDelays(int firstMs, int longestMs);
    // The error shown now; empty while images arrive.
    QString status() const { return lastError; }

signals:
    void fetchingImage(QSharedPointer<CameraItem> cam);
    void gotImage(QSharedPointer<QByteArray> image);
    // The request for the camera failed with another text than before, or an image
    // came after failures (an empty text).
    void statusChanged(QString text);

public slots:
    void fetchImage();
    void receiveImage(QSharedPointer<CameraItem> cam, QSharedPointer<QByteArray> image);

private:
    void receiveFailure(const QSharedPointer<CameraItem> &cam, const QString &reason);
    void setStatus(const QString &text);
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
    int requestedMs = 3000;
    // Failed requests for the camera in a row.
    int failures = 0;
    int firstRetryMs = retryDelayMs;
    int longestRetryMs = longestRetryDelayMs;
    QString lastError;
};
