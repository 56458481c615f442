/*
 * Drives write requests and access-list reads of CameraAPI against a simulated camera and checks
 * both ends: the requests the camera received and the success or error texts the client reported.
 * Most tests call startLoggedIn(), which leaves one camera logged in and the request log empty,
 * queue a call on the client's thread, wait until the client is idle and only then read the log.
 * Table-driven tests carry the call as an Operation, or as a kind and a name where a temporary
 * file must exist first. Multipart bodies are taken apart by partsOf() before comparison. Answers
 * the simulator does not choose freely come from a RawHttpServer at the camera's address.
 */
#include "tests/api/ApiHarness.h"
#include "tests/api/ApiTexts.h"
#include "tests/api/RawHttpServer.h"
#include "tests/common/TestNetwork.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

using Operation = std::function<void(CameraAPI *, QSharedPointer<CameraItem>)>;

// One request as the simulator should log it.
struct Expected
{
    QString method;
    // Path in its escaped form, as it goes over the wire: a slash inside a name stands here as
    // %2F.
    QString path;
    // Compared whole; empty means that the request must carry no content type.
    QString contentType;
    // Compared byte for byte, so indentation, key order and the final newline all count.
    QByteArray body;
};
using ExpectedList = QList<Expected>;

// The tests here work with camera 0 only, so one name and address serve for every expected text.
const QString prefix = QStringLiteral("Camera SIM0 at 127.0.0.2: ");
const QString form = QStringLiteral("application/x-www-form-urlencoded");
const QString json = QStringLiteral("application/json");

// One simulated camera logging every request, logged in, with the login's request
// already taken from the log. Null when a step failed.
QSharedPointer<CameraItem> startLoggedIn(ApiHarness &h)
{
    // The log option is what lets h.sim.requests() report what arrived.
    const QSharedPointer<CameraItem> cam = h.startWithCamera({"--cameras", "1", "--log-requests"});
    if (!cam)
        return {};
    h.login(cam);
    // Both sides are awaited: the client reporting the login does not prove that the simulator's
    // log already holds it, and a login logged after clearRequests() would be counted among the
    // requests of the test.
    if (!QTest::qWaitFor([&] { return h.logins.size() == 1; }, 5000) || !h.sim.waitForRequests(1))
        return {};
    h.sim.clearRequests();
    return cam;
}

// Queues operation for cam on the client's thread.
void runOn(ApiHarness &h, const QSharedPointer<CameraItem> &cam, const Operation &operation)
{
    CameraAPI *api = h.api;
    // Everything is captured by value, so the queued call needs nothing from the caller's stack
    // frame when it runs.
    h.inWorker([api, cam, operation] { operation(api, cam); });
}

// The parts of a multipart body as (Content-Disposition, body), in order.
using Parts = QList<QPair<QByteArray, QByteArray>>;
// Walks from delimiter to delimiter. With boundary B and the body "--B", CRLF, "H: v", two CRLF,
// "x", CRLF, "--B--": at is 0 and start 3, next is 14, the part is the 9 bytes from 5, its blank
// line is found at 4, and the content from 8 on is "x". Then at becomes 16, where "--" follows the
// delimiter and the walk ends.
Parts partsOf(const SimulatorProcess::Request &request)
{
    // Takes all that follows "boundary=", so the boundary has to be the last parameter of the
    // content type.
    QByteArray boundary = request.contentType.section(QLatin1String("boundary="), 1).toLatin1();
    // The header may quote the boundary while the body uses it bare, so the quotes must go before
    // it is searched for.
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    Parts parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype at = request.body.indexOf(delimiter);
    while (at >= 0) {
        const qsizetype start = at + delimiter.size();
        // A delimiter followed by two dashes closes the body.
        if (request.body.mid(start, 2) == "--")
            break;
        // The CRLF before a delimiter belongs to the delimiter and not to the content, so content
        // ending in a line break keeps its own. Searching with the CRLF also keeps a
        // delimiter-like text in the middle of a line from ending the part.
        const qsizetype next = request.body.indexOf("\r\n" + delimiter, start);
        if (next < 0)
            break;
        // The 2 skips the CRLF that ends the delimiter line.
        const QByteArray part = request.body.mid(start + 2, next - start - 2);
        const qsizetype split = part.indexOf("\r\n\r\n");
        QByteArray disposition;
        // Lines are split at LF only; the CR left at the end of each is removed by trimmed()
        // below.
        for (const QByteArray &line : part.left(split).split('\n')) {
            // Header names are case-insensitive, so the match is made in lower case; the value is
            // cut from the original line, past the 20 characters of the name and its colon.
            if (line.toLower().startsWith("content-disposition:"))
                disposition = line.mid(20).trimmed();
        }
        // The 4 skips the blank line, CRLF twice, between the headers and the content.
        parts.append({disposition, part.mid(split + 4)});
        // Steps over the CRLF so that at points at the first dash of the next delimiter, as it did
        // on entering the loop.
        at = next + 2;
    }
    return parts;
}

} // namespace

