#include "simulator/Fleet.h"

#include "simulator/FaultSet.h"
#include "simulator/FleetShard.h"
#include "simulator/SharedUpdatePort.h"
#include "simulator/UpdateWorkers.h"

#include <QMap>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <sys/resource.h>

namespace {
// The tool that probes reads answers at a few tens of thousands a second; the
// whole fleet answers at about this pace, however many shards it has.
const int answersPerMsForFleet = 32;
} // namespace

Fleet::Fleet(const QList<CameraConfig> &cameras, const Settings &settings, QObject *parent)
    : QObject(parent), m_configs(cameras), m_count(int(cameras.size())), m_settings(settings)
{}

Fleet::~Fleet()
{
    for (QThread *thread : std::as_const(m_threads)) {
        thread->quit();
        thread->wait();
    }
}

int Fleet::defaultThreads(int cameras)
{
    const int cores = std::max(1, QThread::idealThreadCount());
    return std::clamp(cameras / camerasPerThread, 1, std::min(maxThreads, cores));
}

bool Fleet::start(QString *error)
{
    const int total = m_count;
    const int threads = std::clamp(
        m_settings.threads > 0 ? m_settings.threads : defaultThreads(total), 1, std::max(1, total));
    m_perShard = std::max(1, (total + threads - 1) / threads);
    const bool tls = std::any_of(m_configs.cbegin(), m_configs.cend(),
                                 [](const CameraConfig &c) { return c.tls; });
    if (tls) {
        m_settings.tlsIdentity = TlsIdentity::generate(QStringLiteral("camera-sim"), error);
        if (m_settings.tlsIdentity.isNull())
            return false;
    }

    const int answersPerBatch = std::max(1, answersPerMsForFleet / threads);
    m_updateWorkers = new UpdateWorkers(this);
    // Where the descriptor limit leaves no room for two listening sockets and a
    // connection per camera, loopback cameras share one socket for their update port.
    // Smaller fleets keep one per camera, which refuses connections while the camera
    // is down and leaves the port free for a second simulator on other addresses.
    rlimit limit{};
    const bool limited = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    const bool tight = limited && rlim_t(3) * rlim_t(total) > limit.rlim_cur;
    if (tight && SharedUpdatePort::canServe(m_configs))
        m_updatePort = SharedUpdatePort::open(m_settings.updatePort, this);
    // The probe socket on each camera's address is one more per camera; a fleet
    // that has no room for it answers the groups only.
    if (limited && rlim_t(4) * rlim_t(total) > limit.rlim_cur)
        m_settings.directProbes = false;

    for (int first = 0; first < total || m_shards.isEmpty(); first += m_perShard) {
        auto *thread = new QThread(this);
        thread->setObjectName(QStringLiteral("shard %1").arg(m_shards.size()));
        auto *shard = new FleetShard(m_configs.mid(first, m_perShard), first, m_settings,
                                     answersPerBatch, m_updateWorkers, m_updatePort);
        shard->moveToThread(thread);
        connect(thread, &QThread::finished, shard, &QObject::deleteLater);
        m_threads.append(thread);
        m_shards.append(shard);
        thread->start();
    }

    m_configs.clear();

    // The shards start side by side; the first failure is reported.
    QList<QString> errors(m_shards.size());
    QList<bool> started(m_shards.size(), false);
    QSemaphore done;
    for (int s = 0; s < m_shards.size(); ++s) {
        FleetShard *shard = m_shards.at(s);
        QMetaObject::invokeMethod(shard, [shard, s, &errors, &started, &done] {
            started[s] = shard->start(&errors[s]);
            done.release();
        });
    }
    done.acquire(int(m_shards.size()));
    for (int s = 0; s < m_shards.size(); ++s) {
        if (!started.at(s)) {
            *error = errors.at(s);
            return false;
        }
    }
    return true;
}

FleetShard *Fleet::shardOf(int camera) const
{
    return m_shards.at(camera / m_perShard);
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
    static const QStringList withCamera = {QStringLiteral("fault"),  QStringLiteral("clear"),
                                           QStringLiteral("down"),   QStringLiteral("up"),
                                           QStringLiteral("reboot"), QStringLiteral("tls-rotate")};
    if (!withCamera.contains(verb))
        return QStringLiteral(
                   "error unknown command '%1' (fault, clear, down, up, reboot, tls-rotate, quit)")
            .arg(verb);
    if (words.size() < 2)
        return QStringLiteral("error %1 needs a camera index").arg(verb);
    if (verb == QLatin1String("fault") && words.size() != 3)
        return QStringLiteral("error usage: fault I MODE[=ARG]");
    if (verb != QLatin1String("fault") && words.size() != 2)
        return QStringLiteral("error usage: %1 I").arg(verb);

    QList<int> targets;
    if (words.at(1) == QLatin1String("all")) {
        for (int i = 0; i < m_count; ++i)
            targets.append(i);
    } else {
        bool ok = false;
        const int index = words.at(1).toInt(&ok);
        if (!ok || index < 0 || index >= m_count)
            return QStringLiteral("error no camera %1 (0 to %2)").arg(words.at(1)).arg(m_count - 1);
        targets.append(index);
    }
    const QString argument = words.value(2);
    if (verb == QLatin1String("fault")) {
        // Check once so that an invalid mode changes no camera.
        QString problem;
        FaultSet check;
        if (!check.add(argument, &problem))
            return QStringLiteral("error ") + problem;
    }
    // Each shard changes its own cameras in its thread; "ok" follows once all have.
    QMap<FleetShard *, QList<int>> byShard;
    for (const int index : std::as_const(targets))
        byShard[shardOf(index)].append(index);
    for (auto it = byShard.cbegin(); it != byShard.cend(); ++it) {
        FleetShard *shard = it.key();
        const QList<int> indices = it.value();
        QMetaObject::invokeMethod(
            shard, [shard, verb, argument, indices] { shard->apply(verb, argument, indices); },
            Qt::BlockingQueuedConnection);
    }
    return QStringLiteral("ok");
}
