#include "CameraAPI.h"

#include "FileDownload.h"

#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QJsonObject>
#include <QMetaObject>
#include <QMutexLocker>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QUrl>

#include <memory>
#include <optional>

using Clock = std::chrono::system_clock;

const QString CameraAPI::accessListFilePath = QStringLiteral("/access/%0/file");

namespace {

const char storeIdProperty[] = "store_id";
const char contextProperty[] = "next.data";

struct CategoryRead
{
    const char *path;
    void (CameraItem::*setter)(const QJsonDocument &);
};

const CategoryRead categoryReads[] = {
    {"/properties/system", &CameraItem::setSystem},
    {"/properties/anpr", &CameraItem::setAnpr},
    {"/properties/access", &CameraItem::setAccessLists},
    {"/properties/action", &CameraItem::setActionEvents},
    {"/properties/roi", &CameraItem::setRoi},
    {"/available_actions", &CameraItem::setActions},
    {"/live/status", &CameraItem::setCameraStatus},
    {"/live/apps", &CameraItem::setApplications},
    {"/classifier/info", &CameraItem::setCurrentClassifier},
    {"/classifier/list", &CameraItem::setAvailableClassifiers},
    {"/digitalio", &CameraItem::setDigitalIo},
};

// Changes to a camera record are made on the GUI thread, where the views read it.
template <typename F> void onGuiThread(F &&f)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::forward<F>(f), Qt::QueuedConnection);
}

} // namespace

CameraAPI::CameraAPI(QObject *parent)
    : QObject(parent), loginValidityNs(std::chrono::nanoseconds(std::chrono::minutes(30)).count())
{
    qRegisterMetaType<QSharedPointer<CameraItem>>("QSharedPointer<CameraItem>");
    qRegisterMetaType<QSharedPointer<QByteArray>>("QSharedPointer<QByteArray>");
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
}

CameraAPI::~CameraAPI()
{
    // Replies (and their download files) go with the manager; their finished
    // signals must not reach a half-destroyed client.
    if (manager)
        manager->disconnect(this);
    delete manager;
}

CameraAPI::Kind CameraAPI::kindOf(QNetworkAccessManager::Operation operation,
                                  const QByteArray &verb)
{
    if (operation == QNetworkAccessManager::GetOperation || verb == "GET")
        return Kind::Get;
    if (operation == QNetworkAccessManager::PostOperation || verb == "POST")
        return Kind::Post;
    if (operation == QNetworkAccessManager::PutOperation || verb == "PUT")
        return Kind::Put;
    if (operation == QNetworkAccessManager::CustomOperation && verb == "PATCH")
        return Kind::Patch;
    if (operation == QNetworkAccessManager::DeleteOperation || verb == "DELETE")
        return Kind::Delete;
    return Kind::Other;
}

CameraAPI::Route CameraAPI::routeOf(Kind kind, const QString &path)
{
    const bool access = path.startsWith(QLatin1String("/access/"));
    switch (kind) {
    case Kind::Get:
        if (path == QLatin1String("/export/results"))
            return Route::ResultsArchive;
        if (path == QLatin1String("/live/snapshot"))
            return Route::Snapshot;
        if (access && path.endsWith(QLatin1String("/file")))
            return Route::AccessListFile;
        if (access)
            return Route::AccessListEntries;
        return Route::Category;
    case Kind::Post:
        if (path == QLatin1String("/login"))
            return Route::Login;
        if (path == QLatin1String("/camera/reinit") || path == QLatin1String("/camera/reset") ||
            path == QLatin1String("/camera/reboot"))
            return Route::CameraCommand;
        if (path.startsWith(QLatin1String("/classifier/file")))
            return Route::ClassifierUploaded;
        if (access && !path.contains(QLatin1String("/file")))
            return Route::EntryAdded;
        return Route::None;
    case Kind::Put:
        if (access && path.endsWith(QLatin1String("/file")))
            return Route::AccessListUploaded;
        return Route::None;
    case Kind::Patch:
        if (path.startsWith(QLatin1String("/system/")))
            return Route::SystemProperty;
        if (path.startsWith(QLatin1String("/anpr/")))
            return Route::AnprProperty;
        if (path.startsWith(QLatin1String("/classifier/file")))
            return Route::DefaultClassifier;
        return Route::None;
    case Kind::Delete:
        if (access && !path.contains(QLatin1String("/file")))
            return Route::EntryDeleted;
        return Route::None;
    case Kind::Other:
        break;
    }
    return Route::None;
}

