#include "update/AesContext.h"
#include "update/SecuredUpdate.h"
#include "update/SecuredUpdateStream.h"
#include "update/UpdateKeyText.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <openssl/evp.h>

#include <stdexcept>

namespace {

// A random-access source over a byte array that hands out at most maxPerRead bytes per read,
// fails from failAt on, and may claim a size other than its content's.
class ScriptedDevice : public QIODevice
{
public:
    // Passing -1 for a limit, a failure point or a size switches that behaviour off.
    ScriptedDevice(const QByteArray &bytes, qint64 readLimit = -1, qint64 failFrom = -1,
                   qint64 claimedSize = -1)
        : content(bytes), maxPerRead(readLimit), failAt(failFrom), reportedSize(claimedSize)
    {
        // Unbuffered, so that reads reach readData() directly; read-ahead by QIODevice would blur
        // where a short read or a failure occurs.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // A claimed size above the content's imitates a file that turns out shorter than announced.
    // The value does not depend on the device being open.
    qint64 size() const override { return reportedSize >= 0 ? reportedSize : content.size(); }

protected:
    // Works through the content from the front. With a limit of 4000 and a failure at 300001, 75
    // reads give 4000 bytes each, the next gives 1 byte and the one after that fails.
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (failAt >= 0 && position >= failAt)
            return -1;
        // At the end of the content this is 0, so a source that is too short gives no more data
        // but reports no error.
        qint64 count = qMin(maxSize, content.size() - position);
        if (maxPerRead > 0)
            count = qMin(count, maxPerRead);
        // Cuts the read off just before the failure point, so that all bytes in front of it are
        // still delivered.
        if (failAt >= 0)
            count = qMin(count, failAt - position);
        memcpy(data, content.constData() + position, size_t(count));
        position += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray content;
    qint64 maxPerRead;
    qint64 failAt;
    qint64 reportedSize;
    // Moves with reads only. A seek() would not change it, so the device suits a reader that goes
    // from start to end.
    qint64 position = 0;
};

// The message split at fixed offsets: marker at 0, time at 1, IV at 9, ciphertext from 25 and the
// MAC in the last 32 bytes. All but the ciphertext adds up to 57 bytes.
struct Message
{
    QByteArray bytes; // the whole decoded message
    quint8 marker = 0;
    qint64 time = 0;
    QByteArray iv;
    QByteArray ciphertext;
    QByteArray mac;
};

// The seed decides the content, so a failing row meets the same bytes again on the next run. The
// cast keeps the low 8 bits of each generated number.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(generator.generate());
    return bytes;
}

const UpdateKeys &adminKeys()
{
    // Derived on the first call and shared by all tests after that.
    static const UpdateKeys keys = decodeUpdateKey(deriveUpdateKey("admin"));
    return keys;
}

// The byte order of both the length prefix and the time: 100 becomes seven zero bytes followed by
// 0x64.
QByteArray bigEndian64(qint64 value)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToBigEndian<qint64>(value, bytes.data());
    return bytes;
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &data)
{
    // Qt takes the message first and the key second, the reverse of this helper's order.
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

// Whole-file CBC with OpenSSL's own PKCS#7 handling, independent of the packaging's chunking.
QByteArray cbc(bool encrypt, const QByteArray &key, const QByteArray &iv, const QByteArray &in,
               bool *ok)
{
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    // Encryption adds at most one block of 16 bytes, so 32 spare bytes are enough in both
    // directions.
    QByteArray out(in.size() + 32, Qt::Uninitialized);
    // The two steps report their output separately. Encrypting 16 bytes gives 16 from the update
    // and 16 of padding from the final step; decrypting those 32 gives 16 and then 0, because the
    // last block is held back until its padding is checked.
    int first = 0;
    int second = 0;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    const auto *i = reinterpret_cast<const unsigned char *>(in.constData());
    *ok = EVP_CipherInit_ex(context, EVP_aes_128_cbc(), nullptr, k, v, encrypt ? 1 : 0) == 1 &&
          EVP_CipherUpdate(context, o, &first, i, int(in.size())) == 1 &&
          EVP_CipherFinal_ex(context, o + first, &second) == 1;
    EVP_CIPHER_CTX_free(context);
    // A failed step, such as bad padding on decryption, leaves an empty result, so partly
    // decrypted bytes never reach the caller.
    out.resize(*ok ? first + second : 0);
    return out;
}

// The wire form built in one go, the way the message is laid out: marker, time, IV, ciphertext
// and MAC, encoded as a whole behind the big-endian text length.
QByteArray oneShotWire(const UpdateKeys &keys, const QByteArray &plain, const QByteArray &iv,
                       qint64 time)
{
    bool ok = false;
    QByteArray message = QByteArray(1, char(0x80)) + bigEndian64(time) + iv;
    message += cbc(true, keys.cipherKey, iv, plain, &ok);
    // The MAC is computed over everything gathered so far and only then appended, so it covers
    // marker, time, IV and ciphertext but not itself.
    message += hmacSha256(keys.macKey, message);
    // The trailing equals signs are kept, which makes the text length a multiple of four. An empty
    // file gives 73 bytes of message and so 100 characters.
    const QByteArray text = message.toBase64(QByteArray::Base64UrlEncoding);
    return bigEndian64(text.size()) + text;
}

// Checks the wire form's framing, alphabet and padding and splits the decoded message.
bool decodeWire(const QByteArray &wire, qint64 expectedTextLength, Message *message)
{
    // Also catches the empty array that packageFile() returns when it cannot open its file.
    if (wire.size() < 8)
        return false;
    // The prefix has to agree both with the length the caller worked out and with the text that is
    // really there.
    const qint64 length = qFromBigEndian<qint64>(wire.constData());
    const QByteArray text = wire.mid(8);
    if (length != expectedTextLength || text.size() != length)
        return false;
    static const QRegularExpression alphabet("^[A-Za-z0-9_-]*={0,2}$");
    if (!alphabet.match(QString::fromLatin1(text)).hasMatch())
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // 73 bytes is the smallest message: 25 of header, one cipher block and 32 of MAC. The offsets
    // used below rely on this check.
    if (!decoded || decoded.decoded.size() < 25 + 16 + 32)
        return false;
    const QByteArray &bytes = decoded.decoded;
    // The padding must fit the decoded size: 73 bytes leave a remainder of 1 and need two signs.
    // The outer remainder turns 3 into 0 when the size divides evenly.
    const int padding = text.endsWith("==") ? 2 : text.endsWith('=') ? 1 : 0;
    if (padding != (3 - bytes.size() % 3) % 3)
        return false;
    message->bytes = bytes;
    message->marker = quint8(bytes.at(0));
    // The time starts at the odd offset 1; qFromBigEndian reads from an unaligned address without
    // trouble.
    message->time = qFromBigEndian<qint64>(bytes.constData() + 1);
    message->iv = bytes.mid(9, 16);
    message->ciphertext = bytes.mid(25, bytes.size() - 25 - 32);
    message->mac = bytes.right(32);
    return true;
}

bool macVerifies(const UpdateKeys &keys, const QByteArray &message)
{
    // Leaves the last 32 bytes out of the computation, since they are the MAC to compare with.
    return hmacSha256(keys.macKey, message.left(message.size() - 32)) == message.right(32);
}

// Leaves IV and time to the packaging itself, so two calls for the same file give different
// results.
QByteArray packageFile(const QString &path)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return {};
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    writeSecuredUpdate(adminKeys(), &source, &target);
    return target.data();
}

