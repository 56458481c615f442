#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>

#include <atomic>

class CameraItem;
class CertificatePins;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Decides which TLS peers a Web-API client talks to. The client's HTTPS requests
// trust no CA of their own, so every camera certificate is brought here; a
// connection goes on only with the key pinned for the camera, the first key a camera
// ever shows, or the key of a chain the system's CAs verify for the camera's
// address. Anything else fails the handshake before a byte of HTTP, a login
// included, is sent. Both checks run while Qt's network thread waits: kept short.
class TlsTrust : public QObject
{
    Q_OBJECT

public:
    // Watches the handshakes of the managers' requests against pins (which must outlive
    // this object). A refused reply fails with the refusal's text as its abort reason.
    TlsTrust(const QList<QNetworkAccessManager *> &managers, CertificatePins *pins,
             QObject *parent = nullptr);

    // Readies a request to cam: over HTTPS it names the camera for the checks, takes
    // every certificate to them and stays on HTTP/1.1. A plain HTTP request is left alone.
    void prepare(QNetworkRequest &request, const CameraItem &cam) const;

    // What to say of a failed HTTPS reply that never saw a certificate (an HTTP-only
    // camera, a closed HTTPS port); empty for any other reply.
    static QString failureText(const QNetworkReply *reply);
    // "its certificate changed (was …, now …)" with both fingerprints.
    static QString changedText(const QByteArray &was, const QByteArray &now);

    // TLS connections this client opened so far (completed handshakes).
    int handshakes() const { return handshakeCount.load(); }

private:
    void onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    void onEncrypted(QNetworkReply *reply);
    // The chain verifies against the system's CAs for the address the reply went to.
    static bool systemTrusts(const QNetworkReply *reply);

    CertificatePins *const pins;
    std::atomic<int> handshakeCount{0};
    // How often each camera's pin was replaced during the run (this object's thread).
    QHash<QString, int> replacements;
};
