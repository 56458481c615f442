#include "update/UpdateKeyText.h"

#include <QRegularExpression>
#include <QTest>

#include <stdexcept>

class TestUpdateKey : public QObject
{
    Q_OBJECT

private slots:
    void derivesKnownKeyText_data();
    void derivesKnownKeyText();
    void decodesKeyTextByPosition_data();
    void decodesKeyTextByPosition();
};

void TestUpdateKey::derivesKnownKeyText_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("keyText");

    // Computed once with Python's hashlib.pbkdf2_hmac('sha1', ..., 1000, 16), chained over the
    // three salts, then base64.urlsafe_b64encode(K + K).
    QTest::newRow("admin") << "admin"
                           << "selIUlYwbJ2f_eUOmG_eB7HpSFJWMGydn_3lDphv3gc=";
    QTest::newRow("trailing blank is part of the password")
        << "admin "
        << "MIJPe-HZFWp_TfvoaA68ZTCCT3vh2RVqf0376GgOvGU=";
    QTest::newRow("non-ASCII password as UTF-8")
        << QString::fromUtf8("Pässwörd €") << "6zWd20LRqtdMMFzL2aQHjOs1ndtC0arXTDBcy9mkB4w=";
    QTest::newRow("empty password") << ""
                                    << "lzJYd8_JxK4hvEa014GCvJcyWHfPycSuIbxGtNeBgrw=";
    // 29 characters repeated 4 times give 116 bytes, more than the 64-byte block of HMAC-SHA1, so
    // HMAC hashes the password before using it.
    QTest::newRow("password longer than an HMAC block")
        << QString("correct horse battery staple ").repeated(4)
        << "c8zr7HEDQFS95wzXg8oeUHPM6-xxA0BUvecM14PKHlA=";
}

void TestUpdateKey::derivesKnownKeyText()
{
    QFETCH(QString, password);
    QFETCH(QString, keyText);

    const QString derived = deriveUpdateKey(password);
    QCOMPARE(derived, keyText);
    // 32 bytes encode to 44 characters: 30 bytes give 40, and the last 2 give three more and a
    // single '='.
    QCOMPARE(derived.size(), 44);
    QVERIFY(derived.endsWith('=') && !derived.endsWith("=="));
    QVERIFY(QRegularExpression("^[A-Za-z0-9_-]{43}=$").match(derived).hasMatch());

    const UpdateKeys keys = decodeUpdateKey(derived);
    QCOMPARE(keys.macKey.size(), 16);
    // Equal halves cannot reveal swapped keys; decodesKeyTextByPosition does that.
    QCOMPARE(keys.cipherKey, keys.macKey);
}

void TestUpdateKey::decodesKeyTextByPosition_data()
{
    QTest::addColumn<int>("decodedBytes");
    QTest::addColumn<bool>("tooShort");

    QTest::newRow("nothing") << 0 << true;
    QTest::newRow("one key only") << 16 << true;
    QTest::newRow("31 bytes") << 31 << true;
    QTest::newRow("exactly 32 bytes") << 32 << false;
    QTest::newRow("33 bytes, the last ignored") << 33 << false;
    QTest::newRow("48 bytes, the last 16 ignored") << 48 << false;
}

void TestUpdateKey::decodesKeyTextByPosition()
{
    QFETCH(int, decodedBytes);
    QFETCH(bool, tooShort);

    // Distinct byte values show which positions land in which key.
    QByteArray bytes;
    for (int i = 0; i < decodedBytes; ++i)
        bytes.append(char(0xa0 + i));
    const QString keyText = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));

    if (tooShort) {
        try {
            decodeUpdateKey(keyText);
            QFAIL("a short key text was accepted");
        } catch (const std::invalid_argument &error) {
            QCOMPARE(QString(error.what()), QString("Key too short"));
        }
        return;
    }
    const UpdateKeys keys = decodeUpdateKey(keyText);
    // With 33 bytes, macKey holds 0xa0 to 0xaf, cipherKey 0xb0 to 0xbf, and 0xc0 is dropped.
    QCOMPARE(keys.macKey, bytes.mid(0, 16));
    QCOMPARE(keys.cipherKey, bytes.mid(16, 16));
}

QTEST_GUILESS_MAIN(TestUpdateKey)
#include "tst_updatekey.moc"
