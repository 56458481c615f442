#include "api/ManagerLanes.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QThread>

ManagerLanes::ManagerLanes(int count)
{
    for (int i = 0; i < qMax(1, count); ++i) {
        auto *manager = new QNetworkAccessManager;
        // The tool talks to the camera's own address only: a redirect would take the
        // login form (password included) or a download to whatever host a camera names.
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // Nor through a proxy: the login form would reach it in clear. Asking the system
        // for one also costs a round trip to Qt's proxy thread per request (bench-api).
        manager->setProxy(QNetworkProxy::NoProxy);
        managers.append(manager);
    }
}

ManagerLanes::~ManagerLanes()
{
    qDeleteAll(managers);
}

int ManagerLanes::defaultCount()
{
    // Two network threads take a fleet's fill off the one worker thread's heels; beyond
    // two the worker itself bounds it (bench-api --cameras 10000 --thread-times).
    return QThread::idealThreadCount() >= 4 ? 2 : 1;
}

QNetworkAccessManager *ManagerLanes::of(const QString &address) const
{
    return managers.at(int(qHash(address) % size_t(managers.size())));
}

void ManagerLanes::disconnect(QObject *receiver)
{
    for (QNetworkAccessManager *manager : std::as_const(managers))
        manager->disconnect(receiver);
}