const QByteArray fixedIv = QByteArray::fromHex("00112233445566778899aabbccddeeff");
constexpr qint64 fixedTime = 1709647651; // 2024-03-05T14:07:31Z

} // namespace

class TestSecuredUpdate : public QObject
{
    Q_OBJECT

private slots:
    void packagesFileOfEachSize_data();
    void packagesFileOfEachSize();
    void streamMatchesOneShotForm_data();
    void streamMatchesOneShotForm();
    void readFailureStopsTheStream_data();
    void readFailureStopsTheStream();
    void unreadableSourceIsAReadFailure_data();
    void unreadableSourceIsAReadFailure();
    void twoPackagingsDiffer();
    void cbcMatchesKnownVector_data();
    void cbcMatchesKnownVector();

private:
    // Shared by the tests that package real files, each under its own file name, and deleted with
    // the test object.
    QTemporaryDir dir;
};

// Ciphertext is the size rounded up to the next multiple of 16, with a full block added when it
// already is one. Text is four characters for each started group of three bytes. For 17 bytes: 32
// of ciphertext, 89 of message, 30 groups and 120 characters.
void TestSecuredUpdate::packagesFileOfEachSize_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("ciphertextLength");
    QTest::addColumn<qint64>("textLength");

    QTest::newRow("empty file") << qint64(0) << qint64(16) << qint64(100);
    QTest::newRow("1 byte") << qint64(1) << qint64(16) << qint64(100);
    QTest::newRow("15 bytes") << qint64(15) << qint64(16) << qint64(100);
    QTest::newRow("16 bytes, full padding block") << qint64(16) << qint64(32) << qint64(120);
    QTest::newRow("17 bytes") << qint64(17) << qint64(32) << qint64(120);
    QTest::newRow("6143 bytes") << qint64(6143) << qint64(6144) << qint64(8268);
    QTest::newRow("6144 bytes, full padding block") << qint64(6144) << qint64(6160) << qint64(8292);
    QTest::newRow("6145 bytes") << qint64(6145) << qint64(6160) << qint64(8292);
    QTest::newRow("1 MiB") << qint64(1 << 20) << qint64((1 << 20) + 16) << qint64(1398200);
}

