#include "FileDownload.h"

#include <QDateTime>
#include <QDir>
#include <QNetworkReply>

namespace {
constexpr qint64 chunkSize = 65536;

bool successStatus(QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return false;
    const int code = status.toInt();
    return code >= 200 && code < 300;
}
} // namespace

FileDownload::FileDownload(QNetworkReply *reply, const QString &directory, const QString &prefix,
                           const QString &suffix)
    : QObject(reply), reply(reply), directory(directory), prefix(prefix), suffix(suffix)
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
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh-mm-ss.zzz"));
}

bool FileDownload::open()
{
    if (opened)
        return true;
    if (failure != QFileDevice::NoError)
        return false;
    file.setFileName(QDir(directory).filePath(prefix + timestamp() + suffix));
    // NewOnly: an existing file of that name is never touched.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        failure = file.error();
        if (failure == QFileDevice::NoError)
            failure = QFileDevice::OpenError;
        return false;
    }
    opened = true;
    return true;
}

void FileDownload::fail(QFileDevice::FileError code)
{
    failure = code == QFileDevice::NoError ? QFileDevice::WriteError : code;
    discard();
}

void FileDownload::receive()
{
    if (!successStatus(reply))
        return;
    if (reply->bytesAvailable() <= 0)
        return;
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
    if (!file.flush()) {
        fail(file.error());
        return failure;
    }
    file.close();
    opened = false;
    return QFileDevice::NoError;
}

void FileDownload::discard()
{
    if (!opened)
        return;
    file.close();
    file.remove();
    opened = false;
}
