#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

// A key pair and a self-signed certificate made when the simulator starts, as a
// camera makes its own on first boot. Nothing is written to disk.
class TlsIdentity
{
public:
    // A fresh P-256 key and a certificate for it naming commonName; null on failure.
    static TlsIdentity generate(const QString &commonName, QString *error);

    bool isNull() const { return certificate.isNull() || key.isNull(); }
    // What the camera's server offers: this certificate and key, TLS 1.2 or later.
    QSslConfiguration serverConfiguration() const;

    QSslCertificate certificate;
    QSslKey key;
};
