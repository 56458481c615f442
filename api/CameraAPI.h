#pragma once

#include "api/AnswerLimit.h"
#include "model/CameraCredentials.h"
#include "model/CameraItem.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTime>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class CategoryHandOver;
class CertificatePins;
class ManagerLanes;
class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkCookieJar;
class QNetworkReply;
class QNetworkRequest;
class ReplyBin;
class RequestQueue;
class SessionBook;
class UploadBody;
namespace Routes {
enum class Route;
}
class TlsTrust;

Q_DECLARE_METATYPE(QSharedPointer<QByteArray>)

// The client of the cameras' Web-API. One instance serves every camera; it lives
// in the worker thread and answers only through its signals.
class CameraAPI : public QObject
{
    Q_OBJECT

public:
    explicit CameraAPI(QObject *parent = nullptr);
    ~CameraAPI() override;

    // application/x-www-form-urlencoded body; every reserved character, "+" included,
    // is percent-encoded so that the camera decodes exactly what was given.
    static QByteArray formBody(const QList<QPair<QString, QString>> &items);

    // Cameras with credentials of their own log in with those, every other camera with the
    // shared ones of setCredentials. Set before the worker starts; the store outlives the client.
    void setCredentialStore(const CameraCredentials *store) { ownCredentials = store; }

    // How long a successful login is trusted (30 minutes unless changed).
    void setLoginValidity(std::chrono::nanoseconds validity)
    {
        loginValidityNs.store(validity.count());
    }
    std::chrono::nanoseconds loginValidity() const
    {
        return std::chrono::nanoseconds(loginValidityNs.load());
    }
    bool loginStillValid(std::chrono::system_clock::time_point lastLogin,
                         std::chrono::system_clock::time_point now) const;
    // Set by an owner that reads from a camera after its loggedIn (the window reads every
    // category): a login whose success is announced then keeps its connection for them.
    void setReadsAfterLogin(bool on) { readsAfterLogin.store(on); }
    // Inactivity time-out of every request in milliseconds (30000 unless changed).
    void setTransferTimeout(int milliseconds) { transferTimeoutMs.store(milliseconds); }
    int transferTimeout() const { return transferTimeoutMs.load(); }

    // The camera keys HTTPS connections are checked against (they must outlive the
    // client); call before init. Without, the client keeps pins of its own in the
    // per-user settings.
    void setCertificatePins(CertificatePins *pins) { certificatePins = pins; }
    // Checks every HTTPS handshake of this client; null before init.
    const TlsTrust *tlsTrust() const { return trust; }

    // For tests: the id the next registered request gets, and the number of
    // requests whose reply has not been handled completely yet.
    void setNextRequestId(quint32 id);
    quint32 peekNextRequestId() const;
    int activeRequests() const { return active.load(); }

    // Sends request (taken over and deleted) with method, body and context; when the
    // camera's login has expired, a login is sent first and the request follows it.
    void sendRequest(const QSharedPointer<CameraItem> &cam, QNetworkRequest *request,
                     const QString &method, const QByteArray &body, const QByteArray &context);
    void sendGet(const QSharedPointer<CameraItem> &cam, const QString &path,
                 const QByteArray &context = QByteArray());
    // Uploads go through the login check like every request. A body given as parts can
    // be sent only once, so after a 401 it is reported; one given as an UploadBody is
    // built anew for every attempt and resent once like the rest.
    void postMultipart(const QSharedPointer<CameraItem> &cam, const QString &path,
                       QHttpMultiPart *parts);
    void putMultipart(const QSharedPointer<CameraItem> &cam, const QString &path,
                      QHttpMultiPart *parts);
    void postMultipart(const QSharedPointer<CameraItem> &cam, const QString &path,
                       const UploadBody &body);
    void putMultipart(const QSharedPointer<CameraItem> &cam, const QString &path,
                      const UploadBody &body);

    // A GET of one category, or of all eleven in the order of the category table
    // (what follows a login in the main window).
    void readCategory(const QSharedPointer<CameraItem> &cam, Category category);
    void readCategories(const QSharedPointer<CameraItem> &cam);