// Needed to store these types in test columns. The macro must stand at global scope, and the
// aliases matter: a type with a comma, such as the pair in Parts, would be split into two macro
// arguments.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(ExpectedList)
Q_DECLARE_METATYPE(Parts)

class TestWriteOperations : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and again before each data row.
    void init() { REQUIRE_PRIVATE_NETWORK(); }

    // Qt Test runs the slot ending in _data first and then its partner once for each row it added.
    void requestsAsLogged_data();
    void requestsAsLogged();
    void namesStayOneSegment_data();
    void namesStayOneSegment();
    void entriesArrive_data();
    void entriesArrive();
    void refusedNamesSendNothing();
    void deleteAnswerText_data();
    void deleteAnswerText();
    void listNamedLikeAFileIsAList();
    void uploads_data();
    void uploads();
    void unreadableFileSendsNothing();
    void uploadsSurviveLostLogins_data();
    void uploadsSurviveLostLogins();
};

// Each row is one call with the exact requests it must cause and the exact success texts. Rows
// with several requests need different paths, because requestsAsLogged() pairs sent and expected
// requests by sorting on the path.
void TestWriteOperations::requestsAsLogged_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<ExpectedList>("requests");
    QTest::addColumn<QStringList>("successes");
    QTest::addColumn<QString>("errorStart"); // empty: no error

    using M = QMap<QString, QString>;
    // The camera takes one property per request, so a map of two gives two PATCHes and two success
    // texts.
    QTest::newRow("two system properties, two PATCHes")
        << Operation([](CameraAPI *api, QSharedPointer<CameraItem> cam) {
               api->setSystemProperties(cam, M{{"exposure", "20"}, {"gain", "3"}});
           })
        << ExpectedList{{"PATCH", "/system/exposure", form, "exposure=20"},
                        {"PATCH", "/system/gain", form, "gain=3"}}
        << QStringList{prefix + "Changed sytem property 'exposure'",
                       prefix + "Changed sytem property 'gain'"}
        << QString();
    // In a form body a bare plus reads as a space. "gate west+1" therefore has to become
    // "gate%20west%2B1", or the camera would store "gate west 1".
    QTest::newRow("space as %20, plus as %2B")
        << Operation([](CameraAPI *api, QSharedPointer<CameraItem> cam) {
               api->setSystemProperties(cam, M{{"hostname", "gate west+1"}});
           })
        << ExpectedList{{"PATCH", "/system/hostname", form, "hostname=gate%20west%2B1"}}
        << QStringList{prefix + "Changed sytem property 'hostname'"} << QString();
    QTest::newRow("ANPR property") << Operation([](CameraAPI *api, QSharedPointer<CameraItem> cam) {
        api->setANPRProperties(cam, M{{"country", "FR"}});
    }) << ExpectedList{{"PATCH", "/anpr/country", form, "country=FR"}}
                                   << QStringList{prefix + "Changed ANPR property 'country'"}
                                   << QString();
    // An empty map must be a complete no-op: no request, no text of either kind, and the client
    // still becomes idle.
    QTest::newRow("no properties, no request")
        << Operation([](CameraAPI *api, QSharedPointer<CameraItem> cam) {
               api->setSystemProperties(cam, M());
           })
        << ExpectedList() << QStringList() << QString();

    // The dates, weekdays and times are given in the call yet must be missing from the body, and
    // the plate keeps its outer spaces.
    QTest::newRow("entry always: only always and plate")
        << Operation([](CameraAPI *api, QSharedPointer<CameraItem> cam) {
               api->addAccessListEntry(cam, "white", " ab 1 ", true, QDate(2024, 3, 5),
                                       QDate(2024, 3, 6), {"Mo"}, QTime(7, 30), QTime(18, 0));
           })
        << ExpectedList{{"POST", "/access/white", json,
                         "{\n    \"always\": true,\n    \"plate\": \" ab 1 \"\n}\n"}}
        << QStringList{prefix + "Added Entry to Access List white uploaded"} << QString();
    // Object keys are in alphabetical order at each level, so "end" comes before "start"; the
    // weekdays are an array and keep the order of the call.
    const QByteArray scheduled = "{\n"
                                 "    \"always\": false,\n"
                                 "    \"plate\": \"CD 2\",\n"
                                 "    \"schedules\": [\n"
                                 "        {\n"
                                 "            \"period\": {\n"
                                 "                \"end\": \"2024-03-06\",\n"
                                 "                \"start\": \"2024-03-05\"\n"
                                 "            },\n"
                                 "            \"time-span\": {\n"
                                 "                \"from\": \"07:30\",\n"
                                 "                \"to\": \"18:00\"\n"
                                 "            },\n"
                                 "            \"weekdays\": [\n"
                                 "                \"Mo\",\n"
                                 "                \"Fr\"\n"
                                 "            ]\n"
                                 "        }\n"
                                 "    ]\n"
                                 "}\n";
    QTest::newRow("scheduled entry byte for byte")
        << Operation([](CameraAPI *api, QSharedPointer<CameraItem> cam) {
               api->addAccessListEntry(cam, "white", "CD 2", false, QDate(2024, 3, 5),
                                       QDate(2024, 3, 6), {"Mo", "Fr"}, QTime(7, 30), QTime(18, 0));
           })
        << ExpectedList{{"POST", "/access/white", json, scheduled}}
        << QStringList{prefix + "Added Entry to Access List white uploaded"} << QString();
    // Unescaped, the slash would start a new path segment and the question mark a query,
    // addressing something else. Only the path is escaped; the success text shows the name as the
    // caller gave it.
    QTest::newRow("list a/b?c: one segment, the name as given in the text")
        << Operation([](CameraAPI *api, QSharedPointer<CameraItem> cam) {
               api->addAccessListEntry(cam, "a/b?c", "AB 1", true, {}, {}, {}, {}, {});
           })
        << ExpectedList{{"POST", "/access/a%2Fb%3Fc", json,
                         "{\n    \"always\": true,\n    \"plate\": \"AB 1\"\n}\n"}}
        << QStringList{prefix + "Added Entry to Access List a/b?c uploaded"} << QString();
    // Works on a copy, so the row above keeps its body.
    QByteArray lastMinute = scheduled;
    lastMinute.replace("\"to\": \"18:00\"", "\"to\": \"23:59\"");
    // The seconds are cut off, not rounded: rounding 23:59:59 up would give 00:00, an end before
    // the start at 07:30.
    QTest::newRow("end time 23:59:59 sent as 23:59")
        << Operation([](CameraAPI *api, QSharedPointer<CameraItem> cam) {
               api->addAccessListEntry(cam, "white", "CD 2", false, QDate(2024, 3, 5),
                                       QDate(2024, 3, 6), {"Mo", "Fr"}, QTime(7, 30),
                                       QTime(23, 59, 59));
           })
        << ExpectedList{{"POST", "/access/white", json, lastMinute}}
        << QStringList{prefix + "Added Entry to Access List white uploaded"} << QString();

    // An index of -1 stands for no index and must not appear in the body.
    QTest::newRow("delete by pattern")
        << Operation([](CameraAPI *api, QSharedPointer<CameraItem> cam) {
               api->deleteAccessListEntry(cam, "white", -1, "AB*");
           })
        << ExpectedList{{"DELETE", "/access/white", json, "{\n    \"pattern\": \"AB*\"\n}\n"}}
        << QStringList{prefix + "Access List white: Deleted 0 entries"} << QString();
    // Zero is a real index, the first entry, and must be sent; only a negative one is left out.
    // The null pattern is left out as well.
    QTest::newRow("delete by index 0")
        << Operation([](CameraAPI *api, QSharedPointer<CameraItem> cam) {
               api->deleteAccessListEntry(cam, "white", 0, QString());
           })
        << ExpectedList{{"DELETE", "/access/white", json, "{\n    \"index\": 0\n}\n"}}
        << QStringList{prefix + "Access List white: Deleted 1 entries"} << QString();
    // The client does not catch this case itself: the request goes out with an object without
    // keys, and the refusal comes back as the error text.
    QTest::newRow("delete with neither: empty object, the camera refuses")
        << Operation([](CameraAPI *api, QSharedPointer<CameraItem> cam) {
               api->deleteAccessListEntry(cam, "white", -1, QString());
           })
        << ExpectedList{{"DELETE", "/access/white", json, "{\n}\n"}} << QStringList()
        << prefix + "HTTP Error: 400";

    // The content type is sent even though there is no body. A successful read gives no success
    // text; its result arrives by signal, as entriesArrive() checks.
    QTest::newRow("fetch without pattern: GET without body")
        << Operation([](CameraAPI *api, QSharedPointer<CameraItem> cam) {
               api->fetchAccessListEntries(cam, "white", QString());
           })
        << ExpectedList{{"GET", "/access/white", json, QByteArray()}} << QStringList() << QString();
    QTest::newRow("fetch with pattern object")
        << Operation([](CameraAPI *api, QSharedPointer<CameraItem> cam) {
               api->fetchAccessListEntries(cam, "white", "M*");
           })
        << ExpectedList{{"GET", "/access/white", json, "{\n    \"pattern\": \"M*\"\n}\n"}}
        << QStringList() << QString();

    // The whole instruction lies in the method and path, so neither a body nor a content type is
    // expected.
    QTest::newRow("default classifier")
        << Operation([](CameraAPI *api, QSharedPointer<CameraItem> cam) {
               api->defaultToClassifier(cam, "eu-night");
           })
        << ExpectedList{{"PATCH", "/classifier/file/eu-night", QString(), QByteArray()}}
        << QStringList{prefix + "Classifier 'eu-night' is now the default"} << QString();
}

