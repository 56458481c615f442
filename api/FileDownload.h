#pragma once

#include <QFile>
#include <QObject>
#include <QString>

class QNetworkReply;

// Writes the body of one download reply to a file while it arrives, so that a large
// archive is never held in memory. The body goes to a temporary file in the target
// directory, created at the first byte of a successful answer, and takes its final
// name only once the reply is complete: a crash or kill mid-download never leaves a
// truncated file that looks like a complete one. A download that fails leaves no file.
class FileDownload : public QObject
{
    Q_OBJECT

public:
    // The file is named prefix + timestamp + suffix inside directory (the current
    // directory when empty); prefix and suffix must already be safe file-name text.
    // The prefix is a fixed word up to its first "_", the camera's text and a
    // separator; a suffix starting with "." is an extension, any other suffix is a
    // separator and a camera's text. Only the camera's texts are ever shortened.
    FileDownload(QNetworkReply *reply, const QString &directory, const QString &prefix,
                 const QString &suffix);
    ~FileDownload() override;

    // Stores what has arrived so far. Error answers are left unread for the error text.
    void receive();
    // The reply succeeded: stores the rest and gives the file its final name, stamped
    // with the time of this call; a name already taken gets "-2", "-3", ... after the
    // time stamp, so nothing is ever overwritten. Returns the file error code.
    QFileDevice::FileError finish();
    // The reply failed: removes the partial file.
    void discard();

    // finish() and discard() of reply's download; a reply without one finishes with
    // OpenError.
    static QFileDevice::FileError finishOf(QNetworkReply *reply);
    static void discardOf(QNetworkReply *reply);

    // The final path once finish() succeeded, the temporary one while receiving.
    QString filePath() const { return finalPath.isEmpty() ? file.fileName() : finalPath; }

    static QString timestamp();
    // prefix + stamp + suffix, with the camera's texts in prefix and suffix shortened
    // (whole characters, the longer text first) until the name takes at most maxBytes
    // bytes in the file system's encoding.
    static QString fittedName(const QString &prefix, const QString &stamp, const QString &suffix,
                              int maxBytes);
    // The longest file name, in bytes, that directory takes (255 where unknown).
    static int nameLimit(const QString &directory);

private:
    bool open();
    void fail(QFileDevice::FileError code);
    QFileDevice::FileError rename();

    QNetworkReply *reply;
    QString directory;
    QString prefix;
    QString suffix;
    QFile file;
    QString finalPath;
    bool opened = false;
    bool written = false; // closed and complete under its temporary name
    QFileDevice::FileError failure = QFileDevice::NoError;
};
