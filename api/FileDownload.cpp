/*
 * Streams a reply's body into a temporary file and renames it when complete. readyRead drives
 * receive, which opens the file at the first byte; the reply's handler then ends with finish on
 * success or discard on failure. The flag opened means that a temporary file exists and has to be
 * removed, and failure keeps the first error so that later calls don't try again.
 */
#include "api/FileDownload.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QRandomGenerator>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {
// Bytes read per step, which bounds the memory used for one write.
constexpr qint64 chunkSize = 65536;
// Most file systems take names of at most 255 bytes (or UTF-16 units, which are
// never more than the UTF-8 bytes of the same name).
constexpr int defaultNameLimit = 255;
// Names already taken before the stamp gets a further number; two cameras in one
// millisecond need the second.
constexpr int maxNameAttempts = 1000;
constexpr int maxTemporaryAttempts = 16;

bool successStatus(QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reply that never got an HTTP answer has no status and counts as unsuccessful.
    if (!status.isValid())
        return false;
    const int code = status.toInt();
    return code >= 200 && code < 300;
}

qsizetype encodedSize(const QString &name)
{
    return QFile::encodeName(name).size();
}

// Cuts text to at most length UTF-16 units without splitting a surrogate pair.
void cutTo(QString &text, qsizetype length)
{
    if (text.size() <= length)
        return;
    // The last unit kept would be the first half of a pair whose second half is cut off, so it
    // goes too.
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    text.truncate(length);
}

void chopCharacter(QString &text)
{
    const qsizetype size = text.size();
    const bool pair =
        size >= 2 && text.at(size - 1).isLowSurrogate() && text.at(size - 2).isHighSurrogate();
    text.chop(pair ? 2 : 1);
}
} // namespace

// As a child of the reply, the download is deleted with it and can be found through it by finishOf
// and discardOf. The destructor may touch only the file, since the reply is mostly torn down by
// then.
FileDownload::FileDownload(QNetworkReply *source, const QString &targetDirectory,
                           const QString &namePrefix, const QString &nameSuffix)
    : QObject(source), reply(source), directory(targetDirectory), prefix(namePrefix),
      suffix(nameSuffix)
{
    connect(reply, &QNetworkReply::readyRead, this, &FileDownload::receive);
}

FileDownload::~FileDownload()
{
    // A reply torn down before it finished (client destroyed) leaves no partial file.
    discard();
}

QString FileDownload::timestamp()
{
    // Hyphens part the time because Windows allows no colon in file names. Local time can repeat
    // when clocks go back; rename then adds a number.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh-mm-ss.zzz"));
}

QString FileDownload::fittedName(const QString &prefix, const QString &stamp, const QString &suffix,
                                 int maxBytes)
{
    QString name = prefix + stamp + suffix;
    if (encodedSize(name) <= maxBytes)
        return name;

    // "Log_Kitchen_" splits into "Log_", "Kitchen" and "_". With a 23-character stamp and ".zip"
    // it takes 39 bytes, so a limit of 36 leaves "Kitc". Without any "_" the whole prefix but its
    // last character counts as the camera's text.
    const qsizetype headEnd = prefix.indexOf(QLatin1Char('_')) + 1;
    const qsizetype prefixTail = prefix.size() > headEnd ? 1 : 0;
    QString prefixText = prefix.mid(headEnd, prefix.size() - headEnd - prefixTail);
    const bool extension = suffix.isEmpty() || suffix.startsWith(QLatin1Char('.'));
    QString suffixText = extension ? QString() : suffix.mid(1);
    const auto compose = [&] {
        return prefix.left(headEnd) + prefixText + prefix.right(prefixTail) + stamp +
               (extension ? suffix : suffix.left(1) + suffixText);
    };
    // Every character takes at least one byte: longer texts never fit.
    cutTo(prefixText, maxBytes);
    cutTo(suffixText, maxBytes);
    name = compose();
    // The size is measured again after each cut because a character may take several bytes. Once
    // both texts are empty the name is returned even if it is still too long.
    while (encodedSize(name) > maxBytes && !(prefixText.isEmpty() && suffixText.isEmpty())) {
        chopCharacter(prefixText.size() >= suffixText.size() ? prefixText : suffixText);
        name = compose();
    }
    return name;
}

