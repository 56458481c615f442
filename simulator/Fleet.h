#pragma once

#include "simulator/CameraConfig.h"
#include "simulator/TlsIdentity.h"

#include <QHostAddress>
#include <QList>
#include <QObject>

class FleetShard;
class SharedUpdatePort;
class QThread;
class UpdateWorkers;

// All simulated cameras of one process. The cameras are split into shards, each
// with its own event-loop thread, so a large fleet is served by several cores and
// no thread polls more than a slice of the sockets.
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
        int threads = 0;         // 0: chosen from the fleet size and the cores
        TlsIdentity tlsIdentity; // the key every HTTPS camera shares; made by start
        // Probes taken on each camera's own address too (a socket per camera).
        bool directProbes = true;
    };

    Fleet(const QList<CameraConfig> &cameras, const Settings &settings, QObject *parent = nullptr);
    ~Fleet() override;

    bool start(QString *error);
    int size() const { return m_count; }

    // Runs one control command; returns "ok" or "error <text>".
    QString command(const QString &line);

    // Shards used for a fleet of this size when none is asked for: one per
    // camerasPerThread cameras, at most maxThreads and the cores.
    static int defaultThreads(int cameras);
    static constexpr int camerasPerThread = 500;
    static constexpr int maxThreads = 8;

signals:
    void quitRequested();

private:
    FleetShard *shardOf(int camera) const;

    QList<CameraConfig> m_configs; // until start
    int m_count;
    Settings m_settings;
    int m_perShard = 1;
    QList<QThread *> m_threads;
    QList<FleetShard *> m_shards;
    UpdateWorkers *m_updateWorkers = nullptr;
    SharedUpdatePort *m_updatePort = nullptr;
};
