/*
 * Checks the client's pure rules from tables, without a simulator, a network connection or a
 * worker thread. QTest calls the slot ending in "_data" first to fill a table, then runs the slot
 * of the same name once per row, which fetches its columns and compares one result. Rows share no
 * state, so a new case is usually just one more row. Expected texts and names are written out
 * literally, so a changed wording or replacement rule in the client shows up here as a failed row.
 */
#include "api/CameraAPI.h"
#include "api/ClientTexts.h"
#include "api/Routes.h"

#include <QTest>
#include <QUrlQuery>

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using Kind = Routes::Kind;
using Route = Routes::Route;
using Op = QNetworkAccessManager::Operation;

// QTest stores column values by meta type, and Kind, Route and Op are column types below. The
// macro specialises a Qt template, so it has to stand at global scope.
Q_DECLARE_METATYPE(Routes::Kind)
Q_DECLARE_METATYPE(Routes::Route)
Q_DECLARE_METATYPE(QNetworkAccessManager::Operation)
Q_DECLARE_METATYPE(QFileDevice::FileError)

// The rules of the client that need no camera: request kinds, routing, texts,
// file names, form bodies and the login validity.
class TestApiRules : public QObject
{
    Q_OBJECT

private slots:
    // The pairing is by name alone: renaming one slot of a pair without the other leaves the test
    // without its table, and its QFETCH calls then fail.
    void requestKind_data();
    void requestKind();
    void routing_data();
    void routing();
    void fileErrorTexts_data();
    void fileErrorTexts();
    void safeFileNames_data();
    void safeFileNames();
    void formBodies_data();
    void formBodies();
    void loginValidity_data();
    void loginValidity();
};

// The operation decides first, and the verb counts only for CustomOperation. That is why the login
// and multipart rows can leave the verb empty.
void TestApiRules::requestKind_data()
{
    QTest::addColumn<Op>("operation");
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<Kind>("kind");
    // The verb is wrapped in QByteArray because QTest stores a bare literal as a QString, which
    // would not match the column's type.
    QTest::newRow("custom GET") << Op::CustomOperation << QByteArray("GET") << Kind::Get;
    QTest::newRow("custom POST") << Op::CustomOperation << QByteArray("POST") << Kind::Post;
    QTest::newRow("custom PUT") << Op::CustomOperation << QByteArray("PUT") << Kind::Put;
    QTest::newRow("custom PATCH") << Op::CustomOperation << QByteArray("PATCH") << Kind::Patch;
    QTest::newRow("custom DELETE") << Op::CustomOperation << QByteArray("DELETE") << Kind::Delete;
    QTest::newRow("post of the login") << Op::PostOperation << QByteArray() << Kind::Post;
    QTest::newRow("multipart put") << Op::PutOperation << QByteArray() << Kind::Put;
    // Verbs are matched case-sensitively, so "patch" is not taken for PATCH.
    QTest::newRow("lower-case verb") << Op::CustomOperation << QByteArray("patch") << Kind::Other;
    // A verb that contradicts a built-in operation is ignored: PutOperation with "PATCH" stays
    // Put.
    QTest::newRow("PATCH only as custom") << Op::PutOperation << QByteArray("PATCH") << Kind::Put;
    QTest::newRow("head") << Op::HeadOperation << QByteArray() << Kind::Other;
}

void TestApiRules::requestKind()
{
    // QFETCH finds a column by the variable's name and checks its type, so both must agree with
    // the addColumn calls.
    QFETCH(Op, operation);
    QFETCH(QByteArray, verb);
    QFETCH(Kind, kind);
    QCOMPARE(Routes::kindOf(operation, verb), kind);
}

