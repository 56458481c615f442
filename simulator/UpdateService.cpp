/*
 * Accepts connections for one camera's update port and passes each to a worker thread. The
 * camera's stateChanged signal opens and closes the port through updateListening(), but only after
 * start() has succeeded. takeConnection() gathers the camera's keys and faults, builds a session,
 * moves it to a worker and queues its start there.
 */
#include "simulator/UpdateService.h"

#include "simulator/ConsoleOutput.h"
#include "simulator/SimCamera.h"
#include "simulator/UpdateSession.h"
#include "simulator/UpdateWorkers.h"
#include "update/UpdateKeyText.h"

#include <QHash>
#include <QMutex>

#include <sys/socket.h>
#include <unistd.h>

namespace {
// Deriving a key costs three thousand PBKDF2 rounds; most cameras share a password.
UpdateKeys keysFor(const QString &password)
{
    // Shared by all services. The lock is held while a key is derived, so two callers with the
    // same new password do not both do the work.
    static QMutex mutex;
    static QHash<QString, UpdateKeys> derived;
    const QMutexLocker lock(&mutex);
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

// Listens even if the camera takes no connections now, so that a port which cannot be bound is
// reported at once; updateListening() then closes it again if need be.
bool UpdateService::start(QString *error)
{
    if (!listen(m_camera->address(), m_port)) {
        *error = QStringLiteral("cannot listen on %1 update port %2: %3")
                     .arg(m_camera->address().toString())
                     .arg(m_port)
                     .arg(errorString());
        return false;
    }
    m_listens = true;
    updateListening();
    return true;
}

void UpdateService::updateListening()
{
    // Without a successful start() this service must not open the port by itself.
    if (!m_listens)
        return;
    const bool wanted = m_camera->acceptsConnections();
    if (wanted && !isListening()) {
        // A failure here is only reported; the next state change tries again.
        if (!listen(m_camera->address(), m_port))
            ConsoleOutput::error(QStringLiteral("camera %1: cannot listen again on update port: %2")
                                     .arg(m_camera->index())
                                     .arg(errorString()));
    } else if (!wanted && isListening()) {
        // Ends listening only. Sessions already handed to workers carry on.
        close();
    }
}

// Replaces the default, which would create a QTcpSocket in this thread.
void UpdateService::incomingConnection(qintptr descriptor)
{
    takeConnection(descriptor);
}

void UpdateService::refuse(qintptr descriptor)
{
    // Closed with a reset, as near as an accepted connection gets to a refused one.
    const linger reset{1, 0};
    ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(int(descriptor));
}

// Takes over the descriptor: it is refused, handed to a session or closed here.
void UpdateService::takeConnection(qintptr descriptor)
{
    // Checked here as well, since a connection may come from the shared port, which
    // updateListening() does not close.
    if (!m_camera->acceptsConnections()) {
        refuse(descriptor);
        return;
    }
    UpdateSession::Setup setup;
    setup.cameraIndex = m_camera->index();
    setup.address = m_camera->address().toString();
    setup.keys = keysFor(m_camera->config().adminPassword);
    setup.faults = m_camera->faults().update;
    setup.log = m_log;
    setup.idleMs = m_idleMs;
    // No parent, because an object with a parent cannot be moved to another thread.
    auto *session = new UpdateSession(setup);
    QObject *context = m_workers->nextContext();
    // Has to come before the queued call, so that start() finds the session living in the thread
    // it runs in.
    session->moveToThread(context->thread());
    if (!QMetaObject::invokeMethod(
            context, [session, descriptor] { session->start(descriptor); }, Qt::QueuedConnection)) {
        ::close(int(descriptor));
        // The start was not queued, so neither the descriptor nor the session has another owner.
        delete session;
    }
}
