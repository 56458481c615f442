#pragma once

#include "model/CameraItem.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

// Follows the runs of Export Results: the cameras each run still waits for, and the
// archives written. A run ends once every one of its cameras has answered, with a
// file or without, and then says what it did in one text.
class ExportTally : public QObject
{
    Q_OBJECT

public:
    explicit ExportTally(QObject *parent = nullptr);

    void start(const QList<QSharedPointer<CameraItem>> &cameras, const QString &directory);
    bool isRunning() const { return !runs.isEmpty(); }

    // The outcome of a run: files written of cameras asked, and where.
    static QString summaryText(int written, int cameras, const QString &directory);

public slots:
    // A camera's export has ended; file is empty when nothing was written.
    void cameraDone(QSharedPointer<CameraItem> cam, QString file);

signals:
    // allWritten: every camera of the run wrote its archive.
    void finished(QString text, bool allWritten);

private:
    struct Run
    {
        QString directory;
        QList<const CameraItem *> waiting;
        int cameras = 0;
        int written = 0;
    };
    QList<Run> runs;
};