QString CameraAPI::fileErrorText(QFileDevice::FileError code)
{
    switch (code) {
    case QFileDevice::NoError:
        return QStringLiteral("No error occurred.");
    case QFileDevice::ReadError:
        return QStringLiteral("An error occurred when reading from the file.");
    case QFileDevice::WriteError:
        return QStringLiteral("An error occurred when writing to the file.");
    case QFileDevice::FatalError:
        return QStringLiteral("A fatal error occurred.");
    case QFileDevice::ResourceError:
        return QStringLiteral("Out of resources (e.g., too many open files, out of memory, etc.)");
    case QFileDevice::OpenError:
        return QStringLiteral("The file could not be opened.");
    case QFileDevice::AbortError:
        return QStringLiteral("The operation was aborted.");
    case QFileDevice::TimeOutError:
        return QStringLiteral("A timeout occurred.");
    case QFileDevice::UnspecifiedError:
        return QStringLiteral("An unspecified error occurred.");
    case QFileDevice::RemoveError:
        return QStringLiteral("The file could not be removed.");
    case QFileDevice::RenameError:
        return QStringLiteral("The file could not be renamed.");
    case QFileDevice::PositionError:
        return QStringLiteral("The position in the file could not be changed.");
    case QFileDevice::ResizeError:
        return QStringLiteral("The file could not be resized.");
    case QFileDevice::PermissionsError:
        return QStringLiteral("The file could not be accessed.");
    case QFileDevice::CopyError:
        return QStringLiteral("The file could not be copied.");
    }
    return QStringLiteral("Unknown error");
}

QString CameraAPI::safeFileName(const QString &text)
{
    static const QString refused = QStringLiteral("/\\<>:\"|?*");
    QString name;
    name.reserve(text.size());
    for (const QChar c : text)
        name += (c.unicode() < 0x20 || c.unicode() == 0x7f || refused.contains(c)) ? QChar('_') : c;
    name.replace(QLatin1String(".."), QLatin1String("_"));
    return name;
}

QByteArray CameraAPI::formBody(const QList<QPair<QString, QString>> &items)
{
    QByteArray body;
    for (const auto &item : items) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    return body;
}

void CameraAPI::setLoginValidity(std::chrono::nanoseconds validity)
{
    loginValidityNs.store(validity.count());
}

std::chrono::nanoseconds CameraAPI::loginValidity() const
{
    return std::chrono::nanoseconds(loginValidityNs.load());
}

bool CameraAPI::loginStillValid(Clock::time_point lastLogin, Clock::time_point now) const
{
    // The zero time point means "never logged in".
    if (lastLogin == Clock::time_point{})
        return false;
    return now - lastLogin <= loginValidity();
}

bool CameraAPI::loginStillValid(CameraItem *cam) const
{
    return loginStillValid(cam->lastLogin(), Clock::now());
}

void CameraAPI::setTransferTimeout(int milliseconds)
{
    transferTimeoutMs.store(milliseconds);
}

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

quint32 CameraAPI::registerCamera(const QSharedPointer<CameraItem> &cam)
{
    QMutexLocker lock(&pendingMutex);
    const quint32 id = nextRequestId++;
    pending.insert(id, cam);
    return id;
}

quint32 CameraAPI::track(const QSharedPointer<CameraItem> &cam, QNetworkReply *reply)
{
    active.fetch_add(1);
    const quint32 id = registerCamera(cam);
    reply->setProperty(storeIdProperty, id);
    return id;
}