void TestSecuredUpdate::packagesFileOfEachSize()
{
    QFETCH(qint64, size);
    QFETCH(qint64, ciphertextLength);
    QFETCH(qint64, textLength);
    QVERIFY(dir.isValid());

    const QByteArray plain = randomBytes(size, quint32(size) + 1);
    const QString path = dir.filePath(QString("update-%1.bin").arg(size));
    {
        // The inner scope closes the file, so its content is written out before the packaging
        // reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(plain), size);
    }
    // The length can be worked out from the size alone, which is what allows it to be sent ahead
    // of the text.
    QCOMPARE(SecuredUpdateStream::textLength(size), textLength);

    // The message carries whole seconds, so the stamp has to lie between these two readings, both
    // ends included.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QByteArray wire = packageFile(path);
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    Message message;
    QVERIFY(decodeWire(wire, textLength, &message));
    QCOMPARE(message.bytes.size(), ciphertextLength + 57);
    QCOMPARE(message.marker, quint8(0x80));
    QVERIFY(message.time >= before && message.time <= after);
    QCOMPARE(message.ciphertext.size(), ciphertextLength);

    bool ok = false;
    // Decrypting with OpenSSL's own padding check also shows that the last block was padded
    // correctly.
    const QByteArray decrypted =
        cbc(false, adminKeys().cipherKey, message.iv, message.ciphertext, &ok);
    QVERIFY(ok);
    QVERIFY(decrypted == plain);
    QVERIFY(macVerifies(adminKeys(), message.bytes));

    // The MAC covers the header as well as the ciphertext.
    for (const qint64 offset : {qint64(3), 25 + ciphertextLength / 2}) {
        QByteArray tampered = message.bytes;
        // Offset 3 lies in the time field and the other offset halfway into the ciphertext, at 33
        // for an empty file. Flipping one bit guarantees a change.
        tampered[offset] = char(tampered.at(offset) ^ 0x04);
        QVERIFY2(!macVerifies(adminKeys(), tampered), qPrintable(QString::number(offset)));
    }
}

// Output piece size and source read size vary independently, so neither may show in the result.
// The smallest pieces also split the length prefix and the four-character groups.
void TestSecuredUpdate::streamMatchesOneShotForm_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("pieceSize");
    QTest::addColumn<qint64>("maxPerRead");

    QTest::newRow("empty file, byte by byte") << qint64(0) << qint64(1) << qint64(-1);
    QTest::newRow("17 bytes in 5-byte pieces") << qint64(17) << qint64(5) << qint64(-1);
    QTest::newRow("6144 bytes in one piece") << qint64(6144) << qint64(1 << 20) << qint64(-1);
    QTest::newRow("source gives 7 bytes per read") << qint64(50000) << qint64(4096) << qint64(7);
    QTest::newRow("128 KiB - 1") << qint64(131071) << qint64(65536) << qint64(-1);
    QTest::newRow("128 KiB") << qint64(131072) << qint64(65536) << qint64(-1);
    QTest::newRow("128 KiB + 1") << qint64(131073) << qint64(65536) << qint64(-1);
    QTest::newRow("1 MiB + 5, odd pieces, short reads")
        << qint64((1 << 20) + 5) << qint64(65533) << qint64(10000);
    QTest::newRow("3 MiB in 1 MiB pieces") << qint64(3 << 20) << qint64(1 << 20) << qint64(-1);
}

