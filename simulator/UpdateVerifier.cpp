/*
 * Checks an encrypted update in a single pass while its bytes arrive. feed gathers the 8-byte
 * length, takeText decodes the Base64url text, message splits the decoded bytes into header and
 * body, and process runs the body through HMAC, AES-128-CBC and SHA-256. When the announced length
 * is reached, finish compares the MAC and then closes the decryption. All progress is kept in
 * members, so the result does not depend on where the network cuts the data. The first verdict
 * stands, and after it no more bytes are processed.
 */
#include "simulator/UpdateVerifier.h"

#include <QtEndian>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <cstring>

namespace {
// One marker byte, 8 bytes of time and 16 bytes of IV: 1 + 8 + 16 = 25.
constexpr int headerSize = 25;
constexpr int macSize = 32;
constexpr int blockSize = 16;
constexpr unsigned char marker = 0x80;
// The shortest wire text (an empty file) and a bound far above any real update.
constexpr quint64 minTextLength = 100;
constexpr quint64 maxTextLength = quint64(1) << 40;
// Decoded bytes are processed in batches of this size.
constexpr qint64 batchSize = 64 * 1024;

// Both special values are negative, so they cannot be mistaken for a decoded value from 0 to 63.
constexpr signed char invalid = -1;
constexpr signed char pad = -2;

std::array<signed char, 256> makeDecodeTable()
{
    std::array<signed char, 256> table;
    table.fill(invalid);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    table['='] = pad;
    return table;
}

const std::array<signed char, 256> &decodeTable()
{
    // Built once on first use, which C++ makes safe across threads, and only read afterwards, so
    // verifiers in different workers can share it.
    static const std::array<signed char, 256> table = makeDecodeTable();
    return table;
}
} // namespace

UpdateVerifier::UpdateVerifier(const UpdateKeys &updateKeys) : keys(updateKeys)
{
    held.reserve(batchSize + macSize);
}

UpdateVerifier::~UpdateVerifier()
{
    // The contexts are still null when the connection ended before a whole header arrived; the
    // OpenSSL free functions accept that.
    EVP_CIPHER_CTX_free(cipher);
    EVP_MAC_CTX_free(mac);
    EVP_MD_CTX_free(hash);
}

void UpdateVerifier::decide(int verdictCode)
{
    // Keeps the first verdict, so end() after a completed or rejected update does not turn it into
    // truncated.
    if (verdictKnown)
        return;
    verdictKnown = true;
    code = verdictCode;
}

void UpdateVerifier::end()
{
    decide(truncated);
}

qint64 UpdateVerifier::feed(const char *data, qint64 size)
{
    qint64 used = 0;
    // The length itself may be split: 3 bytes in one call and 5 in the next complete it.
    while (!verdictKnown && prefixLength < 8 && used < size)
        prefix[prefixLength++] = static_cast<unsigned char>(data[used++]);
    if (verdictKnown || prefixLength < 8)
        return used;
    // Zero means the length has not been read yet. A length of zero sent by the client is below
    // the minimum and is rejected at once.
    if (textLength == 0) {
        textLength = qFromBigEndian<quint64>(prefix);
        // An empty file has a 25-byte header, one 16-byte padding block and a 32-byte MAC. Those
        // 73 bytes fill 25 groups of three, hence 100 characters. Padded Base64 always comes in
        // groups of four.
        if (textLength % 4 != 0 || textLength < minTextLength || textLength > maxTextLength) {
            decide(invalidFile);
            return used;
        }
    }
    // Stops at the announced length; bytes that follow the text are not taken and are missing from
    // the returned count.
    const qint64 count = qint64(qMin<quint64>(quint64(size - used), textLength - textSeen));
    takeText(data + used, count);
    return used + count;
}

void UpdateVerifier::takeText(const char *data, qint64 size)
{
    const auto &table = decodeTable();
    unsigned char out[3 * 1024];
    int outLength = 0;
    for (qint64 i = 0; i < size && !verdictKnown; ++i) {
        const signed char value = table[static_cast<unsigned char>(data[i])];
        // Counted before the check, so textLength - textSeen is what remains after this character.
        // In a text of 100, "=" passes only as character 99 or 100.
        ++textSeen;
        // "=" may only end the text, once or twice.
        if (value == invalid || (value == pad && textLength - textSeen > 1) ||
            (value != pad && padding > 0)) {
            decide(invalidFile);
            return;
        }
        if (value == pad)
            ++padding;
        // Padding enters as zero bits, so each group yields three bytes and the surplus is dropped
        // at the end of the text. For 73 bytes, 25 groups give 75, and two "=" take off 2. A group
        // cut between calls continues from quad and quadLength.
        quad = quad << 6 | quint32(value == pad ? 0 : value);
        if (++quadLength < 4)
            continue;
        out[outLength++] = static_cast<unsigned char>(quad >> 16);
        out[outLength++] = static_cast<unsigned char>(quad >> 8);
        out[outLength++] = static_cast<unsigned char>(quad);
        quad = 0;
        quadLength = 0;
        if (textSeen == textLength)
            outLength -= padding;
        // Passes the buffer on when another three bytes might not fit. This can bring a verdict,
        // such as a wrong marker, which ends the loop.
        if (outLength > int(sizeof out) - 3) {
            message(out, outLength);
            outLength = 0;
        }
    }
    // The rest must go on before finish, because it holds the end of the MAC.
    if (outLength > 0 && !verdictKnown)
        message(out, outLength);
    if (textSeen == textLength && !verdictKnown)
        finish();
}

