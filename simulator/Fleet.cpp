#include "Fleet.h"

#include "DiscoveryResponder.h"
#include "SimCamera.h"
#include "UpdateService.h"
#include "UpdateWorkers.h"
#include "WebApiServer.h"

#include <QTimer>

Fleet::Fleet(const QList<CameraConfig> &cameras, const Settings &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    for (int i = 0; i < cameras.size(); ++i)
        m_cameras.append(new SimCamera(i, cameras.at(i), settings.rebootTimeMs, this));
}

bool Fleet::start(QString *error)
{
    for (SimCamera *camera : std::as_const(m_cameras)) {
        auto *server = new WebApiServer(camera, m_settings.log, m_settings.httpPort, this);
        server->setLogRequests(m_settings.logRequests);
        if (!server->start(error))
            return false;
    }
    m_updateWorkers = new UpdateWorkers(this);
    for (SimCamera *camera : std::as_const(m_cameras)) {
        auto *service = new UpdateService(camera, m_updateWorkers, m_settings, this);
        if (!service->start(error))
            return false;
    }
    m_discovery = new DiscoveryResponder(m_cameras, m_settings.groups, m_settings.probePort, this);
    return m_discovery->start(error);
}

QString Fleet::command(const QString &line)
{
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("error empty command");
    const QString verb = words.first().toLower();
    if (verb == QLatin1String("quit")) {
        QTimer::singleShot(0, this, &Fleet::quitRequested);
        return QStringLiteral("ok");
    }
    static const QStringList withCamera = {QStringLiteral("fault"), QStringLiteral("clear"),
                                           QStringLiteral("down"), QStringLiteral("up"),
                                           QStringLiteral("reboot")};
    if (!withCamera.contains(verb))
        return QStringLiteral("error unknown command '%1' (fault, clear, down, up, reboot, quit)")
            .arg(verb);
    if (words.size() < 2)
        return QStringLiteral("error %1 needs a camera index").arg(verb);
    if (verb == QLatin1String("fault") && words.size() != 3)
        return QStringLiteral("error usage: fault I MODE[=ARG]");
    if (verb != QLatin1String("fault") && words.size() != 2)
        return QStringLiteral("error usage: %1 I").arg(verb);

    QList<SimCamera *> targets;
    if (words.at(1) == QLatin1String("all")) {
        targets = m_cameras;
    } else {
        bool ok = false;
        const int index = words.at(1).toInt(&ok);
        if (!ok || index < 0 || index >= m_cameras.size())
            return QStringLiteral("error no camera %1 (0 to %2)")
                .arg(words.at(1))
                .arg(m_cameras.size() - 1);
        targets.append(m_cameras.at(index));
    }
    if (verb == QLatin1String("fault")) {
        // Check once so that an invalid mode changes no camera.
        QString problem;
        FaultSet check;
        if (!check.add(words.at(2), &problem))
            return QStringLiteral("error ") + problem;
    }
    for (SimCamera *camera : std::as_const(targets)) {
        QString problem;
        if (verb == QLatin1String("fault"))
            camera->addFault(words.at(2), &problem);
        else if (verb == QLatin1String("clear"))
            camera->clearFaults();
        else if (verb == QLatin1String("down"))
            camera->setDown(true);
        else if (verb == QLatin1String("up"))
            camera->setDown(false);
        else
            camera->reboot();
    }
    return QStringLiteral("ok");
}