QSharedPointer<CameraItem> CameraAPI::takeCamera(quint32 id)
{
    QMutexLocker lock(&pendingMutex);
    return pending.take(id);
}

void CameraAPI::init()
{
    cookieJar = new QNetworkCookieJar;
    manager = new QNetworkAccessManager;
    cookieJar->moveToThread(thread());
    manager->moveToThread(thread());
    manager->setCookieJar(cookieJar);
    connect(manager, &QNetworkAccessManager::finished, this, &CameraAPI::onFinished);
}

void CameraAPI::setCredentials(QString username, QString password)
{
    this->username = username;
    this->password = password;
}

quint32 CameraAPI::sendLogin(const QSharedPointer<CameraItem> &cam)
{
    QNetworkRequest request(cam->url(QStringLiteral("/login")));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(transferTimeoutMs.load());
    const QByteArray body =
        formBody({{QStringLiteral("username"), username}, {QStringLiteral("password"), password}});
    const quint32 id = track(cam, manager->post(request, body));
    loginOf.insert(cam.data(), id);
    return id;
}

void CameraAPI::onLogin(QSharedPointer<CameraItem> cam)
{
    if (!cam || !manager || username.isEmpty() || password.isEmpty())
        return;
    bool valid;
    {
        QMutexLocker lock(&cam->mutex);
        valid = loginStillValid(cam.data());
    }
    if (valid) {
        emit loggedIn(cam);
        return;
    }
    // One login per camera at a time: a second request joins the one under way.
    const auto running = loginOf.constFind(cam.data());
    if (running != loginOf.constEnd()) {
        announced.insert(*running);
        return;
    }
    announced.insert(sendLogin(cam));
}

void CameraAPI::dispatch(const QSharedPointer<CameraItem> &cam, const Outgoing &out)
{
    QNetworkRequest request = out.request;
    request.setTransferTimeout(transferTimeoutMs.load());
    QNetworkReply *reply = manager->sendCustomRequest(request, out.method, out.body);
    const quint32 id = track(cam, reply);
    if (!out.context.isEmpty())
        reply->setProperty(contextProperty, out.context);
    sent.insert(id, out);

    const QString path = request.url().path(QUrl::FullyDecoded);
    const Route route = routeOf(kindOf(QNetworkAccessManager::CustomOperation, out.method), path);
    if (route == Route::ResultsArchive || route == Route::AccessListFile) {
        const QString prefix = QStringLiteral("Camera_%0_").arg(safeFileName(cam->serial()));
        const QString suffix = route == Route::ResultsArchive
                                   ? QStringLiteral(".zip")
                                   : QLatin1Char('_') + safeFileName(path.section('/', -2, -2));
        new FileDownload(reply, QString::fromUtf8(out.context), prefix, suffix);
    }
}

void CameraAPI::park(const QSharedPointer<CameraItem> &cam, const Outgoing &out)
{
    const auto running = loginOf.constFind(cam.data());
    const quint32 login = running != loginOf.constEnd() ? *running : sendLogin(cam);
    parked[login].append(out);
}

void CameraAPI::sendRequest(const QSharedPointer<CameraItem> &cam, QNetworkRequest *request,
                            const QString &method, const QByteArray &body,
                            const QByteArray &context)
{
    std::unique_ptr<QNetworkRequest> owned(request);
    if (!cam || !manager || (username.isEmpty() && password.isEmpty()))
        return;
    Outgoing out{*request, method.toUtf8(), body, context, false};
    QMutexLocker lock(&cam->mutex);
    if (loginStillValid(cam.data()))
        dispatch(cam, out);
    else
        park(cam, out);
}

void CameraAPI::sendGet(const QSharedPointer<CameraItem> &cam, const QString &path,
                        const QByteArray &context)
{
    sendRequest(cam, new QNetworkRequest(cam->url(path)), QStringLiteral("GET"), QByteArray(),
                context);
}

