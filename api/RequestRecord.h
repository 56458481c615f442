#pragma once

#include "api/CameraAPI.h"
#include "api/Routes.h"
#include "api/SessionBook.h"

#include <QNetworkRequest>

#include <memory>

// The Web-API client's record of one request, from when it is made to its end. Its
// route is decided once, when it is made; it can wait for a login and be sent again
// after a lost session.
struct CameraAPI::Request
{
    QNetworkRequest request;
    QByteArray method;
    QByteArray body;
    PartsMaker parts; // set for uploads only
    QSharedPointer<CameraItem> cam;
    QByteArray context;
    QString address; // the camera's host and port: the pacing queue's and the cookies' key
    Routes::Route route = Routes::Route::None;
    bool resendable = true; // false for a body that can be sent once only
    bool retried = false;
    std::shared_ptr<void> loginMark; // a login: the camera counts it as under way meanwhile

    // Transfers keep the progress-based time-out instead of the queue's deadline.
    bool transfer() const { return parts || Routes::isDownload(route); }
};

// A finished reply of a known camera, with what was sent for it.
struct CameraAPI::Finished
{
    QSharedPointer<CameraItem> cam;
    QNetworkReply *reply = nullptr;
    Request out;
    QString path;
    QString name; // last path segment decoded alone: the key or name as it was given
    int status = -1;
    SessionBook::Outcome login; // what waited for this login
    bool timedOut = false;      // ended by the overall deadline
};