int FileDownload::nameLimit(const QString &directory)
{
#if defined(Q_OS_UNIX) && defined(_PC_NAME_MAX)
    const QByteArray path =
        QFile::encodeName(directory.isEmpty() ? QStringLiteral(".") : directory);
    const long limit = ::pathconf(path.constData(), _PC_NAME_MAX);
    // pathconf gives -1 both on an error and for no limit; either way the default holds.
    if (limit > 0 && limit < defaultNameLimit)
        return int(limit);
#else
    Q_UNUSED(directory);
#endif
    return defaultNameLimit;
}

bool FileDownload::open()
{
    if (opened)
        return true;
    if (failure != QFileDevice::NoError)
        return false;
    const QDir dir(directory);
    const int limit = nameLimit(directory);
    for (int attempt = 0; attempt < maxTemporaryAttempts; ++attempt) {
        const QString mark =
            QStringLiteral("download-%1")
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        file.setFileName(dir.filePath(fittedName(prefix, mark, QStringLiteral(".part"), limit)));
        // NewOnly: an existing file of that name is never touched.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            opened = true;
            return true;
        }
        // Another try helps only when the name was taken. exists() follows links and misses a
        // dangling one, hence the separate test; any other cause, such as a missing directory,
        // would fail again.
        if (!QFileInfo(file.fileName()).isSymLink() && !file.exists())
            break;
    }
    failure = file.error();
    if (failure == QFileDevice::NoError)
        failure = QFileDevice::OpenError;
    return false;
}

void FileDownload::fail(QFileDevice::FileError code)
{
    // failure must not stay NoError here, or open would create a new file for the rest of the
    // body.
    failure = code == QFileDevice::NoError ? QFileDevice::WriteError : code;
    discard();
}

void FileDownload::receive()
{
    if (!successStatus(reply) || written)
        return;
    if (reply->bytesAvailable() <= 0)
        return;
    // The result is ignored on purpose: after a failure the loop still reads and drops the body,
    // so it doesn't pile up in the reply. finish reports the error.
    open();
    for (;;) {
        const QByteArray chunk = reply->read(chunkSize);
        if (chunk.isEmpty())
            break;
        if (opened && file.write(chunk) != chunk.size())
            fail(file.error());
    }
}

QFileDevice::FileError FileDownload::finish()
{
    receive();
    // An empty body still gives an (empty) file.
    if (!open())
        return failure;
    // Buffered data may fail only now, and close returns no result, so a full disk has to be
    // noticed before the rename.
    if (!file.flush()) {
        fail(file.error());
        return failure;
    }
    file.close();
    written = true;
    return rename();
}

QFileDevice::FileError FileDownload::rename()
{
    const QDir dir(directory);
    const int limit = nameLimit(directory);
    // The time the reply is handled, not the time of its first byte.
    const QString stamp = timestamp();
    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt) {
        // The second try uses the stamp plus "-2". The number goes through fittedName as well, so
        // the camera's texts give up the room for it.
        const QString taken = attempt == 1 ? stamp : stamp + QStringLiteral("-%1").arg(attempt);
        const QString target = dir.filePath(fittedName(prefix, taken, suffix, limit));
        // QFile never renames onto an existing name.
        if (file.rename(target)) {
            finalPath = target;
            // From here discard and the destructor leave the finished file alone.
            opened = false;
            return QFileDevice::NoError;
        }
        const QFileInfo existing(target);
        // The target is free, so the rename failed for another reason and further numbers would
        // not help.
        if (!existing.exists() && !existing.isSymLink())
            break;
    }
    failure = QFileDevice::RenameError;
    discard();
    return failure;
}

void FileDownload::discard()
{
    if (!opened)
        return;
    file.close();
    file.remove();
    opened = false;
}

QFileDevice::FileError FileDownload::finishOf(QNetworkReply *reply)
{
    auto *download = reply->findChild<FileDownload *>(QString(), Qt::FindDirectChildrenOnly);
    return download ? download->finish() : QFileDevice::OpenError;
}

void FileDownload::discardOf(QNetworkReply *reply)
{
    if (auto *download = reply->findChild<FileDownload *>(QString(), Qt::FindDirectChildrenOnly))
        download->discard();
}