void CameraAPI::postMultipart(const QSharedPointer<CameraItem> &cam, const QString &path,
                              QHttpMultiPart *parts)
{
    QNetworkRequest request(cam->url(path));
    request.setTransferTimeout(transferTimeoutMs.load());
    QNetworkReply *reply = manager->post(request, parts);
    parts->setParent(reply);
    track(cam, reply);
}

void CameraAPI::putMultipart(const QSharedPointer<CameraItem> &cam, const QString &path,
                             QHttpMultiPart *parts)
{
    QNetworkRequest request(cam->url(path));
    request.setTransferTimeout(transferTimeoutMs.load());
    QNetworkReply *reply = manager->put(request, parts);
    parts->setParent(reply);
    track(cam, reply);
}

void CameraAPI::viewCameraStatus(QSharedPointer<CameraItem> cam)
{
    sendGet(cam, QStringLiteral("/live/status"));
}

void CameraAPI::viewApps(QSharedPointer<CameraItem> cam)
{
    sendGet(cam, QStringLiteral("/live/apps"));
}

void CameraAPI::viewSystemProperties(QSharedPointer<CameraItem> cam)
{
    sendGet(cam, QStringLiteral("/properties/system"));
}

void CameraAPI::viewANPRProperties(QSharedPointer<CameraItem> cam)
{
    sendGet(cam, QStringLiteral("/properties/anpr"));
}

void CameraAPI::viewAccessProperties(QSharedPointer<CameraItem> cam)
{
    sendGet(cam, QStringLiteral("/properties/access"));
}

void CameraAPI::viewActionEventProperties(QSharedPointer<CameraItem> cam)
{
    sendGet(cam, QStringLiteral("/properties/action"));
}

void CameraAPI::viewROIProperties(QSharedPointer<CameraItem> cam)
{
    sendGet(cam, QStringLiteral("/properties/roi"));
}

void CameraAPI::viewActions(QSharedPointer<CameraItem> cam)
{
    sendGet(cam, QStringLiteral("/available_actions"));
}

void CameraAPI::viewClassifier(QSharedPointer<CameraItem> cam)
{
    sendGet(cam, QStringLiteral("/classifier/info"));
}

void CameraAPI::listClassifiers(QSharedPointer<CameraItem> cam)
{
    sendGet(cam, QStringLiteral("/classifier/list"));
}

void CameraAPI::viewDigitalIO(QSharedPointer<CameraItem> cam)
{
    sendGet(cam, QStringLiteral("/digitalio"));
}

void CameraAPI::exportResults(QSharedPointer<CameraItem> cam, QString directory)
{
    sendGet(cam, QStringLiteral("/export/results"), directory.toUtf8());
}

void CameraAPI::defaultToClassifier(QSharedPointer<CameraItem> cam, QString classifier)
{
    if (!cam)
        return;
    sendRequest(
        cam, new QNetworkRequest(cam->url(QStringLiteral("/classifier/file/%0").arg(classifier))),
        QStringLiteral("PATCH"), QByteArray(), QByteArray());
}

void CameraAPI::downloadAccessList(QSharedPointer<CameraItem> cam, QString access_list,
                                   QString directory)
{
    sendGet(cam, accessListFilePath.arg(access_list), directory.toUtf8());
}

void CameraAPI::fetchLiveSnapshot(QSharedPointer<CameraItem> cam)
{
    sendGet(cam, QStringLiteral("/live/snapshot"));
}

void CameraAPI::reinit(QSharedPointer<CameraItem> cam)
{
    if (cam)
        sendRequest(cam, new QNetworkRequest(cam->url(QStringLiteral("/camera/reinit"))),
                    QStringLiteral("POST"), QByteArray(), QByteArray());
}

void CameraAPI::reset(QSharedPointer<CameraItem> cam)
{
    if (cam)
        sendRequest(cam, new QNetworkRequest(cam->url(QStringLiteral("/camera/reset"))),
                    QStringLiteral("POST"), QByteArray(), QByteArray());
}

void CameraAPI::reboot(QSharedPointer<CameraItem> cam)
{
    if (cam)
        sendRequest(cam, new QNetworkRequest(cam->url(QStringLiteral("/camera/reboot"))),
                    QStringLiteral("POST"), QByteArray(), QByteArray());
}

