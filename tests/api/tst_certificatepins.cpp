/*
 * Tests the pin store that remembers one key fingerprint per camera and judges later ones against
 * it. The verdict tests are scripts: a data row lists actions, and verdicts() replays them on an
 * empty store, then compares the last verdict, the pinned and offered keys and the number of
 * replaced() signals. The persistence tests instead open the same ini file twice, once to write
 * and once to read, since the file is the only state the two objects share. Fingerprints are
 * mostly made-up 32-byte values; just the fingerprint tests use real certificates.
 */
#include "api/CertificatePins.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A P-256 certificate and a second one for the same key under another name and
// lifetime, as a camera that renews its certificate presents.
const char firstCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBfTCCASOgAwIBAgIUMZxuhOHW6IN2cR0B5wtGvJVhKeowCgYIKoZIzj0EAwIw
EzERMA8GA1UEAwwIcGluLXRlc3QwIBcNMjYxMjE4MjMzMzMwWhgPMjEyNjExMjQy
MzMzMzBaMBMxETAPBgNVBAMMCHBpbi10ZXN0MFkwEwYHKoZIzj0CAQYIKoZIzj0D
AQcDQgAESIRUzoE2D0NVoHaZgmWRtWY1jdJWz0G1baqXVURzkLgVYeo5WdQOXWL+
xEFf5ZXuBkF/zNRnywUZj+WifRPKx6NTMFEwHQYDVR0OBBYEFOUMsbgWaSlO1yPY
NApwkLxwJEOPMB8GA1UdIwQYMBaAFOUMsbgWaSlO1yPYNApwkLxwJEOPMA8GA1Ud
EwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDSAAwRQIgMgp4kdLJzCk3SO0SBfewMITV
v3Luc03JeSDSQHsx+DICIQD9CrbGV8nwBnyoLTsX4vcYqe3FkmOJHCTdGwyRVysy
/Q==
-----END CERTIFICATE-----
)";
const char renewedCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBeDCCAR+gAwIBAgIUE0z1LQgVCGTeVjzW+WQVd3YcdY4wCgYIKoZIzj0EAwIw
EjEQMA4GA1UEAwwHcmVuZXdlZDAeFw0yNjEyMTgyMzMzMzNaFw0yNzAxMTcyMzMz
MzNaMBIxEDAOBgNVBAMMB3JlbmV3ZWQwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNC
AARIhFTOgTYPQ1WgdpmCZZG1ZjWN0lbPQbVtqpdVRHOQuBVh6jlZ1A5dYv7EQV/l
le4GQX/M1GfLBRmP5aJ9E8rHo1MwUTAdBgNVHQ4EFgQU5QyxuBZpKU7XI9g0CnCQ
vHAkQ48wHwYDVR0jBBgwFoAU5QyxuBZpKU7XI9g0CnCQvHAkQ48wDwYDVR0TAQH/
BAUwAwEB/zAKBggqhkjOPQQDAgNHADBEAiBq6VR6o/RpJSwXQrhixh1NJD/1UW/V
myv/tqnk+stbawIgXlctadqMgcwJjJAphlz9ZTKTJ2/zp+d+2fpwX8yKkWI=
-----END CERTIFICATE-----
)";
// sha256 of `openssl x509 -pubkey | openssl pkey -pubin -outform DER`.
const QByteArray firstKey =
    QByteArray::fromHex("bdb32578c9f3a744bc9af96f61b50729dac4052df5474db2a7bfd7cebd3f919e");

// Stands in for a SHA-256 fingerprint: key(1) is 32 bytes of 0x01, key(2) 32 bytes of 0x02. The
// length matters, because a stored value of another length is not accepted as a pin.
QByteArray key(char fill)
{
    return QByteArray(32, fill);
}

enum class Step { Check, Pin, TrustOffered };
// One call on the store. TrustOffered takes its key from what the store was last offered, so rows
// leave the fingerprint empty for it.
struct Action
{
    Step step;
    QString camera;
    QByteArray fingerprint;
};
} // namespace

// addColumn() and QFETCH pass the list by its meta type. The macro specialises a Qt template, so
// it must stand at global scope, after the unnamed namespace has closed.
Q_DECLARE_METATYPE(QList<Action>)

class tst_CertificatePins : public QObject
{
    Q_OBJECT

private slots:
    void fingerprintIsTheKey();
    void fingerprintText();
    void verdicts_data();
    void verdicts();
    void pinsSurviveTheRun_data();
    void pinsSurviveTheRun();
    void unreadableStoredPinsAreIgnored();
};

void tst_CertificatePins::fingerprintIsTheKey()
{
    const QSslCertificate first(QByteArray(firstCertificate), QSsl::Pem);
    const QSslCertificate renewed(QByteArray(renewedCertificate), QSsl::Pem);
    // Text that fails to parse gives a null certificate, which would make the comparisons below
    // meaningless.
    QVERIFY(!first.isNull());
    // The certificates differ as a whole, so equal fingerprints below can come only from the
    // shared public key.
    QVERIFY(first != renewed);
    QCOMPARE(CertificatePins::keyFingerprint(first), firstKey);
    QCOMPARE(CertificatePins::keyFingerprint(renewed), firstKey);
    // A null certificate has to give an empty result, not the hash of empty input, which would
    // look like a usable 32-byte key.
    QVERIFY(CertificatePins::keyFingerprint(QSslCertificate()).isEmpty());
}

