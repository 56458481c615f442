/*
 * Stores or clears the credentials of single cameras and tells the model about each change. A
 * Web-API change also drops the camera's last login and requests a new one; Update passwords are
 * instead read out as a list.
 */
#include "app/OwnCredentials.h"

#include "model/CameraModel.h"

#include <QMutexLocker>

OwnCredentials::OwnCredentials(CameraModel *cameraModel, QObject *parent)
    : QObject(parent), model(cameraModel)
{}

void OwnCredentials::set(CameraCredentials::Kind kind,
                         const QList<QSharedPointer<CameraItem>> &cameras,
                         const std::optional<Credentials> &given)
{
    for (const QSharedPointer<CameraItem> &cam : cameras) {
        if (!cam)
            continue;
        // The store changes before loginAgain is emitted, so a directly connected login already
        // finds the new state.
        if (given)
            credentials.set(kind, *cam, *given);
        else
            credentials.clear(kind, *cam);
        model->credentialsChanged(cam);
        if (kind != CameraCredentials::Kind::WebApi)
            continue;
        {
            // The session in hand belongs to the old credentials; the new ones must be tried,
            // or a wrong password would go unnoticed for half an hour.
            QMutexLocker lock(&cam->mutex);
            cam->setLastLogin({});
        }
        // Emitted after the lock's block ends, so a direct slot can lock the camera's mutex.
        emit loginAgain(cam);
    }
}

QStringList OwnCredentials::updatePasswords(const QList<QSharedPointer<CameraItem>> &cameras) const
{
    QStringList passwords;
    passwords.reserve(cameras.size());
    for (const QSharedPointer<CameraItem> &cam : cameras) {
        // A null camera still gets an empty entry, keeping both lists aligned by index.
        const auto own =
            cam ? credentials.find(CameraCredentials::Kind::Update, *cam) : std::nullopt;
        passwords.append(own ? own->password : QString());
    }
    return passwords;
}
