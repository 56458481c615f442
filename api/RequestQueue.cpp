#include "api/RequestQueue.h"

#include "api/DescriptorLimit.h"

#include <QList>
#include <QMetaObject>
#include <QNetworkReply>
#include <QUrl>

#include <utility>

RequestQueue::RequestQueue(Starter starter, QObject *parent)
    : QObject(parent), start(std::move(starter))
{
    // Two clients share the process with its files, pipes and the update links: each
    // takes at most a quarter of what the limit allows.
    const qint64 limit = descriptorLimit();
    maxInFlight = int(limit > 0 ? qBound(qint64(16), limit / 4, qint64(512)) : 512);
    connect(&sweepTimer, &QTimer::timeout, this, &RequestQueue::sweep);
    setDeadline(deadlineMs);
}

void RequestQueue::setDeadline(int milliseconds)
{
    deadlineMs = qMax(1, milliseconds);
    // Coarse on purpose: a request ends at most a quarter of its deadline late.
    sweepTimer.setInterval(qBound(20, deadlineMs / 4, 1000));
}

QString RequestQueue::keyOf(const QUrl &url)
{
    // The scheme is part of it: a session cookie set over HTTPS never goes out over
    // plain HTTP, and the two never share a camera's slots.
    const bool secure = url.scheme() == QLatin1String("https");
    return url.scheme() + QLatin1String("://") + url.host() + QLatin1Char(':') +
           QString::number(url.port(secure ? 443 : 80));
}

void RequestQueue::enqueue(const QString &key, quint32 id, bool transfer)
{
    Link &link = links[key];
    if (link.key.isEmpty())
        link.key = key;
    link.queue.push_back({id, transfer});
    list(&link);
    schedulePump();
}

void RequestQueue::schedulePump()
{
    if (pumpQueued)
        return;
    pumpQueued = true;
    QMetaObject::invokeMethod(this, &RequestQueue::pump, Qt::QueuedConnection);
}

void RequestQueue::pump()
{
    pumpQueued = false;
    // Only links that may send now are listed, so every turn sends: with thousands of
    // cameras busy, a freed slot costs no walk past them (bench-api --cameras 10000).
    while (!ready.empty() && flying.size() < maxInFlight) {
        Link *link = ready.front();
        startNext(link);
        if (link->queue.empty() || link->inFlight >= perCamera) {
            link->listed = false;
            ready.pop_front();
            forgetIfIdle(link);
        }
    }
    for (Link *link : std::exchange(cooling, {})) {
        link->warm = false;
        forgetIfIdle(link);
    }
}

void RequestQueue::list(Link *link)
{
    if (link->listed || link->queue.empty() || link->inFlight >= perCamera)
        return;
    link->listed = true;
    if (link->warm)
        ready.push_front(link);
    else
        ready.push_back(link);
}

void RequestQueue::startNext(Link *link)
{
    const Waiting next = link->queue.front();
    link->queue.pop_front();
    // With fewer waiting than may fly, no later request will take this connection.
    const bool closeAfter = link->queue.size() < size_t(perCamera);
    QNetworkReply *reply = start(next.id, closeAfter);
    if (!reply)
        return;
    link->warm = false;
    Flying entry{link, reply, QElapsedTimer(), next.transfer,
                 reply->request().rawHeader("Connection") != "close"};
    entry.sent.start();
    flying.insert(next.id, entry);
    ++link->inFlight;
    if (!sweepTimer.isActive())
        sweepTimer.start();
}

bool RequestQueue::finished(quint32 id)
{
    const auto it = flying.find(id);
    if (it == flying.end())
        return false;
    Link *link = it->link;
    const bool timedOut = it->timedOut;
    const bool kept = it->keepsConnection;
    flying.erase(it);
    --link->inFlight;
    if (kept && link->inFlight == 0 && !link->warm) {
        link->warm = true;
        cooling.push_back(link);
    }
    list(link);
    forgetIfIdle(link);
    if (flying.isEmpty())
        sweepTimer.stop();
    return timedOut;
}

void RequestQueue::sweep()
{
    QList<QNetworkReply *> late;
    for (auto it = flying.begin(); it != flying.end(); ++it) {
        if (!it->transfer && !it->timedOut && it->sent.hasExpired(deadlineMs)) {
            it->timedOut = true;
            late.append(it->reply);
        }
    }
    // Aborting finishes the reply at once, which changes the table above.
    for (QNetworkReply *reply : std::as_const(late))
        reply->abort();
}

void RequestQueue::forgetIfIdle(Link *link)
{
    if (link->inFlight == 0 && link->queue.empty() && !link->listed && !link->warm)
        links.erase(link->key);
}