void TestSecuredUpdate::streamMatchesOneShotForm()
{
    QFETCH(qint64, size);
    QFETCH(qint64, pieceSize);
    QFETCH(qint64, maxPerRead);

    const QByteArray plain = randomBytes(size, quint32(size) + 7);
    ScriptedDevice source(plain, maxPerRead);
    SecuredUpdateStream stream(adminKeys(), &source, fixedIv, fixedTime);
    const QByteArray expected = oneShotWire(adminKeys(), plain, fixedIv, fixedTime);
    // The full size is known before anything has been read from the source.
    QCOMPARE(stream.wireSize(), expected.size());

    QByteArray wire;
    while (!stream.atEnd()) {
        const QByteArray piece = stream.next(pieceSize);
        // Each piece must be full except the last, even when the source gives only 7 bytes per
        // read. The 17-byte file has 128 bytes of wire form: 25 pieces of 5, then one of 3. An
        // empty piece before the end fails here, so the loop cannot run forever.
        QCOMPARE(piece.size(), qMin(pieceSize, expected.size() - wire.size()));
        wire += piece;
        QCOMPARE(stream.bytesProduced(), wire.size());
    }
    QVERIFY(wire == expected);
    // Asking again after the end is allowed and gives nothing.
    QVERIFY(stream.next(pieceSize).isEmpty());
}

// Two kinds of failure: the first three rows make a read report an error, the last two claim more
// bytes than the source can give.
void TestSecuredUpdate::readFailureStopsTheStream_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("failAt");
    QTest::addColumn<qint64>("reportedSize");

    QTest::newRow("fails on the first read") << qint64(6000) << qint64(0) << qint64(-1);
    QTest::newRow("fails mid-file") << qint64(1 << 20) << qint64(300001) << qint64(-1);
    QTest::newRow("fails before the last byte") << qint64(200000) << qint64(199999) << qint64(-1);
    QTest::newRow("file shorter than its size") << qint64(5000) << qint64(-1) << qint64(6000);
    QTest::newRow("file ends a chunk early")
        << qint64(131072) << qint64(-1) << qint64(131072 + 100);
}

void TestSecuredUpdate::readFailureStopsTheStream()
{
    QFETCH(qint64, size);
    QFETCH(qint64, failAt);
    QFETCH(qint64, reportedSize);

    const QByteArray plain = randomBytes(size, 99);
    // Used for the limit below, where the division drops an unfinished group. With a failure at 0
    // only the 25 header bytes are available: 8 full groups, 32 characters and, with the prefix,
    // at most 40 bytes.
    const qint64 readable = failAt >= 0 ? failAt : size;
    // Whatever went out can only encode the header and bytes read before the failure.
    const qint64 bound = 8 + 4 * ((25 + readable) / 3);

    {
        ScriptedDevice source(plain, 4000, failAt, reportedSize);
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        try {
            writeSecuredUpdate(adminKeys(), &source, &target);
            QFAIL("the read failure was not reported");
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString(error.what()), QString("Could not read update file"));
        }
        // The source is closed on the failing path too, so the caller is not left with an open
        // file.
        QVERIFY(!source.isOpen());
        const QByteArray written = target.data();
        QVERIFY(written.size() >= 8 && written.size() <= bound);
        // The prefix is sent before the failure shows, so it states the length for the claimed
        // size: 8100 characters for a claimed 6000 bytes, although 5000 bytes would give 6756.
        QCOMPARE(qFromBigEndian<qint64>(written.constData()),
                 SecuredUpdateStream::textLength(source.size()));
    }

    // With a fixed IV the output so far is the start of the intact form, and nothing follows.
    ScriptedDevice source(plain, 4000, failAt, reportedSize);
    SecuredUpdateStream stream(adminKeys(), &source, fixedIv, fixedTime);
    QByteArray intact = oneShotWire(adminKeys(), plain, fixedIv, fixedTime);
    // The one-shot form was built from the real content, so its prefix is replaced by the one the
    // stream announces. Where no false size is claimed this changes nothing.
    intact.replace(0, 8, bigEndian64(SecuredUpdateStream::textLength(source.size())));
    QByteArray wire;
    int failures = 0;
    // Goes on after the first failure to show that the stream fails again and does not resume. The
    // longest row gives about 400 pieces before it fails, well inside the limit of 1000 calls.
    for (int call = 0; call < 1000 && failures < 2; ++call) {
        try {
            // When next() throws, nothing is appended, so the array holds just the pieces that
            // were really returned.
            wire += stream.next(1000);
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString(error.what()), QString("Could not read update file"));
            ++failures;
        }
    }
    QCOMPARE(failures, 2);
    QVERIFY(!stream.atEnd());
    QVERIFY(wire.size() <= bound);
    // A call that fails must not count bytes it never handed over.
    QCOMPARE(stream.bytesProduced(), wire.size());
    QVERIFY(wire == intact.left(wire.size()));
}

