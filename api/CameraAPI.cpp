/*
 * Sends HTTP requests to cameras and turns their answers into signals. A request is entered in
 * requests by make(), passed by send() through the session decision (go now, log in first, or wait
 * for a login) and queued by sendNow(); the queue calls start() when its turn comes. The finished
 * reply reaches onFinished(), which finds the request again by its id and runs the handler of its
 * route or onFailed(). Requests parked behind a login are sent on by loginSucceeded() or dropped
 * by onFailed(). init() must have run before anything can be sent.
 */
#include "api/CameraAPI.h"

#include "api/AnswerLimit.h"
#include "api/CategoryHandOver.h"
#include "api/CertificatePins.h"
#include "api/ClientTexts.h"
#include "api/FileDownload.h"
#include "api/ManagerLanes.h"
#include "api/ReplyBin.h"
#include "api/RequestQueue.h"
#include "api/RequestRecord.h"
#include "api/Routes.h"
#include "api/SessionBook.h"
#include "api/TlsTrust.h"
#include "api/UploadBody.h"
#include "api/WireRequest.h"
#include "api/WriteRequests.h"
#include "model/AccessEntryReader.h"

#include <QDateTime>
#include <QHttpMultiPart>
#include <QJsonObject>
#include <QMetaMethod>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <iterator>
#include <optional>

using Clock = std::chrono::system_clock;
using Routes::Route;
using Step = SessionBook::Step;

namespace {

// Carries the request id on the reply from start() to onFinished(), which has no other way to find
// the request.
const char storeIdProperty[] = "store_id";
const char contextProperty[] = "next.data";
const char urlEncodedType[] = "application/x-www-form-urlencoded";

// Redirects are never followed, so a 3xx answer is the end of the request.
bool isRedirect(int status)
{
    // With the manual redirect policy set in make(), Qt ends a 302 without an error, so
    // onFinished() has to ask for it separately. A status of -1 (no HTTP answer) is outside the
    // range and gives false.
    return status >= 300 && status < 400;
}

// Dereferences cam, so callers check it for null first.
QString cameraText(const QSharedPointer<CameraItem> &cam, const QString &rest)
{
    return ClientTexts::cameraText(*cam, rest);
}

} // namespace

// Only the session and category helpers exist after construction. The network objects come with
// init(), and until then manager is null and sendRequest(), sendUpload() and onLogin() return
// without sending.
CameraAPI::CameraAPI(QObject *parent)
    : QObject(parent), loginValidityNs(std::chrono::nanoseconds(std::chrono::minutes(30)).count()),
      sessions(std::make_unique<SessionBook>()), categories(std::make_unique<CategoryHandOver>())
{
    // Signals that carry these types across threads are queued, and a queued connection can only
    // copy argument types the meta type system knows by name.
    qRegisterMetaType<QSharedPointer<CameraItem>>("QSharedPointer<CameraItem>");
    qRegisterMetaType<QSharedPointer<QByteArray>>("QSharedPointer<QByteArray>");
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
}

// lanes is null when init() never ran, hence the check.
CameraAPI::~CameraAPI()
{
    // Replies (and their download files) go with the manager; their finished
    // signals must not reach a half-destroyed client.
    if (lanes)
        lanes->disconnect(this);
    lanes.reset();
}

QByteArray CameraAPI::formBody(const QList<QPair<QString, QString>> &items)
{
    return WriteRequests::formBody(items);
}

// The limit itself still counts as valid: with a validity of 30 minutes, a login at 12:00:00 holds
// up to and including 12:30:00.
bool CameraAPI::loginStillValid(Clock::time_point lastLogin, Clock::time_point now) const
{
    // The zero time point means "never logged in".
    if (lastLogin == Clock::time_point{})
        return false;
    return now - lastLogin <= loginValidity();
}

// The next registered request gets exactly this id. It must not be one still pending, whose entry
// would be replaced.
void CameraAPI::setNextRequestId(quint32 id)
{
    QMutexLocker lock(&pendingMutex);
    nextRequestId = id;
}

quint32 CameraAPI::peekNextRequestId() const
{
    QMutexLocker lock(&pendingMutex);
    return nextRequestId;
}

// Hands out the current id and then advances: with nextRequestId at 7 the request becomes 7 and
// the next one 8. The mutex covers both steps, so two callers cannot get the same id. It guards
// pending and nextRequestId, not requests.
quint32 CameraAPI::registerCamera(const QSharedPointer<CameraItem> &cam)
{
    QMutexLocker lock(&pendingMutex);
    const quint32 id = nextRequestId++;
    pending.insert(id, cam);
    return id;
}

// Removes the entry while returning it: an unknown id, or one taken before, gives a null pointer,
// which onFinished() takes as nothing to handle.
QSharedPointer<CameraItem> CameraAPI::takeCamera(quint32 id)
{
    QMutexLocker lock(&pendingMutex);
    return pending.take(id);
}