void TestWriteOperations::requestsAsLogged()
{
    QFETCH(Operation, operation);
    QFETCH(ExpectedList, requests);
    QFETCH(QStringList, successes);
    QFETCH(QString, errorStart);

    ApiHarness h;
    const QSharedPointer<CameraItem> cam = startLoggedIn(h);
    QVERIFY(cam);

    runOn(h, cam, operation);
    // The log and the texts are complete only once nothing is outstanding; read earlier, a missing
    // second request could go unnoticed.
    QVERIFY(h.waitIdle());

    // Two requests to one camera may be on the wire at once, so they may arrive and be
    // answered in either order.
    QList<SimulatorProcess::Request> got = h.sim.requests();
    // Must come before the loop: QCOMPARE leaves the function on a mismatch, so the loop can index
    // both lists with one counter.
    QCOMPARE(got.size(), requests.size());
    std::sort(got.begin(), got.end(), [](const auto &a, const auto &b) { return a.path < b.path; });
    std::sort(requests.begin(), requests.end(),
              [](const auto &a, const auto &b) { return a.path < b.path; });
    for (qsizetype i = 0; i < requests.size(); ++i) {
        QCOMPARE(got.at(i).method, requests.at(i).method);
        QCOMPARE(got.at(i).path, requests.at(i).path);
        QCOMPARE(got.at(i).contentType, requests.at(i).contentType);
        QCOMPARE(got.at(i).body, requests.at(i).body);
    }
    // Answers to parallel requests come in either order too, so the texts are compared as sorted
    // lists.
    QStringList shown = texts(h.successes);
    shown.sort();
    successes.sort();
    QCOMPARE(shown, successes);
    if (errorStart.isEmpty()) {
        QCOMPARE(texts(h.errors), QStringList());
    } else {
        QCOMPARE(h.errors.size(), 1);
        // Only the start is compared, so whatever follows the status in the text is left open.
        QVERIFY2(texts(h.errors).first().startsWith(errorStart),
                 qPrintable(texts(h.errors).first()));
    }
}

