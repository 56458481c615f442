#include "app/WebApiWiring.h"

#include "model/CameraModel.h"

#include <QThread>

void WebApiWiring::connectThread(QThread *worker, CameraAPI *api, ContactTask *contactTask)
{
    QObject::connect(worker, &QThread::started, api, &CameraAPI::init);
    // A thread that has finished still carries out deferred deletions, so a client moved to the
    // worker is destroyed there.
    QObject::connect(worker, &QThread::finished, api, &QObject::deleteLater);
    if (!contactTask)
        return;
    QObject::connect(worker, &QThread::started, contactTask, &ContactTask::init);
    QObject::connect(worker, &QThread::finished, contactTask, &QObject::deleteLater);
}

void WebApiWiring::connectModel(CameraModel *model, CameraAPI *api)
{
    QObject::connect(model, &CameraModel::newCamera, api, &CameraAPI::onLogin);
    api->setReadsAfterLogin(true);
    // Direct: loggedIn is emitted in the client's own thread.
    QObject::connect(api, &CameraAPI::loggedIn, api,
                     [api](const QSharedPointer<CameraItem> &cam) { api->readCategories(cam); });
}

void WebApiWiring::connectAvailability(CameraAPI *api, ContactTask *contactTask)
{
    if (!contactTask)
        return;
    // Direct (both live in the worker thread): the check goes on once the window's
    // client has its answer, not only at the next tick.
    QObject::connect(api, &CameraAPI::loggedIn, contactTask, &ContactTask::otherClientAnswered);
    QObject::connect(api, &CameraAPI::connectionError, contactTask,
                     &ContactTask::otherClientAnswered);
}