// The helpers are created as children of this object, and Qt wants parent and child in one thread,
// so this has to run in the thread the client lives in.
void CameraAPI::init()
{
    lanes = std::make_unique<ManagerLanes>(ManagerLanes::defaultCount());
    manager = lanes->first();
    cookieJar = new QNetworkCookieJar;
    // The manager takes ownership of the jar, so it is not deleted here. The cookies requests are
    // sent with come from the session book, see start().
    manager->setCookieJar(cookieJar);
    for (QNetworkAccessManager *each : lanes->all())
        connect(each, &QNetworkAccessManager::finished, this, &CameraAPI::onFinished);
    // Pins that are already there are kept; only without them is a default set made. This must
    // come before TlsTrust, which is given the pointer.
    if (!certificatePins)
        certificatePins = new CertificatePins(QString(), this);
    trust = new TlsTrust(lanes->all(), certificatePins, this);
    bin = new ReplyBin(this);
    // The queue decides when a request starts and calls back with its id alone. start() looks the
    // request up then, so it may have been forgotten in the meantime.
    queue = new RequestQueue([this](quint32 id, bool closeAfter) { return start(id, closeAfter); },
                             this);
}

void CameraAPI::setCredentials(QString newUsername, QString newPassword)
{
    username = newUsername;
    password = newPassword;
}

// Credentials of the camera's own win over the common pair, which is used when there is no store
// for them or it has no entry for this camera.
Credentials CameraAPI::credentialsFor(const QSharedPointer<CameraItem> &cam) const
{
    if (ownCredentials) {
        if (const auto own = ownCredentials->find(CameraCredentials::Kind::WebApi, *cam))
            return *own;
    }
    return {username, password};
}

// One non-empty part is enough: a user name with an empty password passes. onLogin() is stricter
// and asks for complete credentials.
bool CameraAPI::mayContact(const QSharedPointer<CameraItem> &cam) const
{
    // A camera of a saved site that has not answered may be anyone at that address now.
    if (cam->notYetSeen())
        return false;
    const Credentials chosen = credentialsFor(cam);
    return !chosen.user.isEmpty() || !chosen.password.isEmpty();
}

QByteArray CameraAPI::loginBody(const QSharedPointer<CameraItem> &cam) const
{
    const Credentials chosen = credentialsFor(cam);
    return formBody(
        {{QStringLiteral("username"), chosen.user}, {QStringLiteral("password"), chosen.password}});
}

// Enters a request without sending it. The caller fills in body, context or parts through
// requests[id] and then calls send(), in that order, since the queue may start the request as soon
// as it has it. The route is fixed here from method and path, and it later decides the handler,
// the time-out and whether the answer goes to disk.
quint32 CameraAPI::make(const QSharedPointer<CameraItem> &cam, const QNetworkRequest &request,
                        const QByteArray &method)
{
    Request out;
    out.request = request;
    out.request.setTransferTimeout(transferTimeoutMs.load());
    out.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
    WireRequest::settle(out.request);
    out.method = method;
    out.cam = cam;
    // Routed on the path as sent: an encoded "/" in a name cannot make it look like
    // another kind of path.
    out.route = Routes::routeOf(Routes::kindOf(QNetworkAccessManager::CustomOperation, method),
                                out.request.url().path(QUrl::FullyEncoded));
    out.address = RequestQueue::keyOf(out.request.url());
    // Counts the request until onFinished() or forget() takes it off again; every way out must do
    // so exactly once.
    active.fetch_add(1);
    const quint32 id = registerCamera(cam);
    requests.insert(id, std::move(out));
    return id;
}

// Undoes make() for a request that gets no reply: one whose upload could not be built, or one
// parked behind a login that failed. Where there is a reply, onFinished() does this work, so the
// two must not both run for one id.
void CameraAPI::forget(quint32 id)
{
    requests.remove(id);
    takeCamera(id);
    active.fetch_sub(1);
}

void CameraAPI::onLogin(QSharedPointer<CameraItem> cam)
{
    if (!cam || !manager || cam->notYetSeen() || !credentialsFor(cam).complete())
        return;
    QMutexLocker lock(&cam->mutex);
    if (loginStillValid(cam->lastLogin(), Clock::now())) {
        // A slot connected directly runs inside the emit and may lock the camera itself, so the
        // mutex is released first.
        lock.unlock();
        emit loggedIn(cam);
        return;
    }
    // Validity is passed as false because it was just ruled out. With any other step than LogIn no
    // further login is sent.
    if (sessions->stepFor(cam.data(), false, loginBody(cam)) == Step::LogIn)
        sendLogin(cam);
    // Notes that somebody wants to hear of this login: loginSucceeded() emits loggedIn only when
    // the ended login carries the announce flag.
    sessions->announce(cam.data());
}

// Decides whether a request goes out now or behind a login. The id must come from make() or be
// re-entered as in resentAfterLostSession(), for requests[id] would otherwise create an empty
// entry with a null camera. The camera stays locked throughout, so its last login cannot change
// between the check and the step taken on it.
void CameraAPI::send(quint32 id)
{
    // A copy, not a reference into requests: sendLogin() below inserts another entry, which may
    // move the existing ones.
    const QSharedPointer<CameraItem> cam = requests[id].cam;
    QMutexLocker lock(&cam->mutex);
    // The login body is only worked out when the login is not trusted.
    const bool valid = loginStillValid(cam->lastLogin(), Clock::now());
    switch (sessions->stepFor(cam.data(), valid, valid ? QByteArray() : loginBody(cam))) {
    case Step::Send:
        sendNow(id);
        return;
    case Step::LogIn:
        sendLogin(cam);
        // The request that caused the login waits for it like the later ones. Parked ids come back
        // in done.login.waiting when the login ends.
        [[fallthrough]];
    case Step::Wait:
        sessions->park(cam.data(), id);
    }
}