// Names holding characters with a meaning in a URL, each with the single path it must turn into.
// The rows cover the different calls that put a name into a path.
void TestWriteOperations::namesStayOneSegment_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");

    QTest::newRow("entry of list a/b?c")
        << Operation([](CameraAPI *api, QSharedPointer<CameraItem> cam) {
               api->addAccessListEntry(cam, "a/b?c", "AB 1", true, {}, {}, {}, {}, {});
           })
        << "POST"
        << "/access/a%2Fb%3Fc";
    // An unescaped # would begin a fragment, which is never sent, and an unescaped %41 would be
    // decoded to the letter A. With # as %23 and % as %25, "x#%41" becomes "x%23%2541" and decodes
    // back to the same name.
    QTest::newRow("fetch of list with # and %")
        << Operation([](CameraAPI *api, QSharedPointer<CameraItem> cam) {
               api->fetchAccessListEntries(cam, "x#%41", QString());
           })
        << "GET"
        << "/access/x%23%2541";
    // Unescaped, this would be /access/x/file, the path under which the whole file of list x is
    // transferred.
    QTest::newRow("delete in list x/file")
        << Operation([](CameraAPI *api, QSharedPointer<CameraItem> cam) {
               api->deleteAccessListEntry(cam, "x/file", 0, QString());
           })
        << "DELETE"
        << "/access/x%2Ffile";
    QTest::newRow("download of list a/b?c")
        << Operation([](CameraAPI *api, QSharedPointer<CameraItem> cam) {
               api->downloadAccessList(cam, "a/b?c", QString());
           })
        << "GET"
        << "/access/a%2Fb%3Fc/file";
    // The dots can stay as they are: with its slashes escaped the name is one longer segment and
    // no longer a step up in the path.
    QTest::newRow("default classifier ../camera/reboot")
        << Operation([](CameraAPI *api, QSharedPointer<CameraItem> cam) {
               api->defaultToClassifier(cam, "../camera/reboot");
           })
        << "PATCH"
        << "/classifier/file/..%2Fcamera%2Freboot";
}