void UpdateVerifier::message(const unsigned char *data, qint64 size)
{
    if (header.size() < headerSize) {
        const qint64 count = qMin<qint64>(size, headerSize - header.size());
        header.append(reinterpret_cast<const char *>(data), count);
        data += count;
        size -= count;
        if (header.size() < headerSize)
            return;
        // Needs the complete header, since the IV is in it and the MAC covers it.
        startBody();
        if (verdictKnown)
            return;
    }
    held.append(reinterpret_cast<const char *>(data), size);
    if (held.size() >= batchSize + macSize) {
        // The end of the body is not known here, so the newest 32 bytes stay back in case they are
        // the MAC. With 66000 bytes held, 65968 are processed. That need not be a multiple of 16,
        // as the cipher context keeps a partial block.
        const qint64 ready = held.size() - macSize;
        process(reinterpret_cast<const unsigned char *>(held.constData()), ready);
        held.remove(0, ready);
    }
}

void UpdateVerifier::startBody()
{
    if (static_cast<unsigned char>(header.at(0)) != marker) {
        decide(invalidFile);
        return;
    }
    cipher = EVP_CIPHER_CTX_new();
    hash = EVP_MD_CTX_new();
    EVP_MAC *hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (hmac) {
        mac = EVP_MAC_CTX_new(hmac);
        // The MAC context has its own reference to the algorithm, so this one can be released.
        EVP_MAC_free(hmac);
    }
    char digestName[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0), OSSL_PARAM_END};
    // The IV follows the marker and the 8 bytes of time.
    const auto *iv = reinterpret_cast<const unsigned char *>(header.constData() + 9);
    // A failed setup gives the same code as a malformed file. The header goes into the MAC first,
    // so a changed time or IV makes the comparison in finish fail.
    if (!cipher || !hash || !mac ||
        EVP_DecryptInit_ex(cipher, EVP_aes_128_cbc(), nullptr,
                           reinterpret_cast<const unsigned char *>(keys.cipherKey.constData()),
                           iv) != 1 ||
        EVP_DigestInit_ex(hash, EVP_sha256(), nullptr) != 1 ||
        EVP_MAC_init(mac, reinterpret_cast<const unsigned char *>(keys.macKey.constData()),
                     size_t(keys.macKey.size()), params) != 1 ||
        EVP_MAC_update(mac, reinterpret_cast<const unsigned char *>(header.constData()),
                       headerSize) != 1) {
        decide(invalidFile);
        return;
    }
    // Decryption can return up to one block more than it is given, left over from the call before.
    plain.resize(batchSize + 2 * blockSize);
}

void UpdateVerifier::process(const unsigned char *data, qint64 size)
{
    while (size > 0) {
        // A nearly full held plus 3072 new bytes can exceed one batch, and plain has room for the
        // output of only one.
        const int count = int(qMin<qint64>(size, batchSize));
        int outLength = 0;
        // The MAC is taken over the ciphertext, not over the decrypted bytes.
        EVP_MAC_update(mac, data, size_t(count));
        processed += count;
        EVP_DecryptUpdate(cipher, reinterpret_cast<unsigned char *>(plain.data()), &outLength, data,
                          count);
        EVP_DigestUpdate(hash, plain.constData(), size_t(outLength));
        plainBytes += outLength;
        data += count;
        size -= count;
    }
}

void UpdateVerifier::finish()
{
    // Header, whole cipher blocks (at least one) and the MAC.
    const qint64 cipherBytes = processed + held.size() - macSize;
    // For an empty file 48 bytes are held and none processed, which leaves 16 cipher bytes, the
    // least that is accepted.
    if (!mac || held.size() < macSize || cipherBytes < blockSize || cipherBytes % blockSize != 0) {
        decide(invalidFile);
        return;
    }
    const qint64 body = held.size() - macSize;
    process(reinterpret_cast<const unsigned char *>(held.constData()), body);
    unsigned char tag[macSize];
    size_t tagLength = 0;
    // Compared before the last block is decrypted, so a wrong key is reported as wrongPassword and
    // not as bad padding. Changed data gives the same code, because the MAC cannot tell the two
    // apart.
    if (EVP_MAC_final(mac, tag, &tagLength, sizeof tag) != 1 || tagLength != macSize ||
        CRYPTO_memcmp(tag, held.constData() + body, macSize) != 0) {
        decide(wrongPassword);
        return;
    }
    int outLength = 0;
    // Releases the last block without its padding, 0 to 15 bytes, which still have to be hashed
    // and counted.
    if (EVP_DecryptFinal_ex(cipher, reinterpret_cast<unsigned char *>(plain.data()), &outLength) !=
        1) {
        decide(invalidFile);
        return;
    }
    EVP_DigestUpdate(hash, plain.constData(), size_t(outLength));
    plainBytes += outLength;
    unsigned char sum[32];
    unsigned int sumLength = 0;
    EVP_DigestFinal_ex(hash, sum, &sumLength);
    digest = QByteArray(reinterpret_cast<const char *>(sum), int(sumLength));
    decide(valid);
}
