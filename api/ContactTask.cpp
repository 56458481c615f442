#include "api/ContactTask.h"

#include "api/CameraAPI.h"
#include "model/CameraModel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

ContactTask::ContactTask(QSharedPointer<Item> cameraRoot, QString initialUsername,
                         QString initialPassword, int checkInterval, QObject *parent)
    : QObject(parent), interval(checkInterval), username(initialUsername),
      password(initialPassword), root(cameraRoot)
{
    // A queued connection can carry this pointer type as an argument only once the type is
    // registered.
    qRegisterMetaType<QSharedPointer<CameraItem>>("QSharedPointer<CameraItem>");
}

ContactTask::~ContactTask()
{
    if (checkTimer)
        checkTimer->stop();
    delete client;
    delete checkTimer;
}

void ContactTask::setLoginValidity(std::chrono::nanoseconds validity)
{
    // Stored as well as forwarded: before init there is no client yet, and init hands over the
    // stored value.
    loginValidity = validity;
    if (client)
        client->setLoginValidity(validity);
}

void ContactTask::setTransferTimeout(int milliseconds)
{
    transferTimeout = milliseconds;
    if (client)
        client->setTransferTimeout(milliseconds);
}

void ContactTask::init()
{
    client = new CameraAPI;
    checkTimer = new QTimer;
    // Client and timer have no parent, so they don't follow the task to its thread by themselves,
    // and the destructor has to delete them.
    client->moveToThread(thread());
    checkTimer->moveToThread(thread());
    client->setLoginValidity(loginValidity);
    client->setTransferTimeout(transferTimeout);
    client->setCertificatePins(certificatePins);
    client->init();
    client->setCredentials(username, password);
    client->setCredentialStore(ownCredentials);
    checkTimer->setInterval(interval);

    connect(checkTimer, &QTimer::timeout, this, &ContactTask::tryLogin);
    connect(this, &ContactTask::login, client, &CameraAPI::onLogin);
    connect(client, &CameraAPI::connectionError, this, &ContactTask::unavailable);
    connect(client, &CameraAPI::loggedIn, this, &ContactTask::available);

    // Without a shared username the timer stays idle until setCredentials or startChecks starts
    // it. The direct tryLogin is needed because the timer first fires after a full interval.
    if (!username.isEmpty()) {
        checkTimer->start();
        tryLogin();
    }
}

void ContactTask::setCredentials(QString newUsername, QString newPassword)
{
    username = newUsername;
    password = newPassword;
    if (client)
        client->setCredentials(username, password);
    start();
}

void ContactTask::startChecks()
{
    start();
}

void ContactTask::start()
{
    if (!checkTimer || checkTimer->isActive())
        return;
    checkTimer->start(interval);
    // The window hands over credentials and logs in to every camera in the same turn of
    // its thread. The first pass goes round that thread, so it comes after those logins
    // and waits for them instead of logging in a second time (bench-api: TCP connections
    // per camera). The task is deleted only once its thread has finished, which the owner
    // waits for on the application thread, so it cannot go away while this runs there.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->thread() == thread()) {
        tryLogin();
        return;
    }
    const QPointer<ContactTask> self(this);
    QMetaObject::invokeMethod(
        app,
        [self] {
            if (self)
                QMetaObject::invokeMethod(self, &ContactTask::tryLogin, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void ContactTask::tryLogin()
{
    const QList<QSharedPointer<CameraItem>> cameras = cameraSnapshot(root);
    // Forget cameras that left the tree, so their records can go.
    if (!marked.isEmpty()) {
        QSet<QSharedPointer<CameraItem>> present(cameras.cbegin(), cameras.cend());
        marked.intersect(present);
    }
    waiting.clear();
    for (const QSharedPointer<CameraItem> &camera : cameras) {
        if (!camera)
            continue;
        // A login of it is under way (the window's client's, or this task's own): its
        // answer decides, instead of a second login over a connection of our own.
        if (camera->loginUnderWay())
            waiting.insert(camera);
        else
            emit login(camera);
    }
}

void ContactTask::otherClientAnswered(QSharedPointer<CameraItem> cam)
{
    if (cam && waiting.remove(cam))
        emit login(cam);
}

void ContactTask::mark(const QSharedPointer<CameraItem> &cam, bool isUnavailable)
{
    // The flag is set later, in the application object's thread, so a slot called directly by the
    // signals may still read the old value. The lambda's own pointer keeps the camera alive until
    // then.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [cam, isUnavailable] { cam->setUnavailable(isUnavailable); },
            Qt::QueuedConnection);
}

void ContactTask::available(QSharedPointer<CameraItem> cam)
{
    if (!cam || !marked.remove(cam))
        return;
    mark(cam, false);
    emit cameraAvailable(cam);
}

void ContactTask::unavailable(QSharedPointer<CameraItem> cam)
{
    if (!cam || marked.contains(cam))
        return;
    // A late answer can put a camera back here after it left the tree; the next tryLogin drops it
    // again.
    marked.insert(cam);
    mark(cam, true);
    emit cameraUnavailable(cam);
}
