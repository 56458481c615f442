#pragma once

#include "simulator/CameraConfig.h"

#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>

class UpdateService;

// The update port of every loopback camera of the fleet in one listening socket: bound
// to the IPv4 wildcard but tied to the loopback interface, so nothing outside this
// machine reaches it. Each connection goes to the update service of the address it
// was made to, in that service's thread.
class SharedUpdatePort : public QTcpServer
{
    Q_OBJECT
public:
    // True when every camera has an IPv4 loopback address.
    static bool canServe(const QList<CameraConfig> &cameras);
    // The open port, or null when it cannot be bound (then each camera listens alone).
    static SharedUpdatePort *open(quint16 port, QObject *parent);

    // Called from the shards' threads while they start.
    void add(const QHostAddress &address, UpdateService *service);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    explicit SharedUpdatePort(QObject *parent) : QTcpServer(parent) {}

    QMutex m_mutex;
    QHash<quint32, QPointer<UpdateService>> m_services;
};