    // The most of one answer the client holds (downloads go to disk and are not
    // bounded): far above any real document, far below what exhausts memory.
    static constexpr qint64 maxAnswerBytes = AnswerLimit::maxAnswerBytes;

signals:
    void connectionError(QSharedPointer<CameraItem> cam);
    void loggedIn(QSharedPointer<CameraItem> cam);
    void error(QString msg);
    void success(QString msg);
    void updatedData();
    void liveImage(QSharedPointer<CameraItem> cam, QSharedPointer<QByteArray> image);
    // A snapshot request of cam that ended without an image (failed, or could not go
    // out), so that a snapshot task waiting for its answer can send the next one. The
    // reason names the camera; it is not also sent as an error.
    void snapshotFailed(QSharedPointer<CameraItem> cam, QString reason);
    void accessList(QSharedPointer<CameraItem> cam, QString list, QJsonDocument entries);
    // The same answer as its bytes, cut as for accessList, for a reader that parses
    // them itself, off this thread and a part at a time.
    void accessListBody(QSharedPointer<CameraItem> cam, QString list, QByteArray body);
    // A results export has ended: file is the archive written, empty when none was.
    void resultsExported(QSharedPointer<CameraItem> cam, QString file);
    // An entry was added to list on cam (after the success text), so that an editor
    // can read the list again once its additions are in.
    void entryAdded(QSharedPointer<CameraItem> cam, QString list);

public slots:
    void init();
    void setCredentials(QString username, QString password);
    void onLogin(QSharedPointer<CameraItem> cam);
    void viewCameraStatus(QSharedPointer<CameraItem> cam);
    void viewApps(QSharedPointer<CameraItem> cam);
    void viewSystemProperties(QSharedPointer<CameraItem> cam);
    void viewANPRProperties(QSharedPointer<CameraItem> cam);
    void viewAccessProperties(QSharedPointer<CameraItem> cam);
    void viewActionEventProperties(QSharedPointer<CameraItem> cam);
    void viewROIProperties(QSharedPointer<CameraItem> cam);
    void viewActions(QSharedPointer<CameraItem> cam);
    void viewClassifier(QSharedPointer<CameraItem> cam);
    void listClassifiers(QSharedPointer<CameraItem> cam);
    void viewDigitalIO(QSharedPointer<CameraItem> cam);
    void exportResults(QSharedPointer<CameraItem> cam, QString directory);
    void uploadClassifier(QSharedPointer<CameraItem> cam, QString classifier, QString filename,
                          bool overwrite);
    void defaultToClassifier(QSharedPointer<CameraItem> cam, QString classifier);
    void uploadAccessList(QSharedPointer<CameraItem> cam, QString access_list, QString filename);
    void downloadAccessList(QSharedPointer<CameraItem> cam, QString access_list, QString directory);
    void fetchLiveSnapshot(QSharedPointer<CameraItem> cam);
    void reinit(QSharedPointer<CameraItem> cam);
    void reset(QSharedPointer<CameraItem> cam);
    void reboot(QSharedPointer<CameraItem> cam);
    void setSystemProperties(QSharedPointer<CameraItem> cam, QMap<QString, QString> properties);
    void setANPRProperties(QSharedPointer<CameraItem> cam, QMap<QString, QString> properties);
    void fetchAccessListEntries(QSharedPointer<CameraItem> cam, QString access_list,
                                QString pattern);
    void addAccessListEntry(QSharedPointer<CameraItem> cam, QString access_list, QString plate,
                            bool always, QDate start, QDate end, QStringList weekdays, QTime from,
                            QTime to);
    void deleteAccessListEntry(QSharedPointer<CameraItem> cam, QString access_list, int index,
                               QString pattern);
    void onFinished(QNetworkReply *reply);

private:
    struct Request;  // one request, from when it is made to its end
    struct Finished; // a finished reply with its request
    using Handler = void (CameraAPI::*)(const Finished &);
    static Handler handlerOf(Routes::Route route);
    // Makes the body of an upload for one attempt; null when there is none to send.
    using PartsMaker = std::function<QHttpMultiPart *(QString *failedFile)>;