void tst_CertificatePins::fingerprintText()
{
    QCOMPARE(CertificatePins::fingerprintText(QByteArray::fromHex("0a1bff")),
             QStringLiteral("0A:1B:FF"));
    // Two hex digits for each of 32 bytes plus 31 colons between them make 95 characters.
    QCOMPARE(CertificatePins::fingerprintText(firstKey).size(), 32 * 3 - 1);
    QCOMPARE(CertificatePins::fingerprintText(QByteArray()), QStringLiteral("none"));
}

// Rows end with a Check, as its verdict is the one compared. The pinned and offered columns hold
// the state afterwards for the camera of that last action, while the replaced column counts
// signals over the whole row.
void tst_CertificatePins::verdicts_data()
{
    QTest::addColumn<QList<Action>>("actions");
    QTest::addColumn<CertificatePins::Verdict>("verdict"); // of the last action, a check
    QTest::addColumn<QByteArray>("pinned");
    QTest::addColumn<QByteArray>("offered");
    QTest::addColumn<int>("replaced");

    using V = CertificatePins::Verdict;
    const QString a = QStringLiteral("SN100000");
    const QString b = QStringLiteral("N/A - north");
    QTest::newRow("first use is pinned")
        << QList<Action>{{Step::Check, a, key(1)}} << V::Recorded << key(1) << QByteArray() << 0;
    QTest::newRow("the same key again")
        << QList<Action>{{Step::Check, a, key(1)}, {Step::Check, a, key(1)}} << V::Matches << key(1)
        << QByteArray() << 0;
    QTest::newRow("a changed key is refused and kept as offered")
        << QList<Action>{{Step::Check, a, key(1)}, {Step::Check, a, key(2)}} << V::Changed << key(1)
        << key(2) << 0;
    QTest::newRow("refused again: the pin stays") << QList<Action>{{Step::Check, a, key(1)},
                                                                   {Step::Check, a, key(2)},
                                                                   {Step::Check, a, key(2)}}
                                                  << V::Changed << key(1) << key(2) << 0;
    // A match does not clear an earlier offer: key(2) is still there to be trusted after key(1)
    // has matched again.
    QTest::newRow("the old key after a refusal still matches")
        << QList<Action>{{Step::Check, a, key(1)},
                         {Step::Check, a, key(2)},
                         {Step::Check, a, key(1)}}
        << V::Matches << key(1) << key(2) << 0;
    // The second check leaves key(1) pinned and key(2) offered. Trusting moves key(2) into the
    // pin, empties the offer and signals once, so the last check matches.
    QTest::newRow("trusting the offered key") << QList<Action>{{Step::Check, a, key(1)},
                                                               {Step::Check, a, key(2)},
                                                               {Step::TrustOffered, a, {}},
                                                               {Step::Check, a, key(2)}}
                                              << V::Matches << key(2) << QByteArray() << 1;
    // The roles swap: with key(2) now pinned, key(1) is the one refused and kept as the offer.
    QTest::newRow("after trusting, the old key is refused")
        << QList<Action>{{Step::Check, a, key(1)},
                         {Step::Check, a, key(2)},
                         {Step::TrustOffered, a, {}},
                         {Step::Check, a, key(1)}}
        << V::Changed << key(2) << key(1) << 1;
    // Trusting comes before any refusal here, so there is no offer to take: key(1) stays pinned,
    // no signal is sent, and key(2) is still refused afterwards.
    QTest::newRow("nothing offered: trusting changes nothing")
        << QList<Action>{{Step::Check, a, key(1)},
                         {Step::TrustOffered, a, {}},
                         {Step::Check, a, key(2)}}
        << V::Changed << key(1) << key(2) << 0;
    // pin() needs no refusal first. It overwrites key(1) directly and counts as a replacement
    // because the key differs.
    QTest::newRow("a key the system trusts replaces the pin")
        << QList<Action>{{Step::Check, a, key(1)}, {Step::Pin, a, key(3)}, {Step::Check, a, key(3)}}
        << V::Matches << key(3) << QByteArray() << 1;
    QTest::newRow("pinning the pinned key is no replacement")
        << QList<Action>{{Step::Check, a, key(1)}, {Step::Pin, a, key(1)}, {Step::Check, a, key(1)}}
        << V::Matches << key(1) << QByteArray() << 0;
    QTest::newRow("cameras are apart")
        << QList<Action>{{Step::Check, a, key(1)}, {Step::Check, b, key(2)}} << V::Recorded
        << key(2) << QByteArray() << 0;
    // key(1) is known to the store, but as the pin of the other camera. Accepting it here would
    // let one camera pass for another.
    QTest::newRow("another camera's key is no pin of this one")
        << QList<Action>{{Step::Check, b, key(2)},
                         {Step::Check, a, key(1)},
                         {Step::Check, b, key(1)}}
        << V::Changed << key(2) << key(1) << 0;
}