void TestSecuredUpdate::unreadableSourceIsAReadFailure_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode"); // QIODevice::OpenMode to open with, -1 for never opened
    QTest::addColumn<bool>("closeAgain");

    QTest::newRow("never opened") << QByteArray(5000, 'u') << -1 << false;
    // With no content there is nothing to read, so no read could fail; the refusal has to come
    // from the state of the device.
    QTest::newRow("empty and never opened") << QByteArray() << -1 << false;
    QTest::newRow("opened for writing only")
        << QByteArray(5000, 'u') << int(QIODevice::WriteOnly) << false;
    QTest::newRow("closed again") << QByteArray(5000, 'u') << int(QIODevice::ReadOnly) << true;
}

void TestSecuredUpdate::unreadableSourceIsAReadFailure()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(bool, closeAgain);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("update.bin");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Stays closed when the mode is -1, because neither of the branches below opens it.
    QFile source(path);
    if (mode == QIODevice::WriteOnly)
        QVERIFY(source.open(QIODevice::WriteOnly | QIODevice::Append)); // keeps the content
    else if (mode >= 0)
        QVERIFY(source.open(QIODevice::OpenMode(mode)));
    // A closed QFile can still report its size, so the size alone does not give this case away.
    if (closeAgain)
        source.close();

    QBuffer target;
    target.open(QIODevice::WriteOnly);
    try {
        writeSecuredUpdate(adminKeys(), &source, &target);
        QFAIL("an unreadable source was packaged");
    } catch (const std::runtime_error &error) {
        QCOMPARE(QString(error.what()), QString("Could not read update file"));
    }
    // Refused before anything, the length prefix included, went out.
    QCOMPARE(target.data().size(), 0);
}

void TestSecuredUpdate::twoPackagingsDiffer()
{
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("twice.bin");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(randomBytes(10000, 5));
    }
    Message first;
    Message second;
    // The same file and keys both times, so any difference comes from the packaging. A new IV
    // changes the ciphertext, and the MAC covers both.
    QVERIFY(decodeWire(packageFile(path), SecuredUpdateStream::textLength(10000), &first));
    QVERIFY(decodeWire(packageFile(path), SecuredUpdateStream::textLength(10000), &second));
    QVERIFY(first.iv != second.iv);
    QVERIFY(first.ciphertext != second.ciphertext);
    QVERIFY(first.mac != second.mac);
    // Equality is allowed because both packagings can fall within the same second.
    QVERIFY(second.time >= first.time);
}

// Each row adds up to the vector's 64 bytes in multiples of the 16-byte block; how they are split
// must not matter.
void TestSecuredUpdate::cbcMatchesKnownVector_data()
{
    QTest::addColumn<QList<int>>("calls");

    QTest::newRow("one call") << QList<int>{64};
    QTest::newRow("block by block") << QList<int>{16, 16, 16, 16};
    QTest::newRow("uneven split") << QList<int>{16, 48};
    QTest::newRow("empty call in between") << QList<int>{32, 0, 32};
}

void TestSecuredUpdate::cbcMatchesKnownVector()
{
    QFETCH(QList<int>, calls);

    // NIST SP 800-38A, F.2.1 CBC-AES128.Encrypt.
    const QByteArray key = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    QByteArray buffer = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172a"
                                            "ae2d8a571e03ac9c9eb76fac45af8e51"
                                            "30c81c46a35ce411e5fbc1191a0a52ef"
                                            "f69f2445df4f9b17ad2b417be66c3710");
    const QByteArray expected = QByteArray::fromHex("7649abac8119b246cee98e9b12e9197d"
                                                    "5086cb9b507219ee95db113a917678b2"
                                                    "73bed6b8e3c1743b7116e69e22229516"
                                                    "3ff1caa1681fac09120eca307586e1a7");
    // Set up once and used for all the calls, because each block is chained to the ciphertext
    // before it and the context has to carry that from one call to the next. A call of length 0
    // must leave it unchanged.
    AesContext context;
    initAesContext(context, key, iv);
    int offset = 0;
    for (const int length : calls) {
        // Encrypts in place and adds no padding, so the buffer keeps its 64 bytes and each call
        // starts where the last one ended.
        encryptCbc(context, buffer.data() + offset, length);
        offset += length;
    }
    // Compared as hex so that a mismatch prints in readable form.
    QCOMPARE(buffer.toHex(), expected.toHex());
}

QTEST_GUILESS_MAIN(TestSecuredUpdate)
#include "tst_securedupdate.moc"
