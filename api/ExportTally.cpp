/*
 * Counts export answers against the runs that wait for them. start opens a run, each cameraDone
 * takes one camera off the oldest run still waiting for it, and the run's last answer emits
 * finished.
 */
#include "api/ExportTally.h"

#include <QDir>

ExportTally::ExportTally(QObject *parent) : QObject(parent) {}

void ExportTally::start(const QList<QSharedPointer<CameraItem>> &cameras, const QString &directory)
{
    Run run;
    run.directory = directory;
    for (const QSharedPointer<CameraItem> &cam : cameras) {
        // Only the address is kept, for comparison. A camera listed twice is counted twice and has
        // to answer twice.
        if (cam)
            run.waiting.append(cam.data());
    }
    run.cameras = int(run.waiting.size());
    if (run.cameras == 0) {
        emit finished(summaryText(0, 0, directory), true);
        return;
    }
    runs.append(run);
}

QString ExportTally::summaryText(int written, int cameras, const QString &directory)
{
    const QString where = QDir::toNativeSeparators(directory);
    const QString files = written == 1 ? tr("1 file") : tr("%0 files").arg(written);
    // With 3 files from 5 cameras the text ends in "2 of 5 cameras wrote none."
    if (written == cameras)
        return tr("Export Results is done: %0 written to %1.").arg(files, where);
    return tr("Export Results is done: %0 written to %1; %2 of %3 cameras wrote none.")
        .arg(files, where, QString::number(cameras - written), QString::number(cameras));
}

void ExportTally::cameraDone(QSharedPointer<CameraItem> cam, QString file)
{
    // The oldest run that waits for the camera: a camera exported twice answers in order.
    for (auto run = runs.begin(); run != runs.end(); ++run) {
        if (!run->waiting.removeOne(cam.data()))
            continue;
        if (!file.isEmpty())
            ++run->written;
        if (run->waiting.isEmpty()) {
            const QString text = summaryText(run->written, run->cameras, run->directory);
            const bool all = run->written == run->cameras;
            // Text and result are taken first because erase destroys the run. Erasing before the
            // signal lets a slot see the right isRunning and start another run.
            runs.erase(run);
            emit finished(text, all);
        }
        return;
    }
}
