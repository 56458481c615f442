#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class QHttpMultiPart;

// The parts of a multipart upload, kept as a recipe rather than as a body: an upload
// may wait for a login or be sent again after a lost session, and a QHttpMultiPart
// can be sent only once.
class UploadBody
{
public:
    // A part whose body is the given bytes.
    void addData(const QByteArray &disposition, const QByteArray &data);
    // A part whose body is read from the file when the upload is sent.
    void addFile(const QByteArray &disposition, const QString &fileName);

    bool isEmpty() const { return parts.isEmpty(); }

    // A new form-data body with the files opened afresh, or null when a file cannot be
    // opened for reading; its name then goes to failedFile.
    QHttpMultiPart *build(QString *failedFile) const;

    // A maker that hands out a ready body once (null after); the body is deleted with
    // the last copy of the maker if it was never taken.
    static std::function<QHttpMultiPart *(QString *)> once(QHttpMultiPart *parts);

private:
    struct Part
    {
        QByteArray disposition;
        QByteArray data;
        QString fileName;
        // The body comes from fileName; an empty name is a file that cannot be opened,
        // not an empty part.
        bool fromFile = false;
    };
    QList<Part> parts;
};
