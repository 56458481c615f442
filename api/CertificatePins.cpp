/*
 * Loads the pins once at construction and then answers from memory; the settings are written only
 * in flush. Both check and pin go through store, which updates the live map and a map of unsaved
 * changes and queues one delayed write for them. A key that check refuses waits in a third map
 * until trustOffered hands it to pin. One mutex guards the three maps and the queue flag.
 */
#include "api/CertificatePins.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

#include <openssl/x509.h>

const char *const CertificatePins::settingsGroup = "cameraclient.webapi.pins";

namespace {
// A settings key of any serial, the empty one included: "/" and "\" would make
// groups of it.
const QLatin1String keyPrefix("camera-");

// "N/A" becomes "camera-N%2FA". The constructor strips the prefix and decodes the rest, so the two
// must change together.
QString keyOf(const QString &camera)
{
    return keyPrefix + QString::fromLatin1(QUrl::toPercentEncoding(camera));
}
} // namespace

CertificatePins::CertificatePins(const QString &file, QObject *parent)
    : QObject(parent), settingsFile(file)
{
    const std::unique_ptr<QSettings> settings = openSettings();
    const QStringList keys = settings->childKeys();
    for (const QString &key : keys) {
        // fromHex skips characters that are not hex digits, so it is the length test below, 32
        // bytes for SHA-256, that drops a truncated value.
        const QByteArray value = QByteArray::fromHex(settings->value(key).toString().toLatin1());
        if (key.startsWith(keyPrefix) &&
            value.size() == QCryptographicHash::hashLength(QCryptographicHash::Sha256))
            pins.insert(QUrl::fromPercentEncoding(key.mid(keyPrefix.size()).toLatin1()), value);
    }
}

CertificatePins::~CertificatePins()
{
    flush();
}

std::unique_ptr<QSettings> CertificatePins::openSettings() const
{
    auto settings = settingsFile.isEmpty()
                        ? std::make_unique<QSettings>()
                        : std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
    settings->beginGroup(QLatin1String(settingsGroup));
    return settings;
}

void CertificatePins::flush()
{
    QMutexLocker lock(&mutex);
    // Cleared before the early return, so that the next store can queue a write again.
    flushQueued = false;
    if (unsaved.isEmpty())
        return;
    // One write for the pins of a whole fill, not a rewrite of the file per camera.
    const std::unique_ptr<QSettings> settings = openSettings();
    for (auto it = unsaved.cbegin(); it != unsaved.cend(); ++it)
        settings->setValue(keyOf(it.key()), QString::fromLatin1(it.value().toHex()));
    unsaved.clear();
}

QByteArray CertificatePins::keyFingerprint(const QSslCertificate &certificate)
{
    // The key exactly as the certificate carries it, algorithm and parameters
    // included, read by OpenSSL rather than re-encoded by the TLS backend.
    const QByteArray der = certificate.toDer();
    if (der.isEmpty())
        return QByteArray();
    // d2i_X509 advances the pointer it is given, so it gets one of its own.
    const auto *in = reinterpret_cast<const unsigned char *>(der.constData());
    X509 *x509 = d2i_X509(nullptr, &in, der.size());
    if (!x509)
        return QByteArray();
    // Null makes i2d_X509_PUBKEY allocate the buffer, which is freed below. On failure the length
    // is not positive and the fingerprint stays empty.
    unsigned char *spki = nullptr;
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x509), &spki);
    QByteArray fingerprint;
    if (length > 0)
        fingerprint =
            QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char *>(spki), length),
                                     QCryptographicHash::Sha256);
    OPENSSL_free(spki);
    X509_free(x509);
    return fingerprint;
}

QString CertificatePins::fingerprintText(const QByteArray &fingerprint)
{
    if (fingerprint.isEmpty())
        return QStringLiteral("none");
    return QString::fromLatin1(fingerprint.toHex(':').toUpper());
}

CertificatePins::Verdict CertificatePins::check(const QString &camera,
                                                const QByteArray &fingerprint)
{
    QMutexLocker lock(&mutex);
    const auto it = pins.constFind(camera);
    if (it == pins.constEnd()) {
        store(camera, fingerprint);
        return Verdict::Recorded;
    }
    if (*it == fingerprint)
        return Verdict::Matches;
    // The pin itself stays as it was; a newer refusal overwrites an older one.
    refused.insert(camera, fingerprint);
    return Verdict::Changed;
}

void CertificatePins::pin(const QString &camera, const QByteArray &fingerprint)
{
    // Carried out of the locked block because the signal must be emitted unlocked: a directly
    // connected slot that calls pinned or offered would otherwise deadlock on the non-recursive
    // mutex.
    bool replacing;
    {
        QMutexLocker lock(&mutex);
        const auto it = pins.constFind(camera);
        if (it != pins.constEnd() && *it == fingerprint)
            return;
        replacing = it != pins.constEnd();
        store(camera, fingerprint);
        refused.remove(camera);
    }
    if (replacing)
        emit replaced(camera);
}

bool CertificatePins::trustOffered(const QString &camera)
{
    QByteArray fingerprint;
    {
        // Released before pin, which takes the same mutex.
        QMutexLocker lock(&mutex);
        fingerprint = refused.value(camera);
    }
    if (fingerprint.isEmpty())
        return false;
    pin(camera, fingerprint);
    return true;
}

QByteArray CertificatePins::pinned(const QString &camera) const
{
    QMutexLocker lock(&mutex);
    return pins.value(camera);
}

QByteArray CertificatePins::offered(const QString &camera) const
{
    QMutexLocker lock(&mutex);
    return refused.value(camera);
}

void CertificatePins::store(const QString &camera, const QByteArray &fingerprint)
{
    pins.insert(camera, fingerprint);
    unsaved.insert(camera, fingerprint);
    if (flushQueued)
        return;
    flushQueued = true;
    // store runs in the caller's thread, but the timer has to start in this object's thread, hence
    // the queued call. Until flush clears the flag, further pins only join the unsaved map.
    QMetaObject::invokeMethod(
        this, [this] { QTimer::singleShot(1000, this, &CertificatePins::flush); },
        Qt::QueuedConnection);
}
