#pragma once

#include "update/UpdateKeys.h"

#include <QByteArray>

#include <openssl/types.h>

// Checks a secured update as its wire form arrives: the 8-byte length, then the Base64url text
// of marker, time, IV, ciphertext and MAC. The text is decoded, signed and decrypted piece by
// piece, so the file is never held whole; only the SHA-256 of the decrypted bytes is kept.
class UpdateVerifier
{
public:
    // The status codes the update service answers.
    static constexpr int valid = 0;
    static constexpr int invalidFile = -200;
    static constexpr int wrongPassword = -201;
    static constexpr int truncated = -202;

    explicit UpdateVerifier(const UpdateKeys &keys);
    ~UpdateVerifier();
    UpdateVerifier(const UpdateVerifier &) = delete;
    UpdateVerifier &operator=(const UpdateVerifier &) = delete;

    // Takes wire bytes until a verdict is known; returns how many it used.
    qint64 feed(const char *data, qint64 size);
    // The connection ended: an update that has not reached its length is truncated.
    void end();

    bool decided() const { return verdictKnown; }
    int verdict() const { return code; }
    // Of a valid update: the size and SHA-256 of the decrypted file.
    qint64 fileSize() const { return plainBytes; }
    QByteArray sha256() const { return digest; }

private:
    void decide(int verdictCode);
    void takeText(const char *data, qint64 size);
    void message(const unsigned char *data, qint64 size);
    void startBody();
    void process(const unsigned char *data, qint64 size);
    void finish();

    UpdateKeys keys;
    unsigned char prefix[8];
    int prefixLength = 0;
    quint64 textLength = 0;
    quint64 textSeen = 0;
    quint32 quad = 0;
    int quadLength = 0;
    int padding = 0;

    QByteArray header;
    // Decoded body bytes not yet processed; the last 32 may be the MAC.
    QByteArray held;
    qint64 processed = 0;
    QByteArray plain;
    qint64 plainBytes = 0;

    EVP_CIPHER_CTX *cipher = nullptr;
    EVP_MAC_CTX *mac = nullptr;
    EVP_MD_CTX *hash = nullptr;

    bool verdictKnown = false;
    int code = 0;
    QByteArray digest;
};
