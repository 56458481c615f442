#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QSortFilterProxyModel>
#include <QString>
#include <QTimer>
#include <QVector>

class UpdateRun;

namespace Ui {
class StatusDialog;
}

// Progress of an update run: three steps per camera (sending, applying, answered), the
// sending step advancing with the bytes sent, and a row per camera. At the end it stays open
// with the outcome and the failed cameras; Cancel only hides it, Stop ends the run.
class StatusDialog : public QDialog
{
    Q_OBJECT

public:
    // Names one task of one run. A queued signal of a task that has already been deleted has
    // no sender any more, so the steps are reported with this instead.
    struct Ticket
    {
        int run = -1;
        int task = -1;
    };

    explicit StatusDialog(QWidget *parent = nullptr);
    ~StatusDialog() override;

    // Shows every run of followed from now on, and acts on it with Stop and Retry failed.
    void follow(UpdateRun *followed);

    // Resets the dialog for a run of count cameras.
    void prepare(const QString &filename, int count);
    // Registers one task of the current run; tickets of earlier runs change nothing.
    Ticket track();

    // One step of the ticket's task.
    void stepCompleted(Ticket ticket);
    // The ticket's task failed: the steps it will no longer report are counted at once.
    void stepAborted(Ticket ticket);
    // The ticket's task, sending, has sent percent of its file.
    void stepProgress(Ticket ticket, int percent);

    // Asked before the window quits: true when no run is going on, or the user chose to stop
    // it; false to keep the window open.
    bool confirmQuit();

private:
    void advance(int steps);
    void showProgress();
    void showOutcome();
    void onStop();
    void onRetry();
    void onCopy();
    void onSaveCsv();
    void onFailedOnly(bool only);

    Ui::StatusDialog *form;
    UpdateRun *updateRun = nullptr;
    QSortFilterProxyModel failedFilter;
    int totalSteps = 0;
    int doneSteps = 0;
    int run = 0;
    // Steps each task of the run has reported, so a failure can make up the rest, and the
    // percent sent by those on their sending step.
    QVector<int> taskSteps;
    QVector<int> taskPercent;
    qint64 sendingPercent = 0;
    // The bar paints itself at once on every change; a thousand cameras report thousands of
    // steps in bursts, so it is shown at most every few tens of milliseconds.
    QElapsedTimer sinceShown;
    QTimer showLater;
};