void TestWriteOperations::namesStayOneSegment()
{
    QFETCH(Operation, operation);
    QFETCH(QString, method);
    QFETCH(QString, path);

    ApiHarness h;
    const QSharedPointer<CameraItem> cam = startLoggedIn(h);
    QVERIFY(cam);

    runOn(h, cam, operation);
    QVERIFY(h.waitIdle());
    const QList<SimulatorProcess::Request> got = h.sim.requests();
    // Only what was sent is compared, not the camera's answer, so a row may name a list or
    // classifier the camera does not have.
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().method, method);
    QCOMPARE(got.first().path, path);
    // Nothing reached a command; the camera still answers.
    QCOMPARE(h.sim.requests(0, "/camera/reboot").size(), 0);
    QCOMPARE(h.countRequests(SimulatorProcess::address(0), "POST", "/camera/reboot"), 0);
    // The space before the slash ties the match to a path that begins with /camera/, not to one
    // that merely contains it further on.
    QVERIFY(!h.sim.waitForLogLine(" /camera/", 100));
}

void TestWriteOperations::entriesArrive_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("plates");

    // A null pattern asks for the full list. The plates are compared in order, so this row also
    // fixes the order in which the entries arrive.
    QTest::newRow("every entry") << QString()
                                 << QStringList{"B-SC 1000", "M-AX 42", "HH-QL 7701", "K-DE 300"};
    QTest::newRow("matching the pattern") << "M*" << QStringList{"M-AX 42"};
}

void TestWriteOperations::entriesArrive()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, plates);

    ApiHarness h;
    // Both spies must be connected before the fetch is queued; a signal sent earlier would not be
    // recorded.
    QueuedSpy lists(h.api, &CameraAPI::accessList, &h.context);
    QueuedSpy bodies(h.api, &CameraAPI::accessListBody, &h.context);
    // There is no h.login() here, so the read starts from a camera that is not yet logged in.
    const QSharedPointer<CameraItem> cam = h.startWithCamera();
    QVERIFY(cam);
    CameraAPI *api = h.api;
    h.inWorker([api, cam, pattern] { api->fetchAccessListEntries(cam, "white", pattern); });
    QTRY_COMPARE(lists.size(), 1);
    const AccessListRead read = accessListRead(lists.at(0));
    QCOMPARE(read.cam, cam);
    QCOMPARE(read.list, QStringLiteral("white"));
    QStringList got;
    for (const QJsonValue &entry : read.entries.array())
        got << entry.toObject().value("plate").toString();
    QCOMPARE(got, plates);
    // A read reports by its signals alone; a success text is kept for changes.
    QVERIFY(h.successes.isEmpty());
    // The same answer as bytes, for the editor that parses them itself.
    QTRY_COMPARE(bodies.size(), 1);
    const QList<QVariant> &sent = bodies.at(0); // cam, list, body
    // The bytes are parsed before the comparison, so both signals must carry the same entries
    // while the layout of the text does not matter.
    const AccessListRead asBytes{sent.at(0).value<QSharedPointer<CameraItem>>(),
                                 sent.at(1).toString(),
                                 QJsonDocument::fromJson(sent.at(2).toByteArray())};
    QCOMPARE(asBytes.cam, cam);
    QCOMPARE(asBytes.list, read.list);
    QCOMPARE(asBytes.entries, read.entries);
}

// Escaping cannot help with "." and "..": dots are plain characters in a URL, and a segment made
// of them alone is resolved away as a step in the path. Such names are therefore refused before
// anything is sent, unlike a longer name that only contains dots.
void TestWriteOperations::refusedNamesSendNothing()
{
    ApiHarness h;
    const QSharedPointer<CameraItem> cam = startLoggedIn(h);
    QVERIFY(cam);
    CameraAPI *api = h.api;
    h.inWorker([api, cam] {
        api->addAccessListEntry(cam, "..", "AB 1", true, {}, {}, {}, {}, {});
        api->defaultToClassifier(cam, ".");
    });
    QVERIFY(h.waitIdle());
    // The errors are compared in the order of the two calls.
    QCOMPARE(texts(h.errors), (QStringList{prefix + "The name '..' cannot be sent to a camera.",
                                           prefix + "The name '.' cannot be sent to a camera."}));
    QCOMPARE(h.sim.requests().size(), 0);
}

