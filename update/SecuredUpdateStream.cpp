/*
 * Packages an update file on demand. Both constructors end in start, which checks source and keys,
 * fixes the total length and puts the length prefix and encoded header into text. From then on
 * read drains text and calls encodeNextChunk whenever it is empty; that fills chunk from the
 * source, encrypts it in place, feeds the MAC and appends the Base64url form to text. Cipher
 * chain, MAC state and Base64 carry run on from chunk to chunk, so chunks have to be processed
 * once and in file order.
 */
#include "update/SecuredUpdateStream.h"

#include <QDateTime>
#include <QIODevice>
#include <QRandomGenerator64>
#include <QtEndian>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <stdexcept>

namespace {
constexpr int blockSize = 16;
// 1 marker byte, 8 bytes of time and the 16-byte IV.
constexpr int headerSize = 25;
constexpr int macSize = 32;
constexpr int prefixSize = 8;
constexpr unsigned char marker = 0x80;
// Any multiple of 16 gives the same ciphertext; this one keeps chunk and text within the cache.
constexpr qint64 chunkSize = 128 * 1024;

// Two Base64url characters for every 12-bit value, so a 3-byte group takes two look-ups.
struct PairTable
{
    char pairs[4096][2];
    PairTable()
    {
        static const char alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        // Splits the 12 bits into two 6-bit indexes: 65 gives 1 and 1, so "BB"; 4095 gives 63 and
        // 63, so "__".
        for (int value = 0; value < 4096; ++value) {
            pairs[value][0] = alphabet[value >> 6];
            pairs[value][1] = alphabet[value & 63];
        }
    }
};

const PairTable &pairTable()
{
    static const PairTable table;
    return table;
}

char *encodeGroups(const unsigned char *in, qint64 groups, char *out)
{
    const auto &pairs = pairTable().pairs;
    for (qint64 i = 0; i < groups; ++i, in += 3, out += 4) {
        const quint32 value = quint32(in[0]) << 16 | quint32(in[1]) << 8 | in[2];
        std::memcpy(out, pairs[value >> 12], 2);
        std::memcpy(out + 2, pairs[value & 0xfff], 2);
    }
    return out;
}

// An upper bound that encode and encodeFinal rely on, as they write without checking the room
// left. A larger chunk or trailer has to be counted here too.
qint64 textCapacity()
{
    // One chunk with its padding block and the MAC, plus the carry and the prefix and header.
    return (chunkSize + blockSize + macSize + 2 + 2) / 3 * 4 + prefixSize + 4 * headerSize;
}
} // namespace

SecuredUpdateStream::SecuredUpdateStream(const UpdateKeys &keys, QIODevice *input) : source(input)
{
    quint64 random[2];
    QRandomGenerator64::system()->fillRange(random, 2);
    const QByteArray iv(reinterpret_cast<const char *>(random), blockSize);
    start(keys, iv, QDateTime::currentDateTime().toSecsSinceEpoch());
}

SecuredUpdateStream::SecuredUpdateStream(const UpdateKeys &keys, QIODevice *input,
                                         const QByteArray &iv, qint64 time)
    : source(input)
{
    start(keys, iv, time);
}

void SecuredUpdateStream::MacDeleter::operator()(EVP_MAC_CTX *context) const
{
    EVP_MAC_CTX_free(context);
}

// Padding adds 1 to 16 bytes, so the ciphertext is the file's whole blocks plus one more. For 100
// bytes that is 96 + 25 + 16 + 32 = 169 message bytes, 57 groups and 228 characters; an empty file
// gives 73 bytes and 100 characters. This has to agree with what encodeNextChunk emits, since
// atEnd compares against it.
qint64 SecuredUpdateStream::textLength(qint64 fileSize)
{
    const qint64 messageLength =
        blockSize * (fileSize / blockSize) + headerSize + blockSize + macSize;
    return 4 * ((messageLength + 2) / 3);
}

void SecuredUpdateStream::start(const UpdateKeys &keys, const QByteArray &iv, qint64 time)
{
    if (!source)
        throw std::invalid_argument("No update file");
    // An unopened file reports its size but yields nothing: without this check an
    // empty file that was never opened would go out as a valid, empty update.
    if (!source->isOpen() || !source->isReadable())
        throw std::runtime_error("Could not read update file");
    if (keys.macKey.size() < blockSize || keys.cipherKey.size() < blockSize)
        throw std::invalid_argument("Key too short");
    if (keys.macKey.size() > blockSize || keys.cipherKey.size() > blockSize)
        throw std::invalid_argument("Key too long");
    // Taken once, because the announced length depends on it; bytes appended to the file later are
    // not read.
    fileSize = source->size();
    const qint64 length = textLength(fileSize);
    wireBytes = prefixSize + length;

    initAesContext(aes, keys.cipherKey, iv);
    EVP_MAC *hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (hmac) {
        // The new context holds its own reference to the algorithm, so hmac can be released at
        // once.
        mac.reset(EVP_MAC_CTX_new(hmac));
        EVP_MAC_free(hmac);
    }
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_END};
    if (!mac ||
        EVP_MAC_init(mac.get(), reinterpret_cast<const unsigned char *>(keys.macKey.constData()),
                     size_t(keys.macKey.size()), params) != 1)
        throw std::runtime_error("Could not set up HMAC-SHA256");

    chunk.resize(chunkSize + blockSize);
    text.resize(textCapacity());

    // The prefix goes out as raw binary, neither signed nor Base64-encoded.
    qToBigEndian<qint64>(length, text.data());
    textEnd = prefixSize;

    unsigned char header[headerSize];
    header[0] = marker;
    qToBigEndian<qint64>(time, header + 1);
    std::memcpy(header + 9, iv.constData(), blockSize);
    sign(header, headerSize);
    // 25 bytes make 8 groups, 32 characters, and leave 1 byte in carry for the first chunk to
    // complete.
    encode(header, headerSize);
}