// A route follows from kind and path together: "/classifier/file/c1" is an upload under Post but
// the choice of the default under Patch.
void TestApiRules::routing_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Route>("route");
    QTest::newRow("results") << Kind::Get << "/export/results" << Route::ResultsArchive;
    // The results path matches only as a whole; anything below it falls through to Category.
    QTest::newRow("results below") << Kind::Get << "/export/results/x" << Route::Category;
    QTest::newRow("snapshot") << Kind::Get << "/live/snapshot" << Route::Snapshot;
    QTest::newRow("access file") << Kind::Get << "/access/white/file" << Route::AccessListFile;
    QTest::newRow("access entries") << Kind::Get << "/access/white" << Route::AccessListEntries;
    QTest::newRow("category") << Kind::Get << "/properties/system" << Route::Category;
    // Get is the one kind with a catch-all: an unknown path becomes Category, while the unmatched
    // paths of the other kinds below give None.
    QTest::newRow("unknown get") << Kind::Get << "/whatever" << Route::Category;
    QTest::newRow("login") << Kind::Post << "/login" << Route::Login;
    QTest::newRow("login case") << Kind::Post << "/Login" << Route::None;
    QTest::newRow("reinit") << Kind::Post << "/camera/reinit" << Route::CameraCommand;
    QTest::newRow("reset") << Kind::Post << "/camera/reset" << Route::CameraCommand;
    QTest::newRow("reboot") << Kind::Post << "/camera/reboot" << Route::CameraCommand;
    // Camera commands are matched by name, not by the "/camera/" prefix alone.
    QTest::newRow("other command") << Kind::Post << "/camera/halt" << Route::None;
    QTest::newRow("classifier upload")
        << Kind::Post << "/classifier/file/c1" << Route::ClassifierUploaded;
    QTest::newRow("entry added") << Kind::Post << "/access/white" << Route::EntryAdded;
    // New entries are posted to the list itself; its "/file" path takes only Get and Put.
    QTest::newRow("post to access file") << Kind::Post << "/access/white/file" << Route::None;
    QTest::newRow("list uploaded")
        << Kind::Put << "/access/white/file" << Route::AccessListUploaded;
    QTest::newRow("put elsewhere") << Kind::Put << "/access/white" << Route::None;
    QTest::newRow("system property") << Kind::Patch << "/system/gain" << Route::SystemProperty;
    QTest::newRow("anpr property") << Kind::Patch << "/anpr/country" << Route::AnprProperty;
    QTest::newRow("default classifier")
        << Kind::Patch << "/classifier/file/c1" << Route::DefaultClassifier;
    QTest::newRow("entry deleted") << Kind::Delete << "/access/white" << Route::EntryDeleted;
    QTest::newRow("delete access file") << Kind::Delete << "/access/white/file" << Route::None;
    // Kind::Other gives None even for a path that another kind would route.
    QTest::newRow("other verb") << Kind::Other << "/login" << Route::None;
}

void TestApiRules::routing()
{
    QFETCH(Kind, kind);
    QFETCH(QString, path);
    QFETCH(Route, route);
    QCOMPARE(Routes::routeOf(kind, path), route);
}

void TestApiRules::fileErrorTexts_data()
{
    // The code is a plain int so that the table can also hold 15 and -1, the values just outside
    // the known codes 0 to 14.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "No error occurred.";
    QTest::newRow("1") << 1 << "An error occurred when reading from the file.";
    QTest::newRow("2") << 2 << "An error occurred when writing to the file.";
    QTest::newRow("3") << 3 << "A fatal error occurred.";
    QTest::newRow("4") << 4 << "Out of resources (e.g., too many open files, out of memory, etc.)";
    QTest::newRow("5") << 5 << "The file could not be opened.";
    QTest::newRow("6") << 6 << "The operation was aborted.";
    QTest::newRow("7") << 7 << "A timeout occurred.";
    QTest::newRow("8") << 8 << "An unspecified error occurred.";
    QTest::newRow("9") << 9 << "The file could not be removed.";
    QTest::newRow("10") << 10 << "The file could not be renamed.";
    QTest::newRow("11") << 11 << "The position in the file could not be changed.";
    QTest::newRow("12") << 12 << "The file could not be resized.";
    QTest::newRow("13") << 13 << "The file could not be accessed.";
    QTest::newRow("14") << 14 << "The file could not be copied.";
    QTest::newRow("15") << 15 << "Unknown error";
    QTest::newRow("-1") << -1 << "Unknown error";
}

void TestApiRules::fileErrorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(ClientTexts::fileErrorText(QFileDevice::FileError(code)), text);
}

void TestApiRules::safeFileNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "A123-b.c"
                           << "A123-b.c";
    // A pair of dots becomes one underscore and so does each slash: "..", "/", "..", "/" give
    // four, then "x".
    QTest::newRow("parent directories") << "../../x"
                                        << "____x";
    QTest::newRow("absolute path") << "/etc/passwd"
                                   << "_etc_passwd";
    QTest::newRow("windows path") << "C:\\Windows\\x"
                                  << "C__Windows_x";
    QTest::newRow("refused characters") << "<>:\"|?*"
                                        << "_______";
    QTest::newRow("control characters") << QString("a\nb\tc") + QChar(0x7f) << "a_b_c_";
    QTest::newRow("dots alone") << ".."
                                << "_";
    // Pairs are replaced from the left, so the third dot has no partner and stays.
    QTest::newRow("three dots") << "..."
                                << "_.";
    QTest::newRow("single dot kept") << "v1.2"
                                     << "v1.2";
    QTest::newRow("unicode kept") << "Kamera-Süd"
                                  << "Kamera-Süd";
    // "A123<RLO>piz.exe" would show as "A123exe.zip".
    QTest::newRow("right-to-left override") << QString("A123") + QChar(0x202e) + "piz.exe"
                                            << "A123_piz.exe";
    // Five embedding and override characters and four isolates, each replaced singly, hence five
    // and four underscores below.
    QString embeddings, isolates;
    for (char16_t c = 0x202a; c <= 0x202e; ++c)
        embeddings += QChar(c);
    for (char16_t c = 0x2066; c <= 0x2069; ++c)
        isolates += QChar(c);
    QTest::newRow("embeddings and overrides") << "a" + embeddings + "b"
                                              << "a_____b";
    QTest::newRow("isolates") << "a" + isolates + "b"
                              << "a____b";
    QTest::newRow("direction marks")
        << QString("a") + QChar(0x200e) + QChar(0x200f) + QChar(0x061c) + "b"
        << "a___b";
    // Only the invisible direction controls are replaced; letters that themselves run right to
    // left are kept.
    QTest::newRow("right-to-left letters kept")
        << QString::fromUtf8("כ-1") << QString::fromUtf8("כ-1");
}

