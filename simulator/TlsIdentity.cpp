/*
 * Makes an elliptic curve key and a certificate signed with that same key, using OpenSSL, and
 * hands both to Qt as PEM text held in memory. generate() returns at the first failed check with a
 * null identity and a message; serverConfiguration() then puts a good identity into a form that a
 * TLS server can use.
 */
#include "simulator/TlsIdentity.h"

#include <QRandomGenerator>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace {
// Turns an OpenSSL free function into a unique_ptr deleter, so the early returns in generate()
// release what was made so far.
template <typename T, void (*Free)(T *)> struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Copies the bytes out, because the pointer from BIO_get_mem_data belongs to the BIO and ends with
// it.
QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}
} // namespace

TlsIdentity TlsIdentity::generate(const QString &commonName, QString *error)
{
    TlsIdentity identity;
    Pkey key(EVP_EC_gen("P-256"));
    Cert cert(X509_new());
    if (!key || !cert) {
        *error = QStringLiteral("cannot make a TLS key");
        return identity;
    }
    // The field counts from zero: 2 means X.509 version 3.
    X509_set_version(cert.get(), 2);
    // A random serial: clients tell certificates of one issuer apart by it.
    ASN1_INTEGER_set_int64(X509_get_serialNumber(cert.get()),
                           qint64(QRandomGenerator::system()->generate64() >> 1));
    // Valid from an hour ago, so a client whose clock runs slightly behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    // Points into the certificate and must not be freed here.
    X509_NAME *name = X509_get_subject_name(cert.get());
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    // Issuer equal to subject marks it as self-signed; the name has to be complete by now.
    X509_set_issuer_name(cert.get(), name);
    // The signature covers the fields set above, so a change made after this would invalidate it.
    if (!X509_sign(cert.get(), key.get(), EVP_sha256())) {
        *error = QStringLiteral("cannot sign the TLS certificate");
        return identity;
    }

    Bio keyPem(BIO_new(BIO_s_mem()));
    Bio certPem(BIO_new(BIO_s_mem()));
    if (!keyPem || !certPem ||
        !PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
        !PEM_write_bio_X509(certPem.get(), cert.get())) {
        *error = QStringLiteral("cannot encode the TLS key");
        return identity;
    }
    identity.key = QSslKey(bioBytes(keyPem.get()), QSsl::Ec, QSsl::Pem);
    identity.certificate = QSslCertificate(bioBytes(certPem.get()), QSsl::Pem);
    if (identity.isNull())
        *error = QStringLiteral("the TLS backend cannot read the generated key");
    return identity;
}

QSslConfiguration TlsIdentity::serverConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate);
    config.setPrivateKey(key);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    // Clients are not asked for a certificate.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
}
