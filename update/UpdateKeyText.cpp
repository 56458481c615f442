/*
 * Converts between password, key text and the two binary keys: deriveUpdateKey chains PBKDF2 over
 * the salts, and decodeUpdateKey splits such a text again.
 */
#include "update/UpdateKeyText.h"

#include "update/UpdateSalts.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace {
constexpr int keyLength = 16;
constexpr int iterations = 1000;
} // namespace

QString deriveUpdateKey(const QString &password)
{
    // Each step takes the raw output of the step before as its password; only the salt changes.
    QByteArray key = password.toUtf8();
    for (const char *salt : updateSalts) {
        unsigned char derived[keyLength];
        if (PKCS5_PBKDF2_HMAC(key.constData(), int(key.size()),
                              reinterpret_cast<const unsigned char *>(salt), updateSaltLength,
                              iterations, EVP_sha1(), keyLength, derived) != 1)
            throw std::runtime_error("Could not derive update key");
        key = QByteArray(reinterpret_cast<const char *>(derived), keyLength);
    }
    // The 16 bytes are written twice because decodeUpdateKey expects two keys: 32 bytes, 44
    // characters.
    return QString::fromLatin1((key + key).toBase64(QByteArray::Base64UrlEncoding));
}

UpdateKeys decodeUpdateKey(const QString &keyText)
{
    const QByteArray bytes =
        QByteArray::fromBase64(keyText.toUtf8(), QByteArray::Base64UrlEncoding);
    // Qt skips invalid Base64 characters, so damaged text may show up here as too few bytes; those
    // beyond 32 are ignored.
    if (bytes.size() < 2 * keyLength)
        throw std::invalid_argument("Key too short");
    return UpdateKeys{bytes.left(keyLength), bytes.mid(keyLength, keyLength)};
}
