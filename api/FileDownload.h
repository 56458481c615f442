#pragma once

#include <QFile>
#include <QObject>
#include <QString>

class QNetworkReply;

// Writes the body of one download reply to a new file while it arrives, so that
// a large archive is never held in memory. The file is created at the first byte
// of a successful answer; a download that does not complete leaves no file behind.
class FileDownload : public QObject
{
    Q_OBJECT

public:
    // The file is named prefix + timestamp + suffix inside directory (the current
    // directory when empty); prefix and suffix must already be safe file-name text.
    FileDownload(QNetworkReply *reply, const QString &directory, const QString &prefix,
                 const QString &suffix);
    ~FileDownload() override;

    // Stores what has arrived so far. Error answers are left unread for the error text.
    void receive();
    // The reply succeeded: stores the rest, closes the file and returns its error code.
    QFileDevice::FileError finish();
    // The reply failed: removes the partial file.
    void discard();

    QString filePath() const { return file.fileName(); }

    static QString timestamp();

private:
    bool open();
    void fail(QFileDevice::FileError code);

    QNetworkReply *reply;
    QString directory;
    QString prefix;
    QString suffix;
    QFile file;
    bool opened = false;
    QFileDevice::FileError failure = QFileDevice::NoError;
};
