#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

class CameraItem;
class QUrl;

namespace Routes {
enum class Route;
}

// The texts the Web-API client shows the user and the names it gives downloaded files.
// Everything a camera sent is used here as plain text, cut short where it could be long.
namespace ClientTexts {

// "Camera <serial> at <address>: rest", the form of every text about one camera.
QString cameraText(const CameraItem &cam, const QString &rest);
QString fileErrorText(QFileDevice::FileError code);
// Text from a camera or a user made safe as part of one file name.
QString safeFileName(const QString &text);
// "Camera_<serial>_" and the end of a downloaded file's name ("" for the results
// archive's ".zip", "_<list>" for an access list).
QString downloadPrefix(const QString &serial);
QString downloadSuffix(Routes::Route route, const QString &listName);

// The reason of a failed answer with an HTTP status: the redirect it asked for (never
// followed), else the network layer's own text.
QString redirectText(const QUrl &target);
// The reason of an HTTP error status: the phrase of the camera's status line made
// plain and short, else the usual phrase of the status ("Internal Server Error").
QString statusReasonText(int status, const QByteArray &phrase);
// "HTTP Error: <status> - <reason>", with the camera's "msg" on its own line when the
// body is a JSON object that has one.
QString httpErrorText(int status, const QString &reason, const QByteArray &body);
QString timeOutText(bool overallDeadline, int milliseconds);
QString answerTooLargeText(qint64 maxBytes);
QString unreadableFileText(const QString &fileName);
QString uploadNotResendableText();
// A request that cannot go out before Web-API credentials are set.
QString noCredentialsText();
QString nameRefusedText(const QString &name);

// The success text of a route; %1 in it is the name from the path's last segment.
// Empty for routes with a text of their own or none.
QString successText(Routes::Route route, const QString &name);
// The text of a camera command by its path; empty for another path.
QString commandText(const QString &path);
// The camera's "msg" of a deletion answer, or "Deleted entry".
QString deletionText(const QString &list, const QByteArray &body);
QString resultsNotWrittenText(QFileDevice::FileError code);
QString accessListNotWrittenText(QFileDevice::FileError code);
QString accessListDownloadedText();
// An export of results that is not sent: no Web-API credentials for the camera.
QString resultsNotSentText();

} // namespace ClientTexts
