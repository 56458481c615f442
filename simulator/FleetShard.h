#pragma once

#include "simulator/CameraConfig.h"
#include "simulator/Fleet.h"

#include <QList>
#include <QObject>

class DiscoveryResponder;
class SharedUpdatePort;
class SimCamera;
class UpdateWorkers;
class WebApiServer;

// A slice of the fleet with its own event loop: its cameras, their HTTP servers and
// update services, and a discovery responder for them. Everything here is created
// and used in the shard's thread, so no camera state is shared between threads.
class FleetShard : public QObject
{
    Q_OBJECT
public:
    // Cameras keep their fleet-wide index, starting at firstIndex.
    FleetShard(const QList<CameraConfig> &cameras, int firstIndex, const Fleet::Settings &settings,
               int answersPerBatch, UpdateWorkers *updateWorkers, SharedUpdatePort *updatePort,
               QObject *parent = nullptr);

    // Called in the shard's thread; false with a message when a service cannot start.
    bool start(QString *error);

    // One control command for the listed fleet indices of this shard; the mode of
    // "fault" has been checked already.
    void apply(const QString &verb, const QString &argument, const QList<int> &indices);

private:
    bool startUpdateServices(QString *error);
    void rotateKey(int local);
    // The server configuration of a camera of its own key, or of the fleet's.
    bool tlsFor(const SimCamera *camera, bool ownKey, QSslConfiguration *into,
                QString *error) const;

    QList<CameraConfig> m_configs;
    int m_firstIndex;
    Fleet::Settings m_settings;
    int m_answersPerBatch;
    UpdateWorkers *m_updateWorkers;
    QList<SimCamera *> m_cameras;
    QList<WebApiServer *> m_servers; // in the order of m_cameras
    SharedUpdatePort *m_updatePort;  // null: each camera listens on its own
    DiscoveryResponder *m_discovery = nullptr;
};