// How the success text is chosen from the answer to a delete: the msg of a JSON object if there is
// one, otherwise "Deleted entry". A msg that is present but is a number does not bring back the
// fallback; the text then ends after the colon and the space.
void TestWriteOperations::deleteAnswerText_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");

    QTest::newRow("msg of a JSON object")
        << QByteArray(R"({"msg":"Deleted 2 entries"})") << "Access List a/b: Deleted 2 entries";
    QTest::newRow("not JSON") << QByteArray("<html>ok</html>") << "Access List a/b: Deleted entry";
    QTest::newRow("no msg") << QByteArray(R"({"count":2})") << "Access List a/b: Deleted entry";
    QTest::newRow("msg not a text") << QByteArray(R"({"msg":2})") << "Access List a/b: ";
}

void TestWriteOperations::deleteAnswerText()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, text);

    ApiHarness h;
    RawHttpServer raw;
    QVERIFY(raw.listenOn(SimulatorProcess::address(0)));
    // The content type is text/html in each row, also for the JSON bodies, so the client has to
    // judge the answer by its content. The path is registered in escaped form, as it arrives.
    raw.answer("/access/a%2Fb", {200, "text/html", body, -1});
    const QSharedPointer<CameraItem> cam = h.addCamera(0);
    h.setCredentials("admin", "admin");
    CameraAPI *api = h.api;
    h.inWorker([api, cam] { api->deleteAccessListEntry(cam, "a/b", 0, QString()); });
    QTRY_COMPARE(h.successes.size(), 1);
    QCOMPARE(texts(h.successes), QStringList{"Camera SIM0 at 127.0.0.2: " + text});
    QVERIFY(h.errors.isEmpty());
}

// A round trip: the entry is written to a list whose name ends like the path of a file transfer
// and is then read back. It succeeds only if both requests escape the name alike and the camera
// takes it for a list.
void TestWriteOperations::listNamedLikeAFileIsAList()
{
    ApiHarness h;
    QueuedSpy lists(h.api, &CameraAPI::accessList, &h.context);
    const QSharedPointer<CameraItem> cam = startLoggedIn(h);
    QVERIFY(cam);
    CameraAPI *api = h.api;
    // One after the other: two requests to a camera may be on the wire at once.
    h.inWorker(
        [api, cam] { api->addAccessListEntry(cam, "x/file", "AB 1", true, {}, {}, {}, {}, {}); });
    // The read must not overtake the write, or it could find the list without the entry.
    QVERIFY(h.waitIdle());
    h.inWorker([api, cam] { api->fetchAccessListEntries(cam, "x/file", QString()); });
    QVERIFY(h.waitIdle());
    QCOMPARE(texts(h.errors), QStringList());
    QCOMPARE(lists.size(), 1);
    QCOMPARE(accessListRead(lists.at(0)).list, QStringLiteral("x/file"));
    // Exactly one entry: the list holds what was just added and nothing from another list.
    QCOMPARE(accessListRead(lists.at(0)).entries.array().size(), 1);
    QCOMPARE(texts(h.successes),
             QStringList{prefix + "Added Entry to Access List x/file uploaded"});
}

namespace {
// An upload of file for one camera: a classifier upload or an access-list upload.
Operation classifierUpload(const QString &name, const QString &file, bool overwrite)
{
    // Copies the name, the path and the flag into the returned function, so it can run after the
    // arguments are gone. The file is passed on by path, so it has to exist until the upload is
    // over.
    return [=](CameraAPI *api, QSharedPointer<CameraItem> cam) {
        api->uploadClassifier(cam, name, file, overwrite);
    };
}

Operation listUpload(const QString &name, const QString &file)
{
    return [=](CameraAPI *api, QSharedPointer<CameraItem> cam) {
        api->uploadAccessList(cam, name, file);
    };
}

// Compared whole with what partsOf() returns. The filename is a fixed word, not the name of the
// local file, which the tests call upload.bin.
const QByteArray classifierPart = "form-data; name=\"classifier\"; filename=\"classifier\"";
const QByteArray listPart = "form-data; name=\"list\"; filename=\"list\"";
const QByteArray listFile = "AB 1\nCD 2;2026-01-01;2026-06-30;Mo,Fr;07:30;18:00\n";
// The length is given because the first byte is zero, which would otherwise end the string. A hex
// escape takes in every hex digit that follows, so the second one includes the c: 1 + 1 + 9 + 1 +
// 5 = 17 bytes. The line break and dashes near the end resemble a delimiter and must come through
// as content.
const QByteArray classifierFile("\x00\x01classifier\xff\r\n--x", 17);

// A temporary file holding bytes; the directory goes with the test.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write counts as a failure too; callers recognise either by the empty path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    // The file is closed on leaving the function, which flushes the bytes before anyone opens the
    // path.
    return path;
}
} // namespace

