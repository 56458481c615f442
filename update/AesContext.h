#pragma once

#include <QByteArray>

#include <openssl/types.h>

// AES-128-CBC encryption state of one packaging: OpenSSL holds the key schedule and the chaining
// value, so consecutive encryptCbc calls continue one CBC stream.
struct AesContext
{
    AesContext();
    ~AesContext();
    AesContext(const AesContext &) = delete;
    AesContext &operator=(const AesContext &) = delete;

    EVP_CIPHER_CTX *cipher;
};

// Sets up the key schedule from the 16-byte key and the chaining value from the 16-byte IV.
void initAesContext(AesContext &context, const QByteArray &key, const QByteArray &iv);

// Encrypts length bytes in place; length must be a multiple of 16 (no padding is added here).
void encryptCbc(AesContext &context, char *buffer, qint64 length);
