#include "dialogs/SnapshotTask.h"

#include "api/CameraAPI.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// Camera URLs with a snapshot request of some task in flight, per client. Tasks
// on the same camera take turns and share the images, so the camera sees one
// request at a time however many tasks watch it.
QSet<QString> &requestsInFlight(const CameraAPI *client)
{
    static QHash<const CameraAPI *, QSet<QString>> perClient;
    return perClient[client];
}

QString urlOf(const QSharedPointer<CameraItem> &cam)
{
    return cam ? cam->url(QStringLiteral("/")).toString() : QString();
}

} // namespace

SnapshotTask::SnapshotTask(CameraAPI *api) : QObject(nullptr), client(api)
{
    watchdog.setSingleShot(true);
    watchdog.setInterval(answerLimitMs);
    retryDelay.setSingleShot(true);
    retryDelay.setInterval(retryDelayMs);

    connect(&timer, &QTimer::timeout, this, &SnapshotTask::fetchImage);
    connect(this, &SnapshotTask::fetchingImage, api, &CameraAPI::fetchLiveSnapshot);
    connect(api, &CameraAPI::liveImage, this, &SnapshotTask::receiveImage);
    connect(api, &CameraAPI::snapshotFailed, this, &SnapshotTask::receiveFailure);
    setInterval(3000);
    connect(&watchdog, &QTimer::timeout, this, &SnapshotTask::giveUp);
    connect(&retryDelay, &QTimer::timeout, this, &SnapshotTask::sendIfDue);
}

SnapshotTask::~SnapshotTask()
{
    timer.stop();
    // Nobody will see the answer of a request still out; the next task on that
    // camera must not wait for it.
    if (!pendingUrl.isEmpty())
        requestsInFlight(client).remove(pendingUrl);
    camera.reset();
}

void SnapshotTask::start()
{
    paused = false;
    timer.start();
}

void SnapshotTask::stop()
{
    timer.stop();
    paused = false;
    due = false;
    retryDelay.stop();
}

void SnapshotTask::setInterval(int milliseconds)
{
    requestedMs = milliseconds;
    // "As fast as the camera answers" still leaves the camera a breath between
    // requests: a camera answering at once would see hundreds a second.
    timer.setInterval(std::max(milliseconds, int(minGapMs)));
}

int SnapshotTask::retryDelayAfter(int failures, int firstMs, int longestMs)
{
    qint64 delay = firstMs;
    for (int i = 1; i < failures && delay < longestMs; ++i)
        delay *= 2;
    return int(std::min<qint64>(delay, longestMs));
}

void SnapshotTask::setRetryDelays(int firstMs, int longestMs)
{
    firstRetryMs = firstMs;
    longestRetryMs = longestMs;
}

void SnapshotTask::setCamera(const QSharedPointer<CameraItem> &cam)
{
    camera = cam;
    // A wait after a failure belonged to the camera before, and so did its error.
    retryDelay.stop();
    failures = 0;
    setStatus(QString());
}

void SnapshotTask::setStatus(const QString &text)
{
    if (text == lastError)
        return;
    lastError = text;
    emit statusChanged(text);
}

void SnapshotTask::fetchImage()
{
    if (!camera)
        return;
    const QString url = urlOf(camera);
    if (!pendingUrl.isEmpty() || retryDelay.isActive() || requestsInFlight(client).contains(url)) {
        due = true;
        if (timer.isActive() && timer.interval() == 0) {
            timer.stop();
            paused = true;
        }
        return;
    }
    due = false;
    pendingUrl = url;
    requestsInFlight(client).insert(url);
    watchdog.start();
    emit fetchingImage(camera);
}

void SnapshotTask::receiveImage(QSharedPointer<CameraItem> cam, QSharedPointer<QByteArray> image)
{
    if (!cam)
        return;
    const QString url = urlOf(cam);
    if (camera && url == urlOf(camera)) {
        // Back to the set rate: the camera answers again.
        failures = 0;
        retryDelay.stop();
        setStatus(QString());
        emit gotImage(image);
    }
    answered(url, false);
}

void SnapshotTask::receiveFailure(const QSharedPointer<CameraItem> &cam, const QString &reason)
{
    if (!cam)
        return;
    const QString url = urlOf(cam);
    if (camera && url == urlOf(camera)) {
        ++failures;
        retryDelay.setInterval(retryDelayAfter(failures, firstRetryMs, longestRetryMs));
        setStatus(reason);
    }
    answered(url, true);
}

void SnapshotTask::answered(const QString &url, bool failed)
{
    if (url == pendingUrl) {
        // Only the task that sent a request frees its camera for the others.
        requestsInFlight(client).remove(url);
        pendingUrl.clear();
        watchdog.stop();
    } else if (url != urlOf(camera)) {
        return;
    }
    if (failed && url == urlOf(camera))
        retryDelay.start();
    if (paused) {
        paused = false;
        timer.start();
    }
    // Another task's request may be the one that ended: it frees the camera when
    // its own receiver runs, which may come after this one.
    if (due)
        QMetaObject::invokeMethod(this, &SnapshotTask::sendIfDue, Qt::QueuedConnection);
}

void SnapshotTask::sendIfDue()
{
    if (due && !retryDelay.isActive())
        fetchImage();
}

void SnapshotTask::giveUp()
{
    if (pendingUrl.isEmpty())
        return;
    if (pendingUrl == urlOf(camera))
        receiveFailure(camera, tr("Camera %0 at %1: No live picture within %2 s")
                                   .arg(camera->serial(), camera->addressText())
                                   .arg(answerLimitMs / 1000));
    else
        answered(pendingUrl, true);
}
