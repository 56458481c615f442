#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <list>
#include <unordered_map>
#include <vector>

class QNetworkReply;

// Paces the requests of one Web-API client. Each camera address has one request on
// the wire and the rest wait here, so a camera is served over one kept-alive
// connection and its clock starts when a request really goes out (a second request
// on the wire would cost a second connection per camera: bench-api's connection
// count). The client as a whole has a bounded number of requests in flight, and
// cameras are fed from a list as slots free up. The last request of a camera asks
// the camera to close the connection, so a camera with nothing outstanding holds no
// socket.
//
// Requests that are not transfers are given an overall deadline, checked by one
// coarse sweep over what is in flight rather than by a timer per request.
class RequestQueue : public QObject
{
    Q_OBJECT

public:
    // Starts one request on the wire, asking for the connection to close after it when
    // closeAfter is set. Returns null when nothing could be sent; the request then
    // counts as done.
    using Starter = std::function<QNetworkReply *(quint32 id, bool closeAfter)>;

    explicit RequestQueue(Starter starter, QObject *parent = nullptr);

    static constexpr int perCamera = 1;

    // Overall deadline of requests that are not transfers, from when they were sent.
    void setDeadline(int milliseconds);
    int deadline() const { return deadlineMs; }

    // Queues request id for the camera at address key; a transfer (download or
    // upload) is left to the progress-based time-out of its reply instead of the
    // deadline. Sending starts from the event loop, so a burst is queued whole first.
    void enqueue(const QString &key, quint32 id, bool transfer);
    // The reply of id has finished: frees its slot for the next pump. Returns true when
    // the sweep ended it for running out of time. A connection that was kept open goes
    // first to the requests its camera queues before that pump (a login's followers), so
    // they find it still open instead of waiting behind every other camera.
    bool finished(quint32 id);
    // Starts what the free slots allow.
    void pump();

    // The address key of a URL: scheme, host and port.
    static QString keyOf(const QUrl &url);

private:
    struct Waiting
    {
        quint32 id;
        bool transfer;
    };
    struct Link
    {
        QString key;
        std::deque<Waiting> queue;
        int inFlight = 0;
        bool listed = false; // in the ready list: requests wait and a slot is free
        bool warm = false;   // its connection was just kept open: its next request goes first
    };
    struct Flying
    {
        Link *link;
        QNetworkReply *reply;
        QElapsedTimer sent;
        bool transfer;
        bool keepsConnection; // sent without asking the camera to close
        bool timedOut = false;
    };

    void schedulePump();
    void list(Link *link);
    void startNext(Link *link);
    void sweep();
    void forgetIfIdle(Link *link);

    Starter start;
    // At most this many requests on the wire at once: 512, fewer when the descriptor
    // limit is low (each costs a socket).
    int maxInFlight = 512;
    int deadlineMs = 30000;
    bool pumpQueued = false;
    std::unordered_map<QString, Link> links; // node-based: a Link never moves
    std::list<Link *> ready;                 // links that may send now, oldest first
    std::vector<Link *> cooling;             // warm links, until the next pump
    QHash<quint32, Flying> flying;
    QTimer sweepTimer;
};
