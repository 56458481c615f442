/*
 * Sorts a request by kind and path to the handler for its reply, and converts names to and from
 * path segments. kindOf reduces an operation and verb to a Kind, and routeOf takes the first row
 * of routeRows that has that kind and fits the path, so row order decides between overlapping
 * rows. pathOf encodes a name into a path and segmentFromEnd gets it back.
 */
#include "api/Routes.h"

#include <QUrl>

#include <iterator>

namespace Routes {

const QString loginPath = QStringLiteral("/login");
const QString resultsPath = QStringLiteral("/export/results");
const QString snapshotPath = QStringLiteral("/live/snapshot");
const QString reinitPath = QStringLiteral("/camera/reinit");
const QString resetPath = QStringLiteral("/camera/reset");
const QString rebootPath = QStringLiteral("/camera/reboot");
const QString accessListPath = QStringLiteral("/access/%0");
const QString accessListFilePath = QStringLiteral("/access/%0/file");
const QString classifierFilePath = QStringLiteral("/classifier/file/%0");
const QString systemPropertyPath = QStringLiteral("/system/%0");
const QString anprPropertyPath = QStringLiteral("/anpr/%0");

namespace {

// How a path is compared with the text of a routing row (case-sensitive).
enum class Match { Equals, StartsWith, ListFile, ListEntries, Any };

struct RouteRow
{
    Kind kind;
    Match match;
    const QString &text;
    Route route;
};

const QString accessPrefix = QStringLiteral("/access/");
// No closing slash, unlike the other prefixes, so the bare "/classifier/file" matches as well as
// "/classifier/file/x".
const QString classifierPrefix = QStringLiteral("/classifier/file");
const QString systemPrefix = QStringLiteral("/system/");
const QString anprPrefix = QStringLiteral("/anpr/");
// Gives the catch-all row a string to bind its reference to; Match::Any returns without reading
// it.
const QString anyPath;

// Which handler a successful reply goes to: the first row that matches decides.
const RouteRow routeRows[] = {
    {Kind::Get, Match::Equals, resultsPath, Route::ResultsArchive},
    {Kind::Get, Match::Equals, snapshotPath, Route::Snapshot},
    {Kind::Get, Match::ListFile, accessPrefix, Route::AccessListFile},
    {Kind::Get, Match::StartsWith, accessPrefix, Route::AccessListEntries},
    {Kind::Get, Match::Any, anyPath, Route::Category},
    {Kind::Post, Match::Equals, loginPath, Route::Login},
    {Kind::Post, Match::Equals, reinitPath, Route::CameraCommand},
    {Kind::Post, Match::Equals, resetPath, Route::CameraCommand},
    {Kind::Post, Match::Equals, rebootPath, Route::CameraCommand},
    {Kind::Post, Match::StartsWith, classifierPrefix, Route::ClassifierUploaded},
    {Kind::Post, Match::ListEntries, accessPrefix, Route::EntryAdded},
    {Kind::Put, Match::ListFile, accessPrefix, Route::AccessListUploaded},
    {Kind::Patch, Match::StartsWith, systemPrefix, Route::SystemProperty},
    {Kind::Patch, Match::StartsWith, anprPrefix, Route::AnprProperty},
    {Kind::Patch, Match::StartsWith, classifierPrefix, Route::DefaultClassifier},
    {Kind::Delete, Match::ListEntries, accessPrefix, Route::EntryDeleted},
};

// GET "/access/a/file" fits both the ListFile and the StartsWith row; it becomes AccessListFile
// only because that row stands first.
bool matches(const RouteRow &row, const QString &path)
{
    switch (row.match) {
    case Match::Equals:
        return path == row.text;
    case Match::StartsWith:
        return path.startsWith(row.text);
    case Match::ListFile:
        return path.startsWith(row.text) && path.endsWith(QLatin1String("/file"));
    case Match::ListEntries:
        return path.startsWith(row.text) && !path.contains(QLatin1String("/file"));
    case Match::Any:
        return true;
    }
    return false;
}

} // namespace

Kind kindOf(QNetworkAccessManager::Operation operation, const QByteArray &verb)
{
    if (operation == QNetworkAccessManager::GetOperation || verb == "GET")
        return Kind::Get;
    if (operation == QNetworkAccessManager::PostOperation || verb == "POST")
        return Kind::Post;
    if (operation == QNetworkAccessManager::PutOperation || verb == "PUT")
        return Kind::Put;
    // Qt has no operation for PATCH, so it arrives as a custom one and the verb tells it apart.
    // Verbs compare case-sensitively: a custom "patch" ends as Other.
    if (operation == QNetworkAccessManager::CustomOperation && verb == "PATCH")
        return Kind::Patch;
    if (operation == QNetworkAccessManager::DeleteOperation || verb == "DELETE")
        return Kind::Delete;
    return Kind::Other;
}

Route routeOf(Kind kind, const QString &path)
{
    for (const RouteRow &row : routeRows) {
        if (row.kind == kind && matches(row, path))
            return row.route;
    }
    // A GET never gets here, since its last row takes any path; a PUT to "/system/x" does.
    return Route::None;
}

bool isDownload(Route route)
{
    // Request::transfer() relies on this: a route listed here leaves the queue's overall deadline.
    // Snapshot is not listed, so it keeps the deadline.
    return route == Route::ResultsArchive || route == Route::AccessListFile;
}

QString pathSegment(const QString &name)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

bool isSendableName(const QString &name)
{
    // Dots are not percent-encoded, so pathSegment would pass both names through unchanged.
    return name != QLatin1String(".") && name != QLatin1String("..");
}

QString pathOf(const QString &pathTemplate, const QString &name)
{
    return pathTemplate.arg(pathSegment(name));
}

QString segmentFromEnd(const QUrl &url, int n)
{
    // Splits before decoding: for "/access/a%2Fb/file" and n = 2 the segment is "a%2Fb", which
    // decodes to "a/b". Decoding first would yield "b".
    return QUrl::fromPercentEncoding(url.path(QUrl::FullyEncoded).section('/', -n, -n).toUtf8());
}

} // namespace Routes
