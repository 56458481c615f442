#include "api/ClientTexts.h"

#include "api/Routes.h"
#include "model/CameraItem.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace ClientTexts {

namespace {

// The "msg" text of a JSON object body; false when there is none.
bool messageOf(const QByteArray &body, QString *message)
{
    // Invalid JSON gives a null document, which is no object. On false the caller's text is left
    // untouched, which deletionText relies on for its default. A "msg" that is not a string still
    // counts as found and gives an empty text.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject() || !doc.object().contains(QLatin1String("msg")))
        return false;
    *message = doc.object().value(QLatin1String("msg")).toString();
    return true;
}

// The standard reason phrases of the statuses a camera is likely to send.
struct StatusReason
{
    int status;
    const char *reason;
};
constexpr StatusReason statusReasons[] = {
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {413, "Payload Too Large"},
    {415, "Unsupported Media Type"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
};

// The phrase is the camera's: one line of printable text, cut short.
QString shownPhrase(const QByteArray &phrase)
{
    constexpr int maxPhraseLength = 80;
    QString shown;
    for (const QChar c : QString::fromUtf8(phrase.left(4 * maxPhraseLength))) {
        if (shown.size() >= maxPhraseLength)
            break;
        shown += c.isPrint() ? c : QChar(' ');
    }
    return shown.simplified();
}

} // namespace

QString cameraText(const CameraItem &cam, const QString &rest)
{
    // All three values go in with one call, so a "%2" inside a serial is kept as text; chained
    // calls would replace it with a later value.
    return QStringLiteral("Camera %0 at %1: %2").arg(cam.serial(), cam.addressText(), rest);
}

QString fileErrorText(QFileDevice::FileError code)
{
    // There is no default case, so that a compiler can warn when an enumerator is not handled; the
    // return after the switch serves values outside the enumeration.
    switch (code) {
    case QFileDevice::NoError:
        return QStringLiteral("No error occurred.");
    case QFileDevice::ReadError:
        return QStringLiteral("An error occurred when reading from the file.");
    case QFileDevice::WriteError:
        return QStringLiteral("An error occurred when writing to the file.");
    case QFileDevice::FatalError:
        return QStringLiteral("A fatal error occurred.");
    case QFileDevice::ResourceError:
        return QStringLiteral("Out of resources (e.g., too many open files, out of memory, etc.)");
    case QFileDevice::OpenError:
        return QStringLiteral("The file could not be opened.");
    case QFileDevice::AbortError:
        return QStringLiteral("The operation was aborted.");
    case QFileDevice::TimeOutError:
        return QStringLiteral("A timeout occurred.");
    case QFileDevice::UnspecifiedError:
        return QStringLiteral("An unspecified error occurred.");
    case QFileDevice::RemoveError:
        return QStringLiteral("The file could not be removed.");
    case QFileDevice::RenameError:
        return QStringLiteral("The file could not be renamed.");
    case QFileDevice::PositionError:
        return QStringLiteral("The position in the file could not be changed.");
    case QFileDevice::ResizeError:
        return QStringLiteral("The file could not be resized.");
    case QFileDevice::PermissionsError:
        return QStringLiteral("The file could not be accessed.");
    case QFileDevice::CopyError:
        return QStringLiteral("The file could not be copied.");
    }
    return QStringLiteral("Unknown error");
}

QString safeFileName(const QString &text)
{
    static const QString refused = QStringLiteral("/\\<>:\"|?*");
    // Bidirectional controls would let a serial show a file name reversed, e.g. an
    // archive whose name appears to end in another extension.
    const auto bidiControl = [](char16_t c) {
        // The embeddings and overrides, the isolates, and the three single direction marks.
        return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e ||
               c == 0x200f || c == 0x061c;
    };
    // Each refused character is replaced by one "_", so "a/b:c" becomes "a_b_c". Pairs of dots are
    // handled afterwards: "../x" is first ".._x" and then "__x". A single dot stays, so a list
    // name keeps its extension.
    QString name;
    name.reserve(text.size());
    for (const QChar c : text)
        name += (c.unicode() < 0x20 || c.unicode() == 0x7f || refused.contains(c) ||
                 bidiControl(c.unicode()))
                    ? QChar('_')
                    : c;
    name.replace(QLatin1String(".."), QLatin1String("_"));
    return name;
}

QString downloadPrefix(const QString &serial)
{
    // The serial "N/A" gives "Camera_N_A_".
    return QStringLiteral("Camera_%0_").arg(safeFileName(serial));
}

QString downloadSuffix(Routes::Route route, const QString &listName)
{
    // The archive's suffix needs no list name; every other route gets the name, cleaned like the
    // serial.
    if (route == Routes::Route::ResultsArchive)
        return QStringLiteral(".zip");
    return QLatin1Char('_') + safeFileName(listName);
}

QString redirectText(const QUrl &target)
{
    // The camera chose the target: it is cut short.
    constexpr int maxTargetLength = 200;
    // toDisplayString leaves out a password contained in the URL.
    QString shown = target.toDisplayString();
    if (shown.isEmpty())
        return QStringLiteral("Redirection not followed");
    if (shown.size() > maxTargetLength)
        shown = shown.left(maxTargetLength) + QStringLiteral("…");
    return QStringLiteral("Redirection to %1 not followed").arg(shown);
}

QString statusReasonText(int status, const QByteArray &phrase)
{
    const QString shown = shownPhrase(phrase);
    if (!shown.isEmpty())
        return shown;
    for (const StatusReason &known : statusReasons) {
        if (known.status == status)
            return QString::fromLatin1(known.reason);
    }
    return status >= 500 ? QStringLiteral("Server Error") : QStringLiteral("Client Error");
}

QString httpErrorText(int status, const QString &reason, const QByteArray &body)
{
    // Status and reason are filled in together, so a "%1" in the camera's phrase is not taken for
    // a placeholder. The message is appended afterwards for the same reason.
    QString text = QStringLiteral("HTTP Error: %1 - %2").arg(QString::number(status), reason);
    QString message;
    if (messageOf(body, &message))
        text += QLatin1Char('\n') + message;
    return text;
}

QString timeOutText(bool overallDeadline, int milliseconds)
{
    const QString text = overallDeadline
                             ? QStringLiteral("Time-out: no complete answer within %1 s")
                             : QStringLiteral("Time-out: no data for %1 s");
    // Divided as floating point, so 1500 ms reads "1.5 s" and 30000 ms reads "30 s".
    return text.arg(milliseconds / 1000.0);
}

QString answerTooLargeText(qint64 maxBytes)
{
    // Integer division: a limit that is not a whole number of MiB is shown rounded down.
    return QStringLiteral("The answer is larger than %1 MiB and was not read.")
        .arg(maxBytes / (1024 * 1024));
}

QString unreadableFileText(const QString &fileName)
{
    if (fileName.isEmpty())
        return QStringLiteral("No file was given for the upload.");
    // The reason is the fixed text for a failed open, since only the file name is passed in.
    return QStringLiteral("Could not read %1: %2")
        .arg(fileName, fileErrorText(QFileDevice::OpenError));
}

QString uploadNotResendableText()
{
    return QStringLiteral("The upload cannot be sent again.");
}

QString noCredentialsText()
{
    return QStringLiteral("No Web-API credentials are set.");
}

QString nameRefusedText(const QString &name)
{
    return QStringLiteral("The name '%1' cannot be sent to a camera.").arg(name);
}

QString successText(Routes::Route route, const QString &name)
{
    using Routes::Route;
    // The name is used only by the routes whose text has a placeholder; the two upload texts
    // ignore it.
    switch (route) {
    case Route::ClassifierUploaded:
        return QStringLiteral("Classifier uploaded");
    case Route::EntryAdded:
        return QStringLiteral("Added Entry to Access List %1 uploaded").arg(name);
    case Route::AccessListUploaded:
        return QStringLiteral("Access List uploaded");
    case Route::SystemProperty:
        return QStringLiteral("Changed sytem property '%1'").arg(name);
    case Route::AnprProperty:
        return QStringLiteral("Changed ANPR property '%1'").arg(name);
    case Route::DefaultClassifier:
        return QStringLiteral("Classifier '%1' is now the default").arg(name);
    default:
        return QString();
    }
}

QString commandText(const QString &path)
{
    // Compared as a whole: a path with anything added to it, such as a query, gets the empty text.
    if (path == Routes::reinitPath)
        return QStringLiteral("Reinitialisation completed.");
    if (path == Routes::resetPath)
        return QStringLiteral("Reset started");
    if (path == Routes::rebootPath)
        return QStringLiteral("Reboot started");
    return QString();
}

QString deletionText(const QString &list, const QByteArray &body)
{
    // The default is set first and replaced only when the body has a "msg": {"msg":"Done"} for the
    // list "staff" gives "Access List staff: Done", an empty body "Access List staff: Deleted
    // entry".
    QString message = QStringLiteral("Deleted entry");
    messageOf(body, &message);
    return QStringLiteral("Access List %1: %2").arg(list, message);
}

QString resultsNotWrittenText(QFileDevice::FileError code)
{
    return QStringLiteral("Could not write exported results to file: %1").arg(fileErrorText(code));
}

QString resultsNotSentText()
{
    return QStringLiteral("Results not exported: no Web-API credentials are set");
}

QString accessListNotWrittenText(QFileDevice::FileError code)
{
    return QStringLiteral("Could not write access list to file: %1").arg(fileErrorText(code));
}

QString accessListDownloadedText()
{
    return QStringLiteral("Download of access list successful");
}

} // namespace ClientTexts