// Both callers hold the camera's mutex. The login goes straight to sendNow(): send() would lock
// that mutex again and ask for a login before the login.
void CameraAPI::sendLogin(const QSharedPointer<CameraItem> &cam)
{
    QNetworkRequest request(cam->url(Routes::loginPath));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QLatin1String(urlEncodedType));
    const quint32 id = make(cam, request, QByteArrayLiteral("POST"));
    requests[id].body = loginBody(cam);
    requests[id].loginMark = CameraItem::markLoginUnderWay(cam);
    // Made known to the session book before it is queued, because start() asks the book about this
    // very login by its id.
    sessions->loginSent(cam.data(), id, requests[id].body);
    sendNow(id);
}

void CameraAPI::sendNow(quint32 id)
{
    const Request &out = requests[id];
    // The time-out can be changed while the client runs, so the queue's deadline is brought up to
    // date here, just before it matters.
    if (queue->deadline() != transferTimeoutMs.load())
        queue->setDeadline(transferTimeoutMs.load());
    queue->enqueue(out.address, id, out.transfer());
}

// Picks the Qt call that fits the request. Returns null only when an upload's parts could not be
// built; the error has then been emitted and the caller must forget the request.
QNetworkReply *CameraAPI::startReply(const Request &out, const QNetworkRequest &request)
{
    QNetworkAccessManager *lane = lanes->of(out.address);
    if (out.route == Route::Login)
        return lane->post(request, out.body);
    // Without a body there is nothing to buffer: no body device, and the reply starts at
    // once (bench-api: worker-thread time per request).
    if (!out.parts && out.body.isEmpty() && out.method == "GET")
        return lane->get(request);
    // Also the way of a GET that has a body, as fetchAccessListEntries() sends one; the plain
    // get() above would leave the body out.
    if (!out.parts)
        return lane->sendCustomRequest(request, out.method, out.body);
    QString failedFile;
    // The parts are built at the moment of sending, so a request sent a second time gets fresh
    // ones.
    QHttpMultiPart *parts = out.parts(&failedFile);
    if (!parts) {
        // An empty failedFile means no file was to blame: the maker had no parts left to give.
        emit error(cameraText(out.cam, failedFile.isEmpty()
                                           ? ClientTexts::uploadNotResendableText()
                                           : ClientTexts::unreadableFileText(failedFile)));
        return nullptr;
    }
    QNetworkReply *reply = lane->sendCustomRequest(request, out.method, parts);
    // Qt does not take over the parts but reads them while sending. As a child of the reply they
    // live exactly as long as it does.
    parts->setParent(reply);
    return reply;
}

// Called by the queue when a slot is free. Null tells it that nothing was started: the request is
// gone or its upload could not be built.
QNetworkReply *CameraAPI::start(quint32 id, bool closeAfter)
{
    const auto it = requests.constFind(id);
    if (it == requests.constEnd())
        return nullptr;
    const Request &out = *it;
    // A login that more requests follow keeps its connection for them. Should it fail,
    // the idle connection goes with Qt's connection cache (2 minutes) or the next login.
    const bool close = closeAfter && !(out.route == Route::Login &&
                                       sessions->followed(out.cam.data(), id, readsAfterLogin));
    // The cookie is looked up now and not when the request was made, so one that waited for a
    // login carries the session that login opened.
    QNetworkRequest request =
        WireRequest::prepared(out.request, sessions->cookieHeader(out.address), close);
    trust->prepare(request, *out.cam);
    // Qt's own time-out runs on idleness: with 5000 ms, a transfer that moves bytes every 2
    // seconds goes on however long it takes. Zero turns it off, which leaves the other requests to
    // the deadline of the queue.
    request.setTransferTimeout(out.transfer() ? transferTimeoutMs.load() : 0);
    QNetworkReply *reply = startReply(out, request);
    if (!reply) {
        // Without a reply there is no finished signal, so the bookkeeping ends here.
        forget(id);
        return nullptr;
    }
    reply->setProperty(storeIdProperty, id);
    AnswerLimit::watch(reply, Routes::isDownload(out.route));
    if (!out.context.isEmpty())
        reply->setProperty(contextProperty, out.context);
    // For downloads the context is the target directory, put there as UTF-8 by exportResults() and
    // downloadAccessList().
    if (Routes::isDownload(out.route)) {
        new FileDownload(
            reply, QString::fromUtf8(out.context), ClientTexts::downloadPrefix(out.cam->serial()),
            ClientTexts::downloadSuffix(out.route, Routes::segmentFromEnd(out.request.url(), 2)));
    }
    return reply;
}

