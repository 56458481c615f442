#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>

class QUrl;

// Every request path of the Web-API client and the table that routes a finished reply
// to its handler: a path is written here once, and both the sending side and the
// routing side read it from here.
namespace Routes {

// Request kind of a finished reply, from its operation and custom verb.
enum class Kind { Other, Get, Post, Put, Patch, Delete };
// The handler a successful reply is routed to.
enum class Route {
    None,
    ResultsArchive,
    Snapshot,
    AccessListFile,
    AccessListEntries,
    Category,
    Login,
    CameraCommand,
    ClassifierUploaded,
    EntryAdded,
    AccessListUploaded,
    SystemProperty,
    AnprProperty,
    DefaultClassifier,
    EntryDeleted
};

Kind kindOf(QNetworkAccessManager::Operation operation, const QByteArray &verb);
// The first row of the table that matches kind and path (case-sensitive) decides.
Route routeOf(Kind kind, const QString &path);
// Downloads stream to a file and have no overall deadline.
bool isDownload(Route route);

extern const QString loginPath;          // "/login"
extern const QString resultsPath;        // "/export/results"
extern const QString snapshotPath;       // "/live/snapshot"
extern const QString reinitPath;         // "/camera/reinit"
extern const QString resetPath;          // "/camera/reset"
extern const QString rebootPath;         // "/camera/reboot"
extern const QString accessListPath;     // "/access/%0"
extern const QString accessListFilePath; // "/access/%0/file"
extern const QString classifierFilePath; // "/classifier/file/%0"
extern const QString systemPropertyPath; // "/system/%0"
extern const QString anprPropertyPath;   // "/anpr/%0"

// A name from a camera or the user as exactly one path segment: every character but
// letters, digits and "-._~" percent-encoded, so "/", "?", "#" and "%" cannot leave it.
QString pathSegment(const QString &name);
// "." and ".." would name the parent or the same path, whatever the encoding.
bool isSendableName(const QString &name);
// pathTemplate with %0 filled by name as one path segment.
QString pathOf(const QString &pathTemplate, const QString &name);
// Segment n counted from the end of the URL's path (1 is the last), decoded on its own:
// the name a request was made for, "/" or "?" in it included.
QString segmentFromEnd(const QUrl &url, int n);

} // namespace Routes
