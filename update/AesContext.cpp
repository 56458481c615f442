/*
 * Wraps one OpenSSL cipher context for AES-128-CBC. A context must pass through initAesContext
 * before encryptCbc can use it; after that each encryptCbc call carries on from the last
 * ciphertext block of the call before. Calling initAesContext again starts a new stream.
 */
#include "update/AesContext.h"

#include <openssl/evp.h>

#include <limits>
#include <new>
#include <stdexcept>

namespace {
constexpr int blockSize = 16;
}

AesContext::AesContext() : cipher(EVP_CIPHER_CTX_new())
{
    if (!cipher)
        throw std::bad_alloc();
}

AesContext::~AesContext()
{
    EVP_CIPHER_CTX_free(cipher);
}

void initAesContext(AesContext &context, const QByteArray &key, const QByteArray &iv)
{
    // OpenSSL receives bare pointers without lengths and would read past a shorter array. Padding
    // is switched off only after the init call, as OpenSSL expects.
    if (key.size() != blockSize || iv.size() != blockSize)
        throw std::invalid_argument("AES-128 needs a 16-byte key and a 16-byte IV");
    if (EVP_EncryptInit_ex(context.cipher, EVP_aes_128_cbc(), nullptr,
                           reinterpret_cast<const unsigned char *>(key.constData()),
                           reinterpret_cast<const unsigned char *>(iv.constData())) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.cipher, 0) != 1)
        throw std::runtime_error("Could not set up AES-128-CBC");
}

void encryptCbc(AesContext &context, char *buffer, qint64 length)
{
    if (length < 0 || length % blockSize != 0)
        throw std::invalid_argument("CBC length must be a multiple of 16");
    auto *data = reinterpret_cast<unsigned char *>(buffer);
    // EVP takes int lengths; a multiple of 16 below INT_MAX keeps every piece block-aligned.
    constexpr qint64 maxPiece = (std::numeric_limits<int>::max() / blockSize) * blockSize;
    // A length of 0 does nothing. A 3221225472-byte buffer goes through as 2147483632 and then
    // 1073741840 bytes, both multiples of 16.
    while (length > 0) {
        const int piece = int(qMin(length, maxPiece));
        int written = 0;
        // In place is safe: with padding off and block-aligned input EVP holds nothing back.
        if (EVP_EncryptUpdate(context.cipher, data, &written, data, piece) != 1 || written != piece)
            throw std::runtime_error("AES-128-CBC encryption failed");
        data += piece;
        length -= piece;
    }
}
