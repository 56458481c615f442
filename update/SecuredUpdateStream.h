#pragma once

#include "update/AesContext.h"
#include "update/UpdateKeys.h"

#include <QByteArray>

#include <exception>
#include <memory>

class QIODevice;

// The wire form of a secured update, produced piece by piece: the 8-byte big-endian text length
// L, then the Base64url text of marker, time, IV, AES-128-CBC ciphertext and HMAC-SHA256. The
// source is read, encrypted, signed and encoded one chunk at a time as the caller asks for more,
// so memory stays bounded whatever the file size.
//
// A read failure (or a source shorter than its size()) closes the source and throws
// std::runtime_error "Could not read update file"; every later call throws it again.
class SecuredUpdateStream
{
public:
    // source: the update file, open for reading at its start; not owned.
    SecuredUpdateStream(const UpdateKeys &keys, QIODevice *source);
    // For tests only: a fixed IV (16 bytes) and packaging time make the output reproducible.
    SecuredUpdateStream(const UpdateKeys &keys, QIODevice *source, const QByteArray &iv,
                        qint64 time);
    SecuredUpdateStream(const SecuredUpdateStream &) = delete;
    SecuredUpdateStream &operator=(const SecuredUpdateStream &) = delete;

    // L for an update file of fileSize bytes.
    static qint64 textLength(qint64 fileSize);

    // All bytes the stream yields: 8 + L, known before anything is read.
    qint64 wireSize() const { return wireBytes; }
    qint64 bytesProduced() const { return produced; }
    bool atEnd() const { return produced == wireBytes; }

    // Up to maxBytes further wire bytes; fewer only at the end.
    QByteArray next(qint64 maxBytes);
    // As next(), into the caller's buffer; returns the count.
    qint64 read(char *data, qint64 maxBytes);

private:
    void start(const UpdateKeys &keys, const QByteArray &iv, qint64 time);
    void encodeNextChunk();
    void fillChunk(qint64 count);
    [[noreturn]] void failRead();
    void encode(const unsigned char *data, qint64 length);
    void encodeFinal();
    void sign(const unsigned char *data, qint64 length);

    QIODevice *source;
    qint64 fileSize;
    qint64 consumed = 0;
    qint64 wireBytes;
    qint64 produced = 0;

    AesContext aes;
    struct MacDeleter
    {
        void operator()(EVP_MAC_CTX *context) const;
    };
    std::unique_ptr<EVP_MAC_CTX, MacDeleter> mac;

    QByteArray chunk;
    // Encoded but not yet handed out: text[textPos, textEnd).
    QByteArray text;
    qint64 textPos = 0;
    qint64 textEnd = 0;
    // Message bytes that do not yet fill a 3-byte Base64 group.
    unsigned char carry[2] = {0, 0};
    int carryLength = 0;
    bool messageDone = false;
    std::exception_ptr failure;
};