void tst_CertificatePins::verdicts()
{
    QFETCH(QList<Action>, actions);
    QFETCH(CertificatePins::Verdict, verdict);
    QFETCH(QByteArray, pinned);
    QFETCH(QByteArray, offered);
    QFETCH(int, replaced);

    QTemporaryDir dir;
    // A new file for each row keeps pins of one row from turning Recorded into Matches or Changed
    // in the next. The directory is declared first so that it outlives the store.
    CertificatePins pins(dir.filePath(QStringLiteral("pins.ini")));
    QSignalSpy replacements(&pins, &CertificatePins::replaced);
    // Only a starting value; the Check at the end of the row overwrites it.
    CertificatePins::Verdict last = CertificatePins::Verdict::Recorded;
    for (const Action &action : std::as_const(actions)) {
        if (action.step == Step::Check)
            last = pins.check(action.camera, action.fingerprint);
        else if (action.step == Step::Pin)
            pins.pin(action.camera, action.fingerprint);
        else
            pins.trustOffered(action.camera);
    }
    // In rows with two cameras, the one acted on last is the one examined.
    const QString camera = actions.constLast().camera;
    QCOMPARE(last, verdict);
    QCOMPARE(pins.pinned(camera), pinned);
    QCOMPARE(pins.offered(camera), offered);
    QCOMPARE(replacements.size(), replaced);
    // The guard is needed because constLast() must not be called on an empty spy. The first signal
    // argument is the camera name.
    if (replaced > 0)
        QCOMPARE(replacements.constLast().constFirst().toString(), camera);
}

// Names that could break an ini key: QSettings reads a slash as a group separator, and '=', ';',
// '[' and '%' have a meaning in the file itself. The empty name must work as a key too.
void tst_CertificatePins::pinsSurviveTheRun_data()
{
    QTest::addColumn<QString>("camera");
    QTest::newRow("plain serial") << QStringLiteral("SN100000");
    QTest::newRow("N/A with uname") << QStringLiteral("N/A - north");
    QTest::newRow("path characters") << QStringLiteral("../a\\b/c");
    QTest::newRow("settings syntax") << QStringLiteral("a=b;[c]%25 #d");
    QTest::newRow("non-ASCII") << QStringLiteral("Kamera-Ü7");
    QTest::newRow("empty") << QString();
}

void tst_CertificatePins::pinsSurviveTheRun()
{
    QFETCH(QString, camera);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pins.ini"));
    {
        // The scope ends this store before the next one opens the file, as between two runs of the
        // program.
        CertificatePins pins(file);
        pins.check(camera, key(7));
        pins.check(QStringLiteral("other"), key(8));
        pins.check(camera, key(9)); // offered only: not kept
    }
    CertificatePins later(file);
    QCOMPARE(later.pinned(camera), key(7));
    QCOMPARE(later.pinned(QStringLiteral("other")), key(8));
    QVERIFY(later.offered(camera).isEmpty());
    // Changed shows that the loaded pin is really compared; a lost pin would give Recorded for any
    // key.
    QCOMPARE(later.check(camera, key(9)), CertificatePins::Verdict::Changed);

    // One entry each, in their own group, with the key as text.
    QSettings store(file, QSettings::IniFormat);
    store.beginGroup(QLatin1String(CertificatePins::settingsGroup));
    // The two entries are the tested camera and "other". A name such as "../a\b/c" stored
    // unescaped would be split at its slashes and appear as a child group instead.
    QCOMPARE(store.childKeys().size(), 2);
    QVERIFY(store.childGroups().isEmpty());
}

void tst_CertificatePins::unreadableStoredPinsAreIgnored()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pins.ini"));
    {
        // The QSettings destructor writes the values out, so the block must close before
        // CertificatePins reads the file.
        QSettings store(file, QSettings::IniFormat);
        store.beginGroup(QLatin1String(CertificatePins::settingsGroup));
        // Valid hex but only 2 bytes instead of 32, so it must count as no pin.
        store.setValue(QStringLiteral("camera-short"), QStringLiteral("abcd"));
        store.setValue(QStringLiteral("camera-good"), QString::fromLatin1(key(5).toHex()));
        // A well-formed key whose entry lacks the "camera-" prefix, so it must not become the pin
        // of a camera named "stray".
        store.setValue(QStringLiteral("stray"), QString::fromLatin1(key(6).toHex()));
    }
    CertificatePins pins(file);
    // Recorded means the bad entry was treated as absent. Changed would lock the camera out over a
    // damaged entry.
    QCOMPARE(pins.check(QStringLiteral("short"), key(1)), CertificatePins::Verdict::Recorded);
    QCOMPARE(pins.check(QStringLiteral("good"), key(5)), CertificatePins::Verdict::Matches);
    QCOMPARE(pins.check(QStringLiteral("stray"), key(1)), CertificatePins::Verdict::Recorded);
}

QTEST_GUILESS_MAIN(tst_CertificatePins)
#include "tst_certificatepins.moc"