    // Sending, in the order a request goes: made, sent (now, after the login under way
    // or after a new one), paced by the queue, started on the wire.
    quint32 registerCamera(const QSharedPointer<CameraItem> &cam);
    QSharedPointer<CameraItem> takeCamera(quint32 id);
    quint32 make(const QSharedPointer<CameraItem> &cam, const QNetworkRequest &request,
                 const QByteArray &method);
    void send(quint32 id);
    void sendNow(quint32 id);
    void sendLogin(const QSharedPointer<CameraItem> &cam);
    void sendUpload(const QSharedPointer<CameraItem> &cam, const QString &path,
                    const QByteArray &method, PartsMaker parts, bool resendable);
    void sendCommand(const QSharedPointer<CameraItem> &cam, const QString &path);
    // Sends an access-list entry request with a JSON body, unless the name is refused.
    void sendEntryRequest(const QSharedPointer<CameraItem> &cam, const QString &access_list,
                          const QString &method, const QByteArray &body);
    void setProperties(const QSharedPointer<CameraItem> &cam, const QString &pathTemplate,
                       const QMap<QString, QString> &properties);
    QNetworkReply *start(quint32 id, bool closeAfter); // the queue's starter
    QNetworkReply *startReply(const Request &out, const QNetworkRequest &request);
    void forget(quint32 id); // a request that ends without a reply
    // The one place where a camera's credentials are chosen: its own when it has them (a
    // wrong one is its error, nothing else is tried), else the shared ones.
    Credentials credentialsFor(const QSharedPointer<CameraItem> &cam) const;
    bool mayContact(const QSharedPointer<CameraItem> &cam) const;
    QByteArray loginBody(const QSharedPointer<CameraItem> &cam) const;
    void setSessionLost(const QSharedPointer<CameraItem> &cam);

    // Reading what came back.
    bool finishedFor(QNetworkReply *reply, quint32 id, Finished &done);
    void onFailed(Finished &done);
    bool resentAfterLostSession(Finished &done);
    bool onlySnapshotsWaited(const Finished &done) const;
    void loginEnded(const Finished &done, bool succeeded);
    // Reports a request that ran out of time; false for any other failure.
    // The error text of a failed request: its time-out (empty when it did not time
    // out), or what the camera or the network said.
    QString timeOutText(const Finished &done) const;
    QString failureText(const QSharedPointer<CameraItem> &cam, QNetworkReply *reply,
                        int status) const;
    // Reports a name that cannot be a path segment; true when refused.
    bool nameRefused(const QSharedPointer<CameraItem> &cam, const QString &name);
    // Reports a refused name or a file that cannot be read; true when nothing may be sent.
    bool uploadRefused(const QSharedPointer<CameraItem> &cam, const QString &name,
                       const UploadBody &body);

    // Handlers of successful replies, one per route.
    void loginSucceeded(const Finished &done);
    void storeResultsArchive(const Finished &done);
    void storeAccessList(const Finished &done);
    void emitSnapshot(const Finished &done);
    void routeCategoryReply(const Finished &done);
    void emitAccessListEntries(const Finished &done);
    void cameraCommandDone(const Finished &done);
    void entryDeleted(const Finished &done);
    void entryAddedSaid(const Finished &done);
    void successSaid(const Finished &done);

    QNetworkAccessManager *manager = nullptr; // the first of the lanes, holding cookieJar
    std::unique_ptr<ManagerLanes> lanes;      // created by init
    QNetworkCookieJar *cookieJar = nullptr;   // unused: the session book keeps the cookies
    CertificatePins *certificatePins = nullptr;
    TlsTrust *trust = nullptr; // created by init, with the manager
    QString username;
    QString password;
    const CameraCredentials *ownCredentials = nullptr;
    std::atomic<qint64> loginValidityNs;
    QHash<quint32, QSharedPointer<CameraItem>> pending;
    quint32 nextRequestId = 0;
    mutable QMutex pendingMutex;
    std::atomic<int> transferTimeoutMs{30000};
    std::atomic<int> active{0};
    std::atomic<bool> readsAfterLogin{false};

    // Worker-thread only.
    RequestQueue *queue = nullptr; // created by init, with the manager
    ReplyBin *bin = nullptr;       // created by init
    std::unique_ptr<SessionBook> sessions;
    std::unique_ptr<CategoryHandOver> categories;
    QHash<quint32, Request> requests; // every request by id, from when it is made to its end
};
