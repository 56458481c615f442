#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class CameraItem;

// The logins of one press of Set Credentials, followed through the Web-API client's
// signals until every camera has answered: loggedIn counts a camera as logged in,
// connectionError as failed with the error text that came just before it. Error texts
// of the round's cameras are held back meanwhile, so that the outcome is told once.
class LoginRound : public QObject
{
    Q_OBJECT

public:
    struct Outcome
    {
        int cameras = 0;
        int loggedIn = 0;
        QStringList failures; // the error text of each camera that failed, in answer order
    };

    explicit LoginRound(QObject *parent = nullptr);

    // Starts following the logins of cameras (null entries are skipped); a round still
    // open is dropped, its held texts given back. With no camera the round ends at once.
    void start(const QList<QSharedPointer<CameraItem>> &cameras);
    bool running() const { return !waiting.isEmpty(); }
    int answered() const { return outcome.loggedIn + int(outcome.failures.size()); }
    int total() const { return outcome.cameras; }

    // An error text of the client: true when it is about a camera the round waits for
    // and is held for the outcome; otherwise the caller shows it as usual.
    bool takeError(const QString &text);

    // "Credentials for the Web-API have been updated." and the outcome under it.
    static QString summaryText(const Outcome &outcome);

public slots:
    void onLoggedIn(const QSharedPointer<CameraItem> &cam);
    void onConnectionError(const QSharedPointer<CameraItem> &cam);

signals:
    void progress(int answered, int total);
    void finished(LoginRound::Outcome outcome);
    // A held text that turned out not to be the camera's login outcome.
    void released(QString text);

private:
    struct Waiting
    {
        QString prefix;
        QStringList held;
    };
    void answer(const CameraItem *cam);
    void releaseAll();

    QHash<const CameraItem *, Waiting> waiting;
    QHash<QString, const CameraItem *> byPrefix;
    Outcome outcome;
};