// Takes ownership of request, also when nothing is sent. Without a camera, a manager or leave to
// contact the camera it returns silently, so a caller that owes its user an answer has to check
// beforehand.
void CameraAPI::sendRequest(const QSharedPointer<CameraItem> &cam, QNetworkRequest *request,
                            const QString &method, const QByteArray &body,
                            const QByteArray &context)
{
    std::unique_ptr<QNetworkRequest> owned(request);
    if (!cam || !manager || !mayContact(cam))
        return;
    const quint32 id = make(cam, *request, method.toUtf8());
    // The reference is good only until send(), which may insert a login into requests; nothing may
    // use it after that.
    Request &out = requests[id];
    out.body = body;
    out.context = context;
    send(id);
}

void CameraAPI::sendGet(const QSharedPointer<CameraItem> &cam, const QString &path,
                        const QByteArray &context)
{
    sendRequest(cam, new QNetworkRequest(cam->url(path)), QStringLiteral("GET"), QByteArray(),
                context);
}

// The counterpart of sendRequest() for multipart bodies. parts is a function that startReply()
// calls when the upload's turn comes. resendable says whether calling it again gives the body
// again, which the decision to repeat after a lost session depends on.
void CameraAPI::sendUpload(const QSharedPointer<CameraItem> &cam, const QString &path,
                           const QByteArray &method, PartsMaker parts, bool resendable)
{
    if (!cam || !manager || !mayContact(cam))
        return;
    const quint32 id = make(cam, QNetworkRequest(cam->url(path)), method);
    Request &out = requests[id];
    out.parts = std::move(parts);
    out.resendable = resendable;
    send(id);
}

// Finished parts can be sent only once, so this upload is marked as not resendable.
void CameraAPI::postMultipart(const QSharedPointer<CameraItem> &cam, const QString &path,
                              QHttpMultiPart *parts)
{
    sendUpload(cam, path, QByteArrayLiteral("POST"), UploadBody::once(parts), false);
}

void CameraAPI::putMultipart(const QSharedPointer<CameraItem> &cam, const QString &path,
                             QHttpMultiPart *parts)
{
    sendUpload(cam, path, QByteArrayLiteral("PUT"), UploadBody::once(parts), false);
}

// The lambda keeps its own copy of body and builds new parts on each call, which is what makes the
// upload resendable.
void CameraAPI::postMultipart(const QSharedPointer<CameraItem> &cam, const QString &path,
                              const UploadBody &body)
{
    sendUpload(
        cam, path, QByteArrayLiteral("POST"),
        [body](QString *failedFile) { return body.build(failedFile); }, true);
}

void CameraAPI::putMultipart(const QSharedPointer<CameraItem> &cam, const QString &path,
                             const UploadBody &body)
{
    sendUpload(
        cam, path, QByteArrayLiteral("PUT"),
        [body](QString *failedFile) { return body.build(failedFile); }, true);
}

void CameraAPI::readCategory(const QSharedPointer<CameraItem> &cam, Category category)
{
    if (cam)
        sendGet(cam, QString::fromLatin1(categoryInfo(category).path));
}

// Sends one GET per row of the category table. Each passes through send() on its own, so without a
// valid login they all wait behind a login instead of each starting one.
void CameraAPI::readCategories(const QSharedPointer<CameraItem> &cam)
{
    for (const CategoryInfo &info : categoryTable())
        readCategory(cam, info.category);
}

// This and the reads down to viewDigitalIO() only queue a GET for one category. The answer goes
// through routeCategoryReply().
void CameraAPI::viewCameraStatus(QSharedPointer<CameraItem> cam)
{
    readCategory(cam, Category::CameraStatus);
}

void CameraAPI::viewApps(QSharedPointer<CameraItem> cam)
{
    readCategory(cam, Category::Applications);
}

void CameraAPI::viewSystemProperties(QSharedPointer<CameraItem> cam)
{
    readCategory(cam, Category::System);
}

void CameraAPI::viewANPRProperties(QSharedPointer<CameraItem> cam)
{
    readCategory(cam, Category::Anpr);
}

void CameraAPI::viewAccessProperties(QSharedPointer<CameraItem> cam)
{
    readCategory(cam, Category::AccessLists);
}

void CameraAPI::viewActionEventProperties(QSharedPointer<CameraItem> cam)
{
    readCategory(cam, Category::ActionEvents);
}

void CameraAPI::viewROIProperties(QSharedPointer<CameraItem> cam)
{
    readCategory(cam, Category::Roi);
}

void CameraAPI::viewActions(QSharedPointer<CameraItem> cam)
{
    readCategory(cam, Category::Actions);
}

void CameraAPI::viewClassifier(QSharedPointer<CameraItem> cam)
{
    readCategory(cam, Category::CurrentClassifier);
}

void CameraAPI::listClassifiers(QSharedPointer<CameraItem> cam)
{
    readCategory(cam, Category::AvailableClassifiers);
}

void CameraAPI::viewDigitalIO(QSharedPointer<CameraItem> cam)
{
    readCategory(cam, Category::DigitalIo);
}

