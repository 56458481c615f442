#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QString>

// What the Web-API client knows of each camera's session, and the rules that follow
// from it. The book decides and never sends: the client asks it whether a request goes
// out now, waits behind the login under way or needs a login first, does the sending
// itself and tells the book what came back.
//
// A camera is named by any pointer that stands for it (never followed), a request by
// the client's id, the camera's address by the pacing queue's key. Worker-thread only.
class SessionBook
{
public:
    enum class Step {
        Send,  // the login is still trusted: send the request now
        Wait,  // a login with the same credentials is under way: wait for it
        LogIn, // no login, or one with other credentials: send a new one, then wait
    };
    // What came of a login, for what waited for it.
    struct Outcome
    {
        QList<quint32> waiting; // in the order they were parked
        bool announce = false;  // the login's success emits loggedIn
    };

    // What a request of camera needs; loginValid says whether its last login is still
    // trusted, credentials are those the client would log in with now.
    Step stepFor(const void *camera, bool loginValid, const QByteArray &credentials) const;
    // Login id with credentials went out for camera. One login per camera at a time:
    // what waited for an older one (other credentials) now waits for this one.
    void loginSent(const void *camera, quint32 id, const QByteArray &credentials);
    // Request id waits for camera's login under way.
    void park(const void *camera, quint32 id);
    // The success of camera's login under way emits loggedIn.
    void announce(const void *camera);
    // Login id of camera finished, whatever its answer. What waited is handed back
    // only when it is the camera's current login: a superseded one ends alone.
    Outcome loginEnded(const void *camera, quint32 id);
    bool loginUnderWay(const void *camera) const { return sessions.contains(camera); }
    // Whether login id of camera is followed by more requests: some wait for it, or its
    // success is announced to an owner that reads after loggedIn (readsAfterLogin).
    bool followed(const void *camera, quint32 id, bool readsAfterLogin) const;

    // A 401 to anything but a login: the camera forgot our session, and the next
    // request logs in again.
    static bool sessionLost(int status, bool login);
    // A request that lost its session is sent once more after the new login (when its
    // body can be sent again); only a second failure is reported.
    static bool resends(int status, bool login, bool resendable, bool retried);

    // The cookies a reply from address set, kept per address and sent only there.
    void keepCookies(const QString &address, const QList<QNetworkCookie> &given,
                     const QDateTime &now);
    // The Cookie header for a request to address; empty when there is none.
    QByteArray cookieHeader(const QString &address) const;

private:
    struct Session
    {
        quint32 login = 0;      // the login under way
        QByteArray credentials; // what it was sent with
        QList<quint32> waiting;
        bool announce = false;
    };
    QHash<const void *, Session> sessions; // cameras with a login under way
    QHash<QString, QList<QNetworkCookie>> cookies;
};
