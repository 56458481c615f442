#include "UpdateService.h"

#include "ConsoleOutput.h"
#include "SimCamera.h"
#include "UpdateKey.h"
#include "UpdateSession.h"
#include "UpdateWorkers.h"

#include <QHash>

#include <unistd.h>

namespace {
// Deriving a key costs three thousand PBKDF2 rounds; most cameras share a password.
UpdateKeys keysFor(const QString &password)
{
    static QHash<QString, UpdateKeys> derived;
    auto it = derived.find(password);
    if (it == derived.end())
        it = derived.insert(password, decodeUpdateKey(deriveUpdateKey(password)));
    return it.value();
}
} // namespace

UpdateService::UpdateService(SimCamera *camera, UpdateWorkers *workers,
                             const Fleet::Settings &settings, QObject *parent)
    : QTcpServer(parent), m_camera(camera), m_workers(workers), m_port(settings.updatePort),
      m_idleMs(settings.updateIdleMs), m_log(settings.log)
{
    connect(m_camera, &SimCamera::stateChanged, this, &UpdateService::updateListening);
}

bool UpdateService::start(QString *error)
{
    if (!listen(m_camera->address(), m_port)) {
        *error = QStringLiteral("cannot listen on %1 update port %2: %3")
                     .arg(m_camera->address().toString())
                     .arg(m_port)
                     .arg(errorString());
        return false;
    }
    updateListening();
    return true;
}

void UpdateService::updateListening()
{
    const bool wanted = m_camera->acceptsConnections();
    if (wanted && !isListening()) {
        if (!listen(m_camera->address(), m_port))
            ConsoleOutput::error(QStringLiteral("camera %1: cannot listen again on update port: %2")
                                     .arg(m_camera->index())
                                     .arg(errorString()));
    } else if (!wanted && isListening()) {
        close();
    }
}

void UpdateService::incomingConnection(qintptr descriptor)
{
    UpdateSession::Setup setup;
    setup.cameraIndex = m_camera->index();
    setup.address = m_camera->address().toString();
    setup.keys = keysFor(m_camera->config().adminPassword);
    setup.faults = m_camera->faults().update;
    setup.log = m_log;
    setup.idleMs = m_idleMs;
    auto *session = new UpdateSession(setup);
    QObject *context = m_workers->nextContext();
    session->moveToThread(context->thread());
    if (!QMetaObject::invokeMethod(
            context, [session, descriptor] { session->start(descriptor); }, Qt::QueuedConnection)) {
        ::close(int(descriptor));
        delete session;
    }
}
