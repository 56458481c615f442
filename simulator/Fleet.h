#pragma once

#include "CameraConfig.h"

#include <QHostAddress>
#include <QList>
#include <QObject>

class DiscoveryResponder;
class SimCamera;
class UpdateWorkers;

// All simulated cameras of one process with their network services. Each service
// is its own class; the update service joins them here.
class Fleet : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        QList<QHostAddress> groups;
        quint16 probePort = 4800;
        quint16 httpPort = 80;
        quint16 updatePort = 4799;
        // A sender silent this long before its update is complete is answered "truncated".
        int updateIdleMs = 10000;
        int rebootTimeMs = 3000;
        bool log = false;
        bool logRequests = false;
    };

    Fleet(const QList<CameraConfig> &cameras, const Settings &settings, QObject *parent = nullptr);

    bool start(QString *error);
    int size() const { return int(m_cameras.size()); }

    // Runs one control command; returns "ok" or "error <text>".
    QString command(const QString &line);

signals:
    void quitRequested();

private:
    QList<SimCamera *> m_cameras;
    DiscoveryResponder *m_discovery = nullptr;
    UpdateWorkers *m_updateWorkers = nullptr;
    Settings m_settings;
};
