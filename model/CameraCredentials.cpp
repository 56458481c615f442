/*
 * Keeps credentials per camera in two tables, one for the web API and one for updates, behind a
 * single mutex. Every public lookup or change takes the lock, picks a table by kind and uses a key
 * made of serial and address, so a camera whose address changes no longer finds its entry.
 */
#include "model/CameraCredentials.h"

#include "model/CameraItem.h"

QString CameraCredentials::keyOf(const CameraItem &camera)
{
    // The address with its zone, so that fe80::1%eth0 and fe80::1%eth1 are two cameras.
    return camera.serial() + QLatin1Char('\n') + camera.address().toString();
}

// Takes no lock itself: the caller must hold it for as long as it uses the returned reference.
QHash<QString, Credentials> &CameraCredentials::table(Kind kind)
{
    return kind == Kind::WebApi ? web : update;
}

const QHash<QString, Credentials> &CameraCredentials::table(Kind kind) const
{
    return kind == Kind::WebApi ? web : update;
}

void CameraCredentials::set(Kind kind, const CameraItem &camera, const Credentials &credentials)
{
    QMutexLocker locker(&lock);
    table(kind).insert(keyOf(camera), credentials);
}

void CameraCredentials::clear(Kind kind, const CameraItem &camera)
{
    QMutexLocker locker(&lock);
    table(kind).remove(keyOf(camera));
}

// Returns a copy, which stays valid after the lock is released.
std::optional<Credentials> CameraCredentials::find(Kind kind, const CameraItem &camera) const
{
    QMutexLocker locker(&lock);
    const auto &entries = table(kind);
    const auto it = entries.constFind(keyOf(camera));
    if (it == entries.constEnd())
        return std::nullopt;
    return *it;
}

QString CameraCredentials::userOf(Kind kind, const CameraItem &camera) const
{
    QMutexLocker locker(&lock);
    return table(kind).value(keyOf(camera)).user;
}

// One lock covers both lookups, so no change can fall between them.
bool CameraCredentials::hasAny(const CameraItem &camera) const
{
    QMutexLocker locker(&lock);
    const QString key = keyOf(camera);
    return web.contains(key) || update.contains(key);
}

int CameraCredentials::count(Kind kind) const
{
    QMutexLocker locker(&lock);
    return int(table(kind).size());
}
