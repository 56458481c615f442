#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QVector>

class UpdateRun;

namespace Ui {
class StatusDialog;
}

// Progress of an update run: three steps per camera (sending, applying, answered). It closes
// by itself once every camera of the run has finished or failed; Cancel only hides it.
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

    // Shows every run of run from now on.
    void follow(const UpdateRun *run);

    // Resets the dialog for a run of count cameras.
    void prepare(const QString &filename, int count);
    // Registers one task of the current run; tickets of earlier runs change nothing.
    Ticket track();

    // One step of the ticket's task.
    void stepCompleted(Ticket ticket);
    // The ticket's task failed: the steps it will no longer report are counted at once.
    void stepAborted(Ticket ticket);

private:
    void advance(int steps);
    void showProgress();

    Ui::StatusDialog *form;
    int totalSteps = 0;
    int doneSteps = 0;
    int run = 0;
    // Steps each task of the run has reported, so a failure can make up the rest.
    QVector<int> taskSteps;
    // The bar paints itself at once on every change; a thousand cameras report thousands of
    // steps in bursts, so it is shown at most every few tens of milliseconds.
    QElapsedTimer sinceShown;
    QTimer showLater;
};
