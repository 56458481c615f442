#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>

class QSettings;

class QSslCertificate;

// The public keys of the cameras' TLS certificates, trusted on first use. A camera
// is known by its serial text (which names the uname for a camera answering "N/A");
// its key is the SHA-256 of the certificate's SubjectPublicKeyInfo, so a camera that
// renews its certificate with the same key stays trusted. Pins are no secrets and
// persist in the settings; the last refused key of each camera is kept for the
// run, so that the user can look at it and trust it. Safe to use from any thread;
// new pins reach the settings file within a second, in the object's own thread.
class CertificatePins : public QObject
{
    Q_OBJECT

public:
    enum class Verdict {
        Recorded, // first key seen for this camera: now pinned
        Matches,  // the pinned key
        Changed   // another key: refused, and kept as the one offered
    };

    // Pins in the per-user settings, or in the INI file at settingsFile.
    explicit CertificatePins(const QString &settingsFile = QString(), QObject *parent = nullptr);
    ~CertificatePins() override;

    // SHA-256 of the DER SubjectPublicKeyInfo of a certificate; empty for none.
    static QByteArray keyFingerprint(const QSslCertificate &certificate);
    // "AB:CD:…" as certificate viewers show it; "none" for an empty fingerprint.
    static QString fingerprintText(const QByteArray &fingerprint);

    Verdict check(const QString &camera, const QByteArray &fingerprint);
    // Pins fingerprint for camera whatever was pinned before (a chain the system
    // trusts, or the user's choice).
    void pin(const QString &camera, const QByteArray &fingerprint);
    // Replaces the pin by the key last refused for camera; false when there is none.
    bool trustOffered(const QString &camera);

    QByteArray pinned(const QString &camera) const;
    QByteArray offered(const QString &camera) const; // last refused key, this run only

    // Writes the pins not yet in the settings file (also done by the destructor).
    void flush();

    static const char *const settingsGroup;

signals:
    // A pin was replaced: connections opened under the old key must not be reused.
    void replaced(QString camera);

private:
    void store(const QString &camera, const QByteArray &fingerprint); // mutex held
    std::unique_ptr<QSettings> openSettings() const;

    const QString settingsFile; // empty: the per-user settings
    mutable QMutex mutex;
    QHash<QString, QByteArray> pins;
    QHash<QString, QByteArray> unsaved;
    bool flushQueued = false;
    QHash<QString, QByteArray> refused;
};