void CameraAPI::setProperties(const QSharedPointer<CameraItem> &cam, const QString &pathTemplate,
                              const QMap<QString, QString> &properties)
{
    if (!cam)
        return;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        auto *request = new QNetworkRequest(cam->url(pathTemplate.arg(it.key())));
        request->setHeader(QNetworkRequest::ContentTypeHeader,
                           QStringLiteral("application/x-www-form-urlencoded"));
        sendRequest(cam, request, QStringLiteral("PATCH"), formBody({{it.key(), it.value()}}),
                    QByteArray());
    }
}

void CameraAPI::setSystemProperties(QSharedPointer<CameraItem> cam,
                                    QMap<QString, QString> properties)
{
    setProperties(cam, QStringLiteral("/system/%0"), properties);
}

void CameraAPI::setANPRProperties(QSharedPointer<CameraItem> cam, QMap<QString, QString> properties)
{
    setProperties(cam, QStringLiteral("/anpr/%0"), properties);
}

QString CameraAPI::cameraText(const QSharedPointer<CameraItem> &cam, const QString &rest) const
{
    return QStringLiteral("Camera %0 at %1: %2").arg(cam->serial(), cam->addressText(), rest);
}

void CameraAPI::reportError(const QSharedPointer<CameraItem> &cam, QNetworkReply *reply, int status)
{
    if (status == -1) {
        emit error(cameraText(cam, reply->errorString()));
        return;
    }
    QString text =
        QStringLiteral("HTTP Error: %1 - %2").arg(QString::number(status), reply->errorString());
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    if (doc.isObject() && doc.object().contains(QLatin1String("msg")))
        text += QLatin1Char('\n') + doc.object().value(QLatin1String("msg")).toString();
    emit error(cameraText(cam, text));
}

void CameraAPI::routeCategoryReply(const QSharedPointer<CameraItem> &cam, QNetworkReply *reply,
                                   const QString &path)
{
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    if (doc.isNull())
        return;
    for (const CategoryRead &read : categoryReads) {
        if (path == QLatin1String(read.path)) {
            const auto setter = read.setter;
            onGuiThread([cam, doc, setter] { (cam.data()->*setter)(doc); });
            break;
        }
    }
    emit updatedData();
}

void CameraAPI::emitSnapshot(const QSharedPointer<CameraItem> &cam, QNetworkReply *reply)
{
    auto image = QSharedPointer<QByteArray>::create();
    for (;;) {
        const QByteArray chunk = reply->read(65536);
        if (chunk.isEmpty())
            break;
        image->append(chunk);
    }
    emit liveImage(cam, image);
}

void CameraAPI::storeDownload(const QSharedPointer<CameraItem> &cam, QNetworkReply *reply,
                              Route route)
{
    auto *download = reply->findChild<FileDownload *>(QString(), Qt::FindDirectChildrenOnly);
    const QFileDevice::FileError code = download ? download->finish() : QFileDevice::OpenError;
    if (route == Route::ResultsArchive) {
        if (code != QFileDevice::NoError)
            emit error(
                cameraText(cam, QStringLiteral("Could not write exported results to file: %1")
                                    .arg(fileErrorText(code))));
        return;
    }
    if (code != QFileDevice::NoError)
        emit error(cameraText(
            cam,
            QStringLiteral("Could not write access list to file: %1").arg(fileErrorText(code))));
    else
        emit success(cameraText(cam, QStringLiteral("Download of access list successful")));
}

