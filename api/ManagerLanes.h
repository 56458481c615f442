#pragma once

#include <QList>
#include <QString>

class QNetworkAccessManager;
class QObject;

// The network access managers of one Web-API client. Each manager parses its replies on
// a network thread of its own, and with a single one that thread bounds the fill of a
// large fleet (bench-api --cameras 10000 --thread-times); a camera always goes through
// the same manager, so it keeps its one kept-alive connection.
class ManagerLanes
{
public:
    // Makes the managers in the calling thread: no redirects followed, no proxy.
    explicit ManagerLanes(int count);
    ~ManagerLanes();
    ManagerLanes(const ManagerLanes &) = delete;
    ManagerLanes &operator=(const ManagerLanes &) = delete;

    // Two where the machine has cores to spare for them, else one.
    static int defaultCount();

    QNetworkAccessManager *first() const { return managers.first(); }
    const QList<QNetworkAccessManager *> &all() const { return managers; }
    // The manager of the camera at address (a RequestQueue key).
    QNetworkAccessManager *of(const QString &address) const;
    // Stops every manager's signals from reaching receiver.
    void disconnect(QObject *receiver);

private:
    QList<QNetworkAccessManager *> managers;
};
