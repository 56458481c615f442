#include "api/TlsTrust.h"

#include "api/AnswerLimit.h"
#include "api/CertificatePins.h"
#include "model/CameraItem.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

namespace {

// The camera's identity (serial, or serial and uname for "N/A") on its requests.
const QNetworkRequest::Attribute cameraAttribute =
    QNetworkRequest::Attribute(QNetworkRequest::User + 24);

bool isSecure(const QUrl &url)
{
    return url.scheme() == QLatin1String("https");
}

QString cameraOf(const QNetworkReply *reply)
{
    return reply->request().attribute(cameraAttribute).toString();
}

QByteArray peerKey(const QNetworkReply *reply)
{
    return CertificatePins::keyFingerprint(reply->sslConfiguration().peerCertificate());
}

} // namespace

TlsTrust::TlsTrust(const QList<QNetworkAccessManager *> &managers, CertificatePins *cameraPins,
                   QObject *parent)
    : QObject(parent), pins(cameraPins)
{
    // Direct: both are emitted in the manager's thread while the handshake waits.
    for (QNetworkAccessManager *manager : managers) {
        connect(manager, &QNetworkAccessManager::sslErrors, this, &TlsTrust::onSslErrors,
                Qt::DirectConnection);
        connect(manager, &QNetworkAccessManager::encrypted, this, &TlsTrust::onEncrypted,
                Qt::DirectConnection);
    }
    // Connections opened under the old key were checked against it; reused, they
    // would carry requests past the new pin unchecked. Clearing Qt's connection cache
    // would stall every other camera's requests in flight instead, so the camera's
    // requests get a connection of their own from now on (prepare). Queued: the count
    // is this thread's.
    connect(
        pins, &CertificatePins::replaced, this,
        [this](const QString &camera) { ++replacements[camera]; }, Qt::QueuedConnection);
}

void TlsTrust::prepare(QNetworkRequest &request, const CameraItem &cam) const
{
    if (!isSecure(request.url()))
        return;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // No CA at all: even a chain the system trusts comes to onSslErrors, which checks
    // it against the system's CAs itself and pins it.
    tls.setCaCertificates({});
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    request.setSslConfiguration(tls);
    // Over HTTP/2 an aborted handshake still sent setup bytes, and two requests in
    // flight could hang with neither an answer nor an error.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(cameraAttribute, cam.serial());
    // The name the certificate is checked against is part of the key of Qt's
    // connection cache: a new one for each replaced pin keeps every connection opened
    // under an older key out of use. The check itself is by key, so the name is never
    // matched; it ends in ".invalid", which names no host.
    if (const int replaced = replacements.value(cam.serial()))
        request.setPeerVerifyName(QStringLiteral("trusted-key-%1.invalid").arg(replaced));
}

QString TlsTrust::changedText(const QByteArray &was, const QByteArray &now)
{
    return QStringLiteral("its certificate changed (was %0, now %1)")
        .arg(CertificatePins::fingerprintText(was), CertificatePins::fingerprintText(now));
}

QString TlsTrust::failureText(const QNetworkReply *reply)
{
    const QUrl url = reply->url();
    if (!isSecure(url) || !reply->sslConfiguration().peerCertificate().isNull())
        return QString();
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("it gives no HTTPS answer on port %0 (%1); the tool does not fall "
                              "back to HTTP")
            .arg(url.port(443))
            .arg(reply->errorString());
    default:
        return QString();
    }
}

bool TlsTrust::systemTrusts(const QNetworkReply *reply)
{
    const QSslConfiguration tls = reply->sslConfiguration();
    // A lone self-signed certificate is what cameras make for themselves: no CA
    // signed it, and verifying would only read the system's store for nothing.
    if (tls.peerCertificate().isSelfSigned())
        return false;
    return QSslCertificate::verify(tls.peerCertificateChain(), reply->url().host()).isEmpty();
}

void TlsTrust::onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    const QString camera = cameraOf(reply);
    const QByteArray key = peerKey(reply);
    // Ignoring nothing fails the handshake: not one byte of the request goes out.
    if (camera.isNull() || key.isEmpty())
        return;
    if (pins->pinned(camera) == key) {
        reply->ignoreSslErrors(errors);
        return;
    }
    if (systemTrusts(reply)) {
        pins->pin(camera, key);
        reply->ignoreSslErrors(errors);
        return;
    }
    if (pins->check(camera, key) != CertificatePins::Verdict::Changed) {
        reply->ignoreSslErrors(errors);
        return;
    }
    AnswerLimit::setAbortReason(reply, changedText(pins->pinned(camera), key));
}

void TlsTrust::onEncrypted(QNetworkReply *reply)
{
    // A resumed session skips onSslErrors: the key is checked again here, before
    // the request is written.
    const QString camera = cameraOf(reply);
    const QByteArray key = peerKey(reply);
    const QByteArray pinned = camera.isNull() ? QByteArray() : pins->pinned(camera);
    if (!key.isEmpty() && key == pinned) {
        handshakeCount.fetch_add(1);
        return;
    }
    AnswerLimit::setAbortReason(reply, changedText(pinned, key));
    reply->abort();
}
