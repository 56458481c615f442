/*
 * Stores upload parts in order as plain data and makes a new multipart body from them on each
 * build, opening files only then.
 */
#include "api/UploadBody.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QHttpPart>
#include <QNetworkRequest>

#include <memory>

void UploadBody::addData(const QByteArray &disposition, const QByteArray &data)
{
    parts.append({disposition, data, QString(), false});
}

void UploadBody::addFile(const QByteArray &disposition, const QString &fileName)
{
    parts.append({disposition, QByteArray(), fileName, true});
}

QHttpMultiPart *UploadBody::build(QString *failedFile) const
{
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const Part &part : parts) {
        QHttpPart http;
        http.setHeader(QNetworkRequest::ContentDispositionHeader, part.disposition);
        if (!part.fromFile) {
            http.setBody(part.data);
        } else {
            // The multipart owns the file, which must stay open while the body is sent; on the
            // early return both are freed together.
            auto *file = new QFile(part.fileName, multipart.get());
            if (part.fileName.isEmpty() || !file->open(QIODevice::ReadOnly)) {
                if (failedFile)
                    *failedFile = part.fileName;
                return nullptr;
            }
            http.setBodyDevice(file);
        }
        multipart->append(http);
    }
    return multipart.release();
}

std::function<QHttpMultiPart *(QString *)> UploadBody::once(QHttpMultiPart *parts)
{
    // std::function needs a copyable callable and unique_ptr is not one, so copies share a single
    // holder: once one takes the body, all of them return null.
    auto held = std::make_shared<std::unique_ptr<QHttpMultiPart>>(parts);
    return [held](QString *) { return held->release(); };
}
