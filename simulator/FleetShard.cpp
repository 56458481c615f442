/*
 * Builds one slice of the fleet inside its own thread and carries out control commands on it.
 * Start-up makes a camera and its HTTP server in pairs, then the update services, and last the
 * discovery responder, which takes the finished camera list. The camera and server lists share
 * positions, and a fleet index minus the first index gives that position. The first failure ends
 * start-up and leaves its message with the caller.
 */
#include "simulator/FleetShard.h"

#include "simulator/ConsoleOutput.h"
#include "simulator/DiscoveryResponder.h"
#include "simulator/SharedUpdatePort.h"
#include "simulator/SimCamera.h"
#include "simulator/UpdateService.h"
#include "simulator/WebApiServer.h"

FleetShard::FleetShard(const QList<CameraConfig> &cameras, int firstIndex,
                       const Fleet::Settings &settings, int answersPerBatch,
                       UpdateWorkers *updateWorkers, SharedUpdatePort *updatePort, QObject *parent)
    : QObject(parent), m_configs(cameras), m_firstIndex(firstIndex), m_settings(settings),
      m_answersPerBatch(answersPerBatch), m_updateWorkers(updateWorkers), m_updatePort(updatePort)
{}

bool FleetShard::start(QString *error)
{
    for (int i = 0; i < m_configs.size(); ++i) {
        auto *camera =
            new SimCamera(m_firstIndex + i, m_configs.at(i), m_settings.rebootTimeMs, this);
        m_cameras.append(camera);
        auto *server = new WebApiServer(camera, m_settings.log, m_settings.httpPort, this);
        m_servers.append(server);
        server->setLogRequests(m_settings.logRequests);
        if (m_configs.at(i).tls) {
            QSslConfiguration tls;
            if (!tlsFor(camera, m_configs.at(i).ownTlsKey, &tls, error))
                return false;
            server->setTls(tls);
        }
        if (!server->start(error))
            return false;
    }
    // Each camera now holds its own copy, which rotateKey reads through config().
    m_configs.clear();
    if (!startUpdateServices(error))
        return false;
    m_discovery = new DiscoveryResponder(m_cameras, m_settings.groups, m_settings.probePort,
                                         m_answersPerBatch, m_settings.directProbes, this);
    return m_discovery->start(error);
}

// Generates a new identity on every call with ownKey set, so two calls for one camera give
// different keys. The target is written only on success.
bool FleetShard::tlsFor(const SimCamera *camera, bool ownKey, QSslConfiguration *into,
                        QString *error) const
{
    if (!ownKey) {
        *into = m_settings.tlsIdentity.serverConfiguration();
        return true;
    }
    const TlsIdentity own =
        TlsIdentity::generate(QStringLiteral("camera-sim %1").arg(camera->index()), error);
    if (own.isNull())
        return false;
    *into = own.serverConfiguration();
    return true;
}

bool FleetShard::startUpdateServices(QString *error)
{
    for (SimCamera *camera : std::as_const(m_cameras)) {
        auto *service = new UpdateService(camera, m_updateWorkers, m_settings, this);
        if (m_updatePort) {
            // A service on the shared port is registered instead of started, because its
            // connections are accepted there and handed over.
            m_updatePort->add(camera->address(), service);
            continue;
        }
        if (!service->start(error))
            return false;
    }
    return true;
}

// Any verb not named in the chain ends in a reboot, so the caller must pass known verbs only. The
// indices must belong to this shard: with a first index of 500, fleet index 503 is local camera 3.
void FleetShard::apply(const QString &verb, const QString &argument, const QList<int> &indices)
{
    for (const int index : indices) {
        SimCamera *camera = m_cameras.at(index - m_firstIndex);
        QString problem;
        if (verb == QLatin1String("fault"))
            camera->addFault(argument, &problem);
        else if (verb == QLatin1String("clear"))
            camera->clearFaults();
        else if (verb == QLatin1String("down"))
            camera->setDown(true);
        else if (verb == QLatin1String("up"))
            camera->setDown(false);
        else if (verb == QLatin1String("tls-rotate"))
            rotateKey(index - m_firstIndex);
        else
            camera->reboot();
    }
}

// Gives the camera a key of its own even if it started with the fleet's. If generation fails, the
// server keeps its current configuration.
void FleetShard::rotateKey(int local)
{
    SimCamera *camera = m_cameras.at(local);
    if (!camera->config().tls)
        return;
    QSslConfiguration tls;
    QString problem;
    if (tlsFor(camera, true, &tls, &problem))
        m_servers.at(local)->replaceTls(tls);
    else
        ConsoleOutput::error(QStringLiteral("camera %1: %2").arg(camera->index()).arg(problem));
}