void CameraAPI::exportResults(QSharedPointer<CameraItem> cam, QString directory)
{
    // Every export is answered by resultsExported, also one that is never sent.
    if (cam && !mayContact(cam)) {
        // An empty path is how resultsExported says that an export failed, here as in
        // storeResultsArchive() and onFailed().
        emit error(cameraText(cam, ClientTexts::resultsNotSentText()));
        emit resultsExported(cam, QString());
        return;
    }
    sendGet(cam, Routes::resultsPath, directory.toUtf8());
}

// No body is needed, as the classifier is named in the path. An upload uses the same path template
// with POST, so it is the method that tells the two apart.
void CameraAPI::defaultToClassifier(QSharedPointer<CameraItem> cam, QString classifier)
{
    if (!cam || nameRefused(cam, classifier))
        return;
    sendRequest(
        cam, new QNetworkRequest(cam->url(Routes::pathOf(Routes::classifierFilePath, classifier))),
        QStringLiteral("PATCH"), QByteArray(), QByteArray());
}

void CameraAPI::downloadAccessList(QSharedPointer<CameraItem> cam, QString access_list,
                                   QString directory)
{
    if (cam && !nameRefused(cam, access_list))
        sendGet(cam, Routes::pathOf(Routes::accessListFilePath, access_list), directory.toUtf8());
}

// A refusal is said through snapshotFailed and not error, in keeping with onlySnapshotsWaited().
void CameraAPI::fetchLiveSnapshot(QSharedPointer<CameraItem> cam)
{
    if (cam && (!manager || !mayContact(cam))) {
        emit snapshotFailed(cam, cameraText(cam, ClientTexts::noCredentialsText()));
        return;
    }
    sendGet(cam, Routes::snapshotPath);
}

// Commands are empty POSTs; the path alone says what to do, and cameraCommandDone() picks its text
// by it.
void CameraAPI::sendCommand(const QSharedPointer<CameraItem> &cam, const QString &path)
{
    if (cam)
        sendRequest(cam, new QNetworkRequest(cam->url(path)), QStringLiteral("POST"), QByteArray(),
                    QByteArray());
}

void CameraAPI::reinit(QSharedPointer<CameraItem> cam)
{
    sendCommand(cam, Routes::reinitPath);
}

void CameraAPI::reset(QSharedPointer<CameraItem> cam)
{
    sendCommand(cam, Routes::resetPath);
}

void CameraAPI::reboot(QSharedPointer<CameraItem> cam)
{
    sendCommand(cam, Routes::rebootPath);
}

// Sends one PATCH per property, with the key in the path and again in the form body: {a: 1, b: 2}
// becomes two requests, the first with the body a=1. There is no joint result: a refused name is
// skipped while the others go out, and each request reports its own success or failure.
void CameraAPI::setProperties(const QSharedPointer<CameraItem> &cam, const QString &pathTemplate,
                              const QMap<QString, QString> &properties)
{
    if (!cam)
        return;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        if (nameRefused(cam, it.key()))
            continue;
        auto *request = new QNetworkRequest(cam->url(Routes::pathOf(pathTemplate, it.key())));
        request->setHeader(QNetworkRequest::ContentTypeHeader, QLatin1String(urlEncodedType));
        sendRequest(cam, request, QStringLiteral("PATCH"), formBody({{it.key(), it.value()}}),
                    QByteArray());
    }
}

void CameraAPI::setSystemProperties(QSharedPointer<CameraItem> cam,
                                    QMap<QString, QString> properties)
{
    setProperties(cam, Routes::systemPropertyPath, properties);
}

void CameraAPI::setANPRProperties(QSharedPointer<CameraItem> cam, QMap<QString, QString> properties)
{
    setProperties(cam, Routes::anprPropertyPath, properties);
}