// The rows hold a kind and a name, not an Operation, because the path of the file is known only
// once the test has made its temporary directory.
void TestWriteOperations::uploads_data()
{
    QTest::addColumn<QString>("kind"); // "classifier" or "list"
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Parts>("parts");
    QTest::addColumn<QString>("text");

    QTest::newRow("classifier, one part")
        << "classifier"
        << "trucks" << false << "POST"
        << "/classifier/file/trucks" << Parts{{classifierPart, classifierFile}}
        << prefix + "Classifier uploaded";
    // The flag travels as a part of its own ahead of the file, and the order of the parts is
    // compared. Without overwrite the part is missing altogether, as in the row above, not sent as
    // "false".
    QTest::newRow("classifier with overwrite first")
        << "classifier"
        << "eu-night" << true << "POST"
        << "/classifier/file/eu-night"
        << Parts{{"form-data; name=\"overwrite\"", "true"}, {classifierPart, classifierFile}}
        << prefix + "Classifier uploaded";
    QTest::newRow("classifier ../camera/reboot stays a name")
        << "classifier"
        << "../camera/reboot" << false << "POST"
        << "/classifier/file/..%2Fcamera%2Freboot" << Parts{{classifierPart, classifierFile}}
        << prefix + "Classifier uploaded";
    // Lists are replaced with PUT under /file. The overwrite column has no effect for them.
    QTest::newRow("access list") << "list"
                                 << "white" << false << "PUT"
                                 << "/access/white/file" << Parts{{listPart, listFile}}
                                 << prefix + "Access List uploaded";
    QTest::newRow("access list a/b?c") << "list"
                                       << "a/b?c" << false << "PUT"
                                       << "/access/a%2Fb%3Fc/file" << Parts{{listPart, listFile}}
                                       << prefix + "Access List uploaded";
}

void TestWriteOperations::uploads()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(bool, overwrite);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(Parts, parts);
    QFETCH(QString, text);

    // Declared before the harness and so destroyed after it: the file outlives the client that
    // reads it.
    QTemporaryDir dir;
    const bool classifier = kind == QLatin1String("classifier");
    const QString file = writeFile(dir, "upload.bin", classifier ? classifierFile : listFile);
    QVERIFY(!file.isEmpty());
    ApiHarness h;
    const QSharedPointer<CameraItem> cam = startLoggedIn(h);
    QVERIFY(cam);
    const Operation upload =
        classifier ? classifierUpload(name, file, overwrite) : listUpload(name, file);
    runOn(h, cam, upload);
    QVERIFY(h.waitIdle());

    const QList<SimulatorProcess::Request> got = h.sim.requests();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().method, method);
    QCOMPARE(got.first().path, path);
    // The boundary itself is not known in advance, so only the start is compared; partsOf() then
    // shows whether header and body agree on it.
    QVERIFY(got.first().contentType.startsWith(QLatin1String("multipart/form-data; boundary=")));
    QCOMPARE(partsOf(got.first()), parts);
    // The simulator accepted the upload as well-formed, which the comparison of the parts alone
    // would not show.
    QCOMPARE(got.first().status, 200);
    QCOMPARE(texts(h.successes), QStringList{text});
    QCOMPARE(texts(h.errors), QStringList());
    QCOMPARE(h.sim.requests(0, "/camera/reboot").size(), 0);
}