void TestApiRules::safeFileNames()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QCOMPARE(ClientTexts::safeFileName(text), name);
}

void TestApiRules::formBodies_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("plain") << "exposure"
                           << "20" << QByteArray("exposure=20");
    QTest::newRow("plus") << "password"
                          << "a+b" << QByteArray("password=a%2Bb");
    // A space is sent as %20, not as "+".
    QTest::newRow("space") << "name"
                           << "a b" << QByteArray("name=a%20b");
    // The key is encoded like the value, or its "&" and "=" would split the form in the wrong
    // place.
    QTest::newRow("separators") << "k&="
                                << "v&=" << QByteArray("k%26%3D=v%26%3D");
    QTest::newRow("percent") << "p"
                             << "100%" << QByteArray("p=100%25");
    QTest::newRow("utf-8") << "ort"
                           << "Süd" << QByteArray("ort=S%C3%BCd");
    QTest::newRow("empty value") << "gain"
                                 << "" << QByteArray("gain=");
}

// Compares the exact bytes, then decodes them again. QUrlQuery does not read "+" as a space, so
// that step is done by hand: an unescaped "a+b" would come back as "a b" and fail.
void TestApiRules::formBodies()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, body);
    const QByteArray encoded = CameraAPI::formBody({{key, value}});
    QCOMPARE(encoded, body);
    // A form decoder ("+" is a space) gets back exactly what was given.
    QUrlQuery decoded(QString::fromUtf8(QByteArray(encoded).replace('+', ' ')));
    // FullyDecoded is needed because the default decoding leaves some escapes, such as %25, in
    // place.
    QCOMPARE(decoded.queryItemValue(key, QUrl::FullyDecoded), value);
}

void TestApiRules::loginValidity_data()
{
    QTest::addColumn<qint64>("validityMs");
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<bool>("valid");
    const qint64 halfHour = 30 * 60 * 1000;
    // The qint64 casts keep the values in the column's type; a plain 0 would be an int, which
    // QTest rejects.
    QTest::newRow("fresh") << halfHour << qint64(0) << true;
    // The limit is inclusive: an age of 1,800,000 ms is still valid, 1,801,000 ms is not.
    QTest::newRow("exactly 30 minutes") << halfHour << halfHour << true;
    QTest::newRow("30 minutes and one second") << halfHour << halfHour + 1000 << false;
    QTest::newRow("shortened to 2 s, 2 s old") << qint64(2000) << qint64(2000) << true;
    // One millisecond past the limit is enough, so ages must not be rounded to seconds.
    QTest::newRow("shortened to 2 s, 2.001 s old") << qint64(2000) << qint64(2001) << false;
    // A negative age puts the login 5 s after now, as when the clock is set back; it still counts
    // as valid.
    QTest::newRow("login in the future") << halfHour << qint64(-5000) << true;
}

void TestApiRules::loginValidity()
{
    QFETCH(qint64, validityMs);
    QFETCH(qint64, ageMs);
    QFETCH(bool, valid);
    // A new client for each row, so the default validity can be read before setLoginValidity
    // replaces it.
    CameraAPI api;
    if (validityMs == 30 * 60 * 1000)
        QCOMPARE(api.loginValidity(), std::chrono::nanoseconds(30min)); // the default
    api.setLoginValidity(std::chrono::milliseconds(validityMs));
    // The clock is read once and passed in. With a second reading, the rows exactly at the limit
    // could fail by the time that passed in between.
    const Clock::time_point now = Clock::now();
    QCOMPARE(api.loginStillValid(now - std::chrono::milliseconds(ageMs), now), valid);
    // Never logged in is never valid.
    QVERIFY(!api.loginStillValid(Clock::time_point{}, now));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include has to follow
// the class, because Q_OBJECT is used in a source file here.
QTEST_GUILESS_MAIN(TestApiRules)
#include "tst_apirules.moc"