void CameraAPI::onFinished(QNetworkReply *reply)
{
    const QVariant statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusCode.isValid() ? statusCode.toInt() : -1;
    const QByteArray verb =
        reply->request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    const Kind kind = kindOf(reply->operation(), verb);
    const QString path = reply->url().path(QUrl::FullyDecoded);
    const Route route = routeOf(kind, path);

    const QVariant storeId = reply->property(storeIdProperty);
    const quint32 id = storeId.toUInt();
    const QSharedPointer<CameraItem> cam = storeId.isValid() ? takeCamera(id) : nullptr;

    std::optional<Outgoing> out;
    if (const auto it = sent.find(id); cam && it != sent.end()) {
        out = *it;
        sent.erase(it);
    }
    QList<Outgoing> waiting;
    bool announce = false;
    if (cam && route == Route::Login) {
        if (loginOf.value(cam.data(), id + 1) == id)
            loginOf.remove(cam.data());
        waiting = parked.take(id);
        announce = announced.remove(id);
    }

    if (cam && reply->error() != QNetworkReply::NoError) {
        const bool sessionLost = status == 401 && route != Route::Login;
        if (sessionLost) {
            // The camera forgot our session (reboot, expiry, or the other client's
            // login made a stale cookie look valid): the next request logs in again.
            QMutexLocker lock(&cam->mutex);
            cam->setLastLogin(Clock::time_point{});
        }
        if (sessionLost && out && !out->retried) {
            // Sent once more after the new login; only a second failure is reported.
            out->retried = true;
            QMutexLocker lock(&cam->mutex);
            park(cam, *out);
        } else {
            if (auto *download =
                    reply->findChild<FileDownload *>(QString(), Qt::FindDirectChildrenOnly))
                download->discard();
            reportError(cam, reply, status);
            emit connectionError(cam);
        }
    } else if (cam) {
        switch (route) {
        case Route::Login: {
            {
                QMutexLocker lock(&cam->mutex);
                cam->setLastLogin(Clock::now());
            }
            for (const Outgoing &request : std::as_const(waiting))
                dispatch(cam, request);
            if (announce)
                emit loggedIn(cam);
            break;
        }
        case Route::ResultsArchive:
        case Route::AccessListFile:
            storeDownload(cam, reply, route);
            break;
        case Route::Snapshot:
            emitSnapshot(cam, reply);
            break;
        case Route::Category:
            routeCategoryReply(cam, reply, path);
            break;
        case Route::AccessListEntries:
            emit accessList(cam, path.section('/', -1), QJsonDocument::fromJson(reply->readAll()));
            break;
        case Route::CameraCommand:
            if (path == QLatin1String("/camera/reinit"))
                emit success(cameraText(cam, QStringLiteral("Reinitialisation completed.")));
            else if (path == QLatin1String("/camera/reset"))
                emit success(cameraText(cam, QStringLiteral("Reset started")));
            else
                emit success(cameraText(cam, QStringLiteral("Reboot started")));
            break;
        case Route::ClassifierUploaded:
            emit success(cameraText(cam, QStringLiteral("Classifier uploaded")));
            break;
        case Route::EntryAdded:
            emit success(cameraText(cam, QStringLiteral("Added Entry to Access List %1 uploaded")
                                             .arg(path.section('/', -1))));
            break;
        case Route::AccessListUploaded:
            emit success(cameraText(cam, QStringLiteral("Access List uploaded")));
            break;
        case Route::SystemProperty:
            emit success(cameraText(
                cam, QStringLiteral("Changed sytem property '%1'").arg(path.section('/', -1))));
            break;
        case Route::AnprProperty:
            emit success(cameraText(
                cam, QStringLiteral("Changed ANPR property '%1'").arg(path.section('/', -1))));
            break;
        case Route::DefaultClassifier:
            emit success(cameraText(
                cam,
                QStringLiteral("Classifier '%1' is now the default").arg(path.section('/', -1))));
            break;
        case Route::EntryDeleted: {
            QString message = QStringLiteral("Deleted entry");
            const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
            if (doc.isObject() && doc.object().contains(QLatin1String("msg")))
                message = doc.object().value(QLatin1String("msg")).toString();
            emit success(cameraText(
                cam, QStringLiteral("Access List %1: %2").arg(path.section('/', -1), message)));
            break;
        }
        case Route::None:
            break;
        }
    }
    reply->deleteLater();
    active.fetch_sub(1);
}