void TestWriteOperations::unreadableFileSendsNothing()
{
    QTemporaryDir dir;
    // A name in a fresh directory where nothing is created, so opening it is certain to fail.
    const QString missing = dir.filePath("missing.bin");
    ApiHarness h;
    // Not logged in: not even a login may go out for an upload that cannot be made.
    const QSharedPointer<CameraItem> cam = h.startWithCamera({"--cameras", "1", "--log-requests"});
    QVERIFY(cam);
    CameraAPI *api = h.api;
    h.inWorker([api, cam, missing] {
        api->uploadClassifier(cam, "trucks", missing, true);
        api->uploadAccessList(cam, "white", missing);
        api->uploadAccessList(cam, "white", QString());
    });
    QVERIFY(h.waitIdle());
    // arg() returns a new string, so the template serves for both uploads. An empty path has a
    // text of its own, since there is no file to name.
    const QString text = prefix + "Could not read %1: The file could not be opened.";
    QCOMPARE(texts(h.errors), (QStringList{text.arg(missing), text.arg(missing),
                                           prefix + "No file was given for the upload."}));
    QCOMPARE(h.sim.requests().size(), 0);
    // The simulator's other output is checked as well as its request log: nothing at all may have
    // reached it.
    QCOMPARE(h.sim.logLines().size(), 0);
}

void TestWriteOperations::uploadsSurviveLostLogins_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("sessionDropped"); // false: the login expired on our side

    QTest::newRow("classifier after an expired login") << "classifier" << false;
    QTest::newRow("access list after an expired login") << "list" << false;
    QTest::newRow("classifier after a 401") << "classifier" << true;
    QTest::newRow("access list after a 401") << "list" << true;
}

// An upload must get through even if the login is gone when it starts. After an expired login the
// client logs in first, so the log reads login 200, upload 200. After a dropped session it learns
// of the loss from the answer: upload 401, login 200, upload 200.
void TestWriteOperations::uploadsSurviveLostLogins()
{
    QFETCH(QString, kind);
    QFETCH(bool, sessionDropped);

    QTemporaryDir dir;
    const bool classifier = kind == QLatin1String("classifier");
    const QString file = writeFile(dir, "upload.bin", classifier ? classifierFile : listFile);
    QVERIFY(!file.isEmpty());
    const Operation upload =
        classifier ? classifierUpload("trucks", file, false) : listUpload("white", file);
    const QString path = classifier ? "/classifier/file/trucks" : "/access/white/file";

    ApiHarness h;
    const QSharedPointer<CameraItem> cam = startLoggedIn(h);
    QVERIFY(cam);
    CameraAPI *api = h.api;
    if (sessionDropped) {
        // The camera forgets the session after one more request; the client still trusts it.
        QCOMPARE(h.sim.command("fault 0 drop-session=1"), QStringLiteral("ok"));
        // This read uses up the one request the session has left, so the upload is the first to be
        // refused.
        h.inWorker([api, cam] { api->fetchAccessListEntries(cam, "white", QString()); });
        QVERIFY(h.waitIdle());
        // The read has to be in the log before the log is cleared, or it would turn up in the
        // sequence below.
        QVERIFY(h.sim.waitForRequests(1));
        h.sim.clearRequests();
    } else {
        // Thirty-one idle minutes later.
        h.setLastLogin(cam, std::chrono::system_clock::now() - std::chrono::minutes(31));
    }
    runOn(h, cam, upload);
    QTRY_COMPARE(h.successes.size(), 1);
    QVERIFY(h.waitIdle());
    // The 401 is dealt with inside the client and must not surface as an error text.
    QCOMPARE(texts(h.errors), QStringList());

    QStringList sequence;
    // The status is filled in by a second arg(), which looks for the lowest marker left. The paths
    // here contain no percent sign; an escaped one such as a%2Fb would offer it a %2 to fill.
    for (const SimulatorProcess::Request &r : h.sim.requests())
        sequence << QStringLiteral("%1 %2 %3").arg(r.method, r.path).arg(r.status);
    const QString method = classifier ? "POST" : "PUT";
    QStringList expected;
    if (sessionDropped)
        expected << QStringLiteral("%1 %2 401").arg(method, path);
    expected << "POST /login 200" << QStringLiteral("%1 %2 200").arg(method, path);
    // Order counts here, unlike in requestsAsLogged(): the login must lie between the refused
    // upload and its repeat.
    QCOMPARE(sequence, expected);
    // The body sent after the login is whole, the file read afresh.
    const QList<SimulatorProcess::Request> sent = h.sim.requests(0, path);
    const Parts expectedParts =
        classifier ? Parts{{classifierPart, classifierFile}} : Parts{{listPart, listFile}};
    // After a dropped session the path was requested twice; the last request is the repeat, which
    // must not continue from where the first reading of the file ended.
    QCOMPARE(partsOf(sent.last()), expectedParts);
}

// The moc file is included below because a class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_MAIN(TestWriteOperations)
#include "tst_writeoperations.moc"