QByteArray SecuredUpdateStream::next(qint64 maxBytes)
{
    if (failure)
        std::rethrow_exception(failure);
    // Capping at the bytes still due keeps a huge maxBytes from allocating more than that; a
    // negative one gives an empty piece.
    QByteArray piece(qBound<qint64>(0, maxBytes, wireBytes - produced), Qt::Uninitialized);
    piece.resize(read(piece.data(), piece.size()));
    return piece;
}

qint64 SecuredUpdateStream::read(char *data, qint64 maxBytes)
{
    if (failure)
        std::rethrow_exception(failure);
    qint64 total = 0;
    while (total < maxBytes) {
        if (textPos == textEnd) {
            // Without this stop, a read past the end would encode another padding block and finish
            // the MAC twice.
            if (messageDone)
                break;
            try {
                encodeNextChunk();
            } catch (...) {
                // Kept for good: source, cipher chain and MAC may already have moved on, so the
                // chunk cannot be repeated.
                failure = std::current_exception();
                // Hand out what is already here; the next call reports the failure.
                if (total > 0)
                    break;
                throw;
            }
            continue;
        }
        const qint64 count = qMin(maxBytes - total, textEnd - textPos);
        std::memcpy(data + total, text.constData() + textPos, size_t(count));
        textPos += count;
        total += count;
    }
    produced += total;
    return total;
}

// Call only with text drained, as writing restarts at its beginning. An empty file still takes one
// pass: count is 0 and the padding block alone becomes the ciphertext.
void SecuredUpdateStream::encodeNextChunk()
{
    textPos = textEnd = 0;
    const qint64 count = qMin(chunkSize, fileSize - consumed);
    fillChunk(count);
    consumed += count;
    auto *bytes = reinterpret_cast<unsigned char *>(chunk.data());
    qint64 length = count;
    const bool last = consumed == fileSize;
    if (last) {
        // PKCS#7: a chunk that already ends on a block boundary gets a whole block of 16s.
        const int padding = blockSize - int(count % blockSize);
        // With count 100 this writes 12 bytes of value 12; a full chunk gets 16 bytes, for which
        // chunk has blockSize spare.
        std::memset(bytes + count, padding, size_t(padding));
        length += padding;
    }
    // Encryption overwrites the chunk, so it has to come first: MAC and text both cover the
    // ciphertext.
    encryptCbc(aes, chunk.data(), length);
    sign(bytes, length);
    encode(bytes, length);
    if (last) {
        unsigned char tag[macSize];
        size_t tagLength = 0;
        if (EVP_MAC_final(mac.get(), tag, &tagLength, sizeof tag) != 1 || tagLength != macSize)
            throw std::runtime_error("Could not compute HMAC-SHA256");
        encode(tag, macSize);
        // Only after the tag, whose last bytes may still sit in carry.
        encodeFinal();
        messageDone = true;
    }
}

void SecuredUpdateStream::fillChunk(qint64 count)
{
    qint64 filled = 0;
    // A device may return fewer bytes than asked for, so reading goes on until the chunk is full.
    while (filled < count) {
        if (!source->isReadable())
            failRead();
        const qint64 got = source->read(chunk.data() + filled, count - filled);
        // A source that ends before its size() would leave the promised length unfilled.
        if (got <= 0)
            failRead();
        filled += got;
    }
}

void SecuredUpdateStream::failRead()
{
    source->close();
    throw std::runtime_error("Could not read update file");
}

void SecuredUpdateStream::sign(const unsigned char *data, qint64 length)
{
    if (EVP_MAC_update(mac.get(), data, size_t(length)) != 1)
        throw std::runtime_error("Could not compute HMAC-SHA256");
}

// Appends whole 3-byte groups to text and keeps the 0 to 2 bytes left over in carry, so no '='
// appears in mid-text. With 1 byte carried and 112 new ones, 2 complete the first group and 110
// give 36 groups with 2 bytes carried.
void SecuredUpdateStream::encode(const unsigned char *data, qint64 length)
{
    char *out = text.data() + textEnd;
    if (carryLength > 0) {
        unsigned char group[3] = {carry[0], carry[1], 0};
        while (carryLength < 3 && length > 0) {
            group[carryLength++] = *data++;
            --length;
        }
        // The input ran out before the group was full: nothing is written and textEnd stays put.
        if (carryLength < 3) {
            std::memcpy(carry, group, 2);
            return;
        }
        out = encodeGroups(group, 1, out);
        carryLength = 0;
    }
    const qint64 groups = length / 3;
    out = encodeGroups(data, groups, out);
    carryLength = int(length - 3 * groups);
    std::memcpy(carry, data + 3 * groups, size_t(carryLength));
    textEnd = out - text.constData();
}

// Fills the last group with zero bytes and overwrites the surplus characters with '='. A 169-byte
// message leaves 1 byte over, so its text ends in two of them.
void SecuredUpdateStream::encodeFinal()
{
    if (carryLength == 0)
        return;
    unsigned char group[3] = {carry[0], 0, 0};
    if (carryLength == 2)
        group[1] = carry[1];
    char *out = text.data() + textEnd;
    encodeGroups(group, 1, out);
    out[3] = '=';
    if (carryLength == 1)
        out[2] = '=';
    textEnd += 4;
    carryLength = 0;
}