// Goes from the most specific cause to the most general: the client's own reason, then a failure
// without any HTTP status, then the status itself.
QString CameraAPI::failureText(const QSharedPointer<CameraItem> &cam, QNetworkReply *reply,
                               int status) const
{
    // A reply the client cut short itself says why, whatever the network layer saw.
    const QVariant aborted = AnswerLimit::abortReason(reply);
    if (aborted.isValid())
        return cameraText(cam, aborted.toString());
    // No HTTP status arrived. A TLS failure has a text of its own, which goes before Qt's general
    // one.
    if (status == -1) {
        const QString tls = TlsTrust::failureText(reply);
        return cameraText(cam, tls.isEmpty() ? reply->errorString() : tls);
    }
    const QString reason =
        isRedirect(status)
            ? ClientTexts::redirectText(
                  reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl())
            // The network layer's text names the URL and wraps the phrase in a sentence
            // of its own; the status line's phrase alone is what the camera said.
            : ClientTexts::statusReasonText(
                  status,
                  reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    // readAll() empties the reply, so this text can be made only once per reply.
    return cameraText(cam, ClientTexts::httpErrorText(status, reason, reply->readAll()));
}

// Looks the handler up by using the route as an index: Route::Category, the sixth value, finds the
// sixth row. A route with a null handler is finished without further action.
CameraAPI::Handler CameraAPI::handlerOf(Route route)
{
    struct Handling
    {
        Route route;
        Handler handler;
    };
    // One row per route, in the order of Route.
    static const Handling handlings[] = {
        {Route::None, nullptr},
        {Route::ResultsArchive, &CameraAPI::storeResultsArchive},
        {Route::Snapshot, &CameraAPI::emitSnapshot},
        {Route::AccessListFile, &CameraAPI::storeAccessList},
        {Route::AccessListEntries, &CameraAPI::emitAccessListEntries},
        {Route::Category, &CameraAPI::routeCategoryReply},
        {Route::Login, &CameraAPI::loginSucceeded},
        {Route::CameraCommand, &CameraAPI::cameraCommandDone},
        {Route::ClassifierUploaded, &CameraAPI::successSaid},
        {Route::EntryAdded, &CameraAPI::entryAddedSaid},
        {Route::AccessListUploaded, &CameraAPI::successSaid},
        {Route::SystemProperty, &CameraAPI::successSaid},
        {Route::AnprProperty, &CameraAPI::successSaid},
        {Route::DefaultClassifier, &CameraAPI::successSaid},
        {Route::EntryDeleted, &CameraAPI::entryDeleted},
    };
    // Checks the number of rows, not their order, and relies on EntryDeleted being the last route.
    // A new route needs its row at the matching place.
    static_assert(std::size(handlings) == size_t(Route::EntryDeleted) + 1,
                  "one handling row per route");
    return handlings[size_t(route)].handler;
}

// The scope below frees the camera's mutex before requests are sent and slots run.
void CameraAPI::loginSucceeded(const Finished &done)
{
    {
        QMutexLocker lock(&done.cam->mutex);
        done.cam->setLastLogin(Clock::now());
    }
    // sendNow() and not send(): the session decision has been made for these, and the login they
    // waited for is there.
    for (const quint32 id : done.login.waiting)
        sendNow(id);
    if (done.login.announce)
        emit loggedIn(done.cam);
}

void CameraAPI::routeCategoryReply(const Finished &done)
{
    const QJsonDocument doc = QJsonDocument::fromJson(done.reply->readAll());
    // An answer that is not JSON changes nothing and is not announced.
    if (doc.isNull())
        return;
    // Changes to a camera record are made on the GUI thread, where the views read it.
    if (const CategoryInfo *info = categoryOfPath(done.path))
        categories->hand(done.cam, info->category, doc);
    emit updatedData();
}

void CameraAPI::emitSnapshot(const Finished &done)
{
    // Receivers share one byte array through the pointer, so a queued signal does not copy the
    // picture.
    emit liveImage(done.cam, QSharedPointer<QByteArray>::create(done.reply->readAll()));
}

// A good HTTP answer is not enough here: the archive was streamed to disk, and writing it may have
// failed. Either way resultsExported is emitted exactly once, with an empty path for a failure.
void CameraAPI::storeResultsArchive(const Finished &done)
{
    const QFileDevice::FileError code = FileDownload::finishOf(done.reply);
    if (code != QFileDevice::NoError) {
        emit error(cameraText(done.cam, ClientTexts::resultsNotWrittenText(code)));
        emit resultsExported(done.cam, QString());
        return;
    }
    const auto *download =
        done.reply->findChild<FileDownload *>(QString(), Qt::FindDirectChildrenOnly);
    emit resultsExported(done.cam, download ? download->filePath() : QString());
}

void CameraAPI::storeAccessList(const Finished &done)
{
    const QFileDevice::FileError code = FileDownload::finishOf(done.reply);
    if (code != QFileDevice::NoError)
        emit error(cameraText(done.cam, ClientTexts::accessListNotWrittenText(code)));
    else
        emit success(cameraText(done.cam, ClientTexts::accessListDownloadedText()));
}

void CameraAPI::emitAccessListEntries(const Finished &done)
{
    // A million entries are cut one past what a reader takes, so the cut still shows.
    // The document of a long list is far larger than its bytes: made only if listened to.
    const QByteArray body =
        AccessEntryReader::boundedBody(done.reply->readAll(), AccessEntryReader::maxEntries + 1);
    if (isSignalConnected(QMetaMethod::fromSignal(&CameraAPI::accessList)))
        emit accessList(done.cam, done.name, QJsonDocument::fromJson(body));
    emit accessListBody(done.cam, done.name, body);
}

void CameraAPI::cameraCommandDone(const Finished &done)
{
    const QString text = ClientTexts::commandText(done.path);
    // A command without a text of its own succeeds silently.
    if (!text.isEmpty())
        emit success(cameraText(done.cam, text));
}

void CameraAPI::successSaid(const Finished &done)
{
    emit success(cameraText(done.cam, ClientTexts::successText(done.out.route, done.name)));
}

void CameraAPI::entryAddedSaid(const Finished &done)
{
    successSaid(done);
    // The last segment of the decoded path is the name of the list the entry was posted to:
    // section('/', -1) makes "blue" of "x/y/blue".
    emit entryAdded(done.cam, done.path.section('/', -1));
}

void CameraAPI::entryDeleted(const Finished &done)
{
    // What came of the deletion is in the body of the answer, so the text is made from that as
    // well as the name.
    emit success(cameraText(done.cam, ClientTexts::deletionText(done.name, done.reply->readAll())));
}

// Returns an empty text when the failure was no time-out, and onFailed() then turns to
// failureText(). Two clocks are told apart: the queue's deadline (done.timedOut) and Qt's idle
// time-out of a transfer. An answer cut off by AnswerLimit is canceled too, so its recorded reason
// rules it out here.
QString CameraAPI::timeOutText(const Finished &done) const
{
    // A transfer's own time-out ends it as "canceled"; the client aborts nothing else
    // while it runs.
    const bool idleTransfer = !done.timedOut &&
                              done.reply->error() == QNetworkReply::OperationCanceledError &&
                              done.reply->request().transferTimeout() > 0 &&
                              !AnswerLimit::abortReason(done.reply).isValid();
    if (!done.timedOut && !idleTransfer)
        return QString();
    return cameraText(done.cam, ClientTexts::timeOutText(done.timedOut, transferTimeoutMs.load()));
}

// Locks the camera's mutex itself, so the caller must not hold it. The zero time point makes
// loginStillValid() return false.
void CameraAPI::setSessionLost(const QSharedPointer<CameraItem> &cam)
{
    // The camera forgot our session (reboot, expiry, or the other client's login made
    // a stale cookie look valid): the next request logs in again.
    QMutexLocker lock(&cam->mutex);
    cam->setLastLogin(Clock::time_point{});
}

// Returns true when the request was entered again under a new id; the failure is then not
// reported. done.out has been moved away in that case and must not be read any more.
bool CameraAPI::resentAfterLostSession(Finished &done)
{
    const bool login = done.out.route == Route::Login;
    // Comes before the resend, since send() below has to find the login invalid in order to log in
    // first.
    if (SessionBook::sessionLost(done.status, login))
        setSessionLost(done.cam);
    if (!SessionBook::resends(done.status, login, done.out.resendable, done.out.retried))
        return false;
    // Set before the request is moved, so the repeat carries it and a second failure is judged as
    // that of a request already retried.
    done.out.retried = true;
    // The repeat is counted by itself: onFinished() still takes off the reply that failed, so the
    // count goes from 1 to 2 and back to 1 and never shows idle in between.
    active.fetch_add(1);
    const quint32 again = registerCamera(done.cam);
    requests.insert(again, std::move(done.out));
    send(again);
    return true;
}

// A failed live picture is said by the view that shows it, in its own status line: as a
// box it would come back with every request to a broken camera. So is a failed login
// that only live pictures waited for.
bool CameraAPI::onlySnapshotsWaited(const Finished &done) const
{
    // Reads the waiting requests from requests, so onFailed() has to ask before it forgets them. A
    // failed login that nothing waited for returns false and is reported; so does one with a
    // waiting id no longer in requests.
    if (done.out.route == Route::Snapshot)
        return true;
    if (done.out.route != Route::Login || done.login.waiting.isEmpty())
        return false;
    for (const quint32 id : std::as_const(done.login.waiting)) {
        const auto it = requests.constFind(id);
        if (it == requests.constEnd() || it->route != Route::Snapshot)
            return false;
    }
    return true;
}

// Ends a failed request, unless it can be repeated after a lost session. Every failure that gets
// past that point emits connectionError, an HTTP error status as much as a broken connection.
void CameraAPI::onFailed(Finished &done)
{
    if (resentAfterLostSession(done))
        return;
    FileDownload::discardOf(done.reply);
    QString text = timeOutText(done);
    if (text.isEmpty())
        text = failureText(done.cam, done.reply, done.status);
    if (!onlySnapshotsWaited(done))
        emit error(text);
    emit connectionError(done.cam);
    // What waited for a failed login is dropped with it, snapshots and result exports
    // said to have failed.
    for (const quint32 id : std::as_const(done.login.waiting)) {
        const auto it = requests.constFind(id);
        // The route is copied out because forget() removes the entry that it points to.
        const Route route = it != requests.constEnd() ? it->route : Route::None;
        forget(id);
        if (route == Route::Snapshot)
            emit snapshotFailed(done.cam, text);
        if (route == Route::ResultsArchive)
            emit resultsExported(done.cam, QString());
    }
    // The same two answers for the failed request itself; the loop above covered only those that
    // waited for it.
    if (done.out.route == Route::Snapshot)
        emit snapshotFailed(done.cam, text);
    if (done.out.route == Route::ResultsArchive)
        emit resultsExported(done.cam, QString());
}

// Moves the request out of requests into done, so handlers work on their own copy and may send new
// requests. Returns false, with done unfilled, for an id that is not there.
bool CameraAPI::finishedFor(QNetworkReply *reply, quint32 id, Finished &done)
{
    const auto it = requests.find(id);
    if (it == requests.end())
        return false;
    done.out = std::move(*it);
    requests.erase(it);
    done.cam = done.out.cam;
    done.reply = reply;
    done.path = done.out.request.url().path(QUrl::FullyDecoded);
    // Only the texts of writes and access lists name what they were for.
    if (done.out.route != Route::Category && done.out.route != Route::Login)
        done.name = Routes::segmentFromEnd(done.out.request.url(), 1);
    const QVariant statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // -1 stands for no HTTP answer at all, such as a refused connection; failureText() relies on
    // it.
    done.status = statusCode.isValid() ? statusCode.toInt() : -1;
    // Kept before any handler runs: the requests loginSucceeded() releases look their cookie up
    // when they start.
    if (reply->hasRawHeader("Set-Cookie"))
        sessions->keepCookies(
            done.out.address,
            reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>(),
            QDateTime::currentDateTimeUtc());
    // Whatever its answer, a login reply ends the login under way.
    if (done.out.route == Route::Login)
        done.login = sessions->loginEnded(done.cam.data(), id);
    return true;
}

// The one place where replies end, good or bad. The queue is told first, which also yields whether
// its deadline cut the reply off; the handler follows, and the reply is dropped only after it,
// because handlers still read the body and the download from it.
void CameraAPI::onFinished(QNetworkReply *reply)
{
    const QVariant storeId = reply->property(storeIdProperty);
    const quint32 id = storeId.toUInt();
    const QSharedPointer<CameraItem> cam = storeId.isValid() ? takeCamera(id) : nullptr;
    const bool timedOut = storeId.isValid() && queue->finished(id);
    Finished done;
    if (cam && finishedFor(reply, id, done)) {
        done.timedOut = timedOut;
        // Three separate signs of failure: Qt's error, a redirect, which Qt does not count as one,
        // and a reason the client recorded itself.
        if (reply->error() != QNetworkReply::NoError || isRedirect(done.status) ||
            AnswerLimit::abortReason(reply).isValid())
            onFailed(done);
        else if (const Handler handler = handlerOf(done.out.route))
            (this->*handler)(done);
    }
    bin->drop(reply);
    active.fetch_sub(1);
    // The freed slot goes to the next waiting request at once.
    queue->pump();
}

// Returns true for a name that cannot be sent and has then already emitted the error. The text
// needs the camera, so callers test cam before calling this.
bool CameraAPI::nameRefused(const QSharedPointer<CameraItem> &cam, const QString &name)
{
    if (Routes::isSendableName(name))
        return false;
    emit error(cameraText(cam, ClientTexts::nameRefusedText(name)));
    return true;
}

// Reading, adding and deleting entries share one path and differ in the method, so the method has
// to be right for the answer to reach its handler.
void CameraAPI::sendEntryRequest(const QSharedPointer<CameraItem> &cam, const QString &access_list,
                                 const QString &method, const QByteArray &body)
{
    if (!cam || nameRefused(cam, access_list))
        return;
    auto *request =
        new QNetworkRequest(cam->url(Routes::pathOf(Routes::accessListPath, access_list)));
    request->setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    sendRequest(cam, request, method, body, QByteArray());
}

// The pattern travels in the body of a GET, which is why startReply() sends this as a custom
// request.
void CameraAPI::fetchAccessListEntries(QSharedPointer<CameraItem> cam, QString access_list,
                                       QString pattern)
{
    sendEntryRequest(cam, access_list, QStringLiteral("GET"),
                     WriteRequests::entryQueryBody(pattern));
}

void CameraAPI::addAccessListEntry(QSharedPointer<CameraItem> cam, QString access_list,
                                   QString plate, bool always, QDate start, QDate end,
                                   QStringList weekdays, QTime from, QTime to)
{
    sendEntryRequest(cam, access_list, QStringLiteral("POST"),
                     WriteRequests::entryBody(plate, always, start, end, weekdays, from, to));
}

void CameraAPI::deleteAccessListEntry(QSharedPointer<CameraItem> cam, QString access_list,
                                      int index, QString pattern)
{
    sendEntryRequest(cam, access_list, QStringLiteral("DELETE"),
                     WriteRequests::entryDeletionBody(index, pattern));
}

// Builds the whole body once as a test and throws it away; startReply() builds it anew when the
// upload's turn comes. True means that nothing may be sent, and with a camera given the error has
// been emitted.
bool CameraAPI::uploadRefused(const QSharedPointer<CameraItem> &cam, const QString &name,
                              const UploadBody &body)
{
    if (!cam || nameRefused(cam, name))
        return true;
    // Checked before anything is sent, a login included; a file that goes away later
    // is reported when the upload is built.
    QString failedFile;
    std::unique_ptr<QHttpMultiPart> parts(body.build(&failedFile));
    if (parts)
        return false;
    emit error(cameraText(cam, ClientTexts::unreadableFileText(failedFile)));
    return true;
}

void CameraAPI::uploadClassifier(QSharedPointer<CameraItem> cam, QString classifier,
                                 QString filename, bool overwrite)
{
    const UploadBody body = WriteRequests::classifierUpload(filename, overwrite);
    if (!uploadRefused(cam, classifier, body))
        postMultipart(cam, Routes::pathOf(Routes::classifierFilePath, classifier), body);
}

// Access lists are uploaded with PUT, classifiers with POST.
void CameraAPI::uploadAccessList(QSharedPointer<CameraItem> cam, QString access_list,
                                 QString filename)
{
    const UploadBody body = WriteRequests::accessListUpload(filename);
    if (!uploadRefused(cam, access_list, body))
        putMultipart(cam, Routes::pathOf(Routes::accessListFilePath, access_list), body);
}
