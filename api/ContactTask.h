#pragma once

#include "model/CameraCredentials.h"
#include "model/CameraItem.h"

#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>

#include <chrono>

class CameraAPI;
class CertificatePins;
class Item;
class QTimer;

// Keeps every camera of the tree logged in through a private client and marks
// each camera available or unavailable by the outcome of its latest login.
class ContactTask : public QObject
{
    Q_OBJECT

public:
    ContactTask(QSharedPointer<Item> root, QString username, QString password, int interval,
                QObject *parent = nullptr);
    ~ContactTask() override;

    // Settings of the private client; call before init or from the task's thread.
    void setLoginValidity(std::chrono::nanoseconds validity);
    void setTransferTimeout(int milliseconds);
    // The cameras' own credentials, for the private client's logins; call before init.
    void setCredentialStore(const CameraCredentials *store) { ownCredentials = store; }
    // The camera keys the private client checks HTTPS connections against; before init.
    void setCertificatePins(CertificatePins *pins) { certificatePins = pins; }

signals:
    void login(QSharedPointer<CameraItem> camera);
    void cameraAvailable(QSharedPointer<CameraItem> camera);
    void cameraUnavailable(QSharedPointer<CameraItem> camera);

public slots:
    void setCredentials(QString username, QString password);
    void init();
    void available(QSharedPointer<CameraItem> cam);
    void unavailable(QSharedPointer<CameraItem> cam);
    void tryLogin();
    // Some cameras got credentials of their own: they are watched even before shared ones exist.
    void startChecks();
    // Another client's login or request of cam has ended (the window's client: its loggedIn
    // and connectionError). A check of cam that waited for that login goes on now.
    void otherClientAnswered(QSharedPointer<CameraItem> cam);

private:
    void mark(const QSharedPointer<CameraItem> &cam, bool isUnavailable);
    void start();

    QTimer *checkTimer = nullptr;
    int interval;
    CameraAPI *client = nullptr;
    QString username;
    QString password;
    const CameraCredentials *ownCredentials = nullptr;
    QSharedPointer<Item> root;

    std::chrono::nanoseconds loginValidity{std::chrono::minutes(30)};
    int transferTimeout = 30000;
    CertificatePins *certificatePins = nullptr;
    // Cameras this task has marked unavailable; the flag and the signals change
    // only when a camera's state changes, so a quiet fleet costs the GUI nothing.
    QSet<QSharedPointer<CameraItem>> marked;
    // Cameras of this pass whose login was under way: they are checked when it ends,
    // so a login of the window's client counts as this task's check.
    QSet<QSharedPointer<CameraItem>> waiting;
};
