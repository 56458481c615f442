#include "dialogs/StatusDialog.h"

#include "ui_statusdialog.h"
#include "update/UpdateRun.h"

namespace {
constexpr int stepsPerCamera = 3;
constexpr int showIntervalMs = 40;
} // namespace

StatusDialog::StatusDialog(QWidget *parent) : QDialog(parent), form(new Ui::StatusDialog)
{
    form->setupUi(this);
    showLater.setSingleShot(true);
    connect(&showLater, &QTimer::timeout, this, &StatusDialog::showProgress);
    sinceShown.start();
}

StatusDialog::~StatusDialog()
{
    delete form;
}

void StatusDialog::follow(const UpdateRun *updateRun)
{
    connect(updateRun, &UpdateRun::prepared, this, [this](const QString &filename, int count) {
        prepare(filename, count);
        for (int i = 0; i < count; ++i)
            track();
        show();
    });
    // The run passes on only its current tasks' steps, numbered as tracked above.
    connect(updateRun, &UpdateRun::stepCompleted, this, [this](int camera) {
        stepCompleted(Ticket{run, camera});
    });
    connect(updateRun, &UpdateRun::stepAborted, this, [this](int camera) {
        stepAborted(Ticket{run, camera});
    });
}

void StatusDialog::prepare(const QString &filename, int count)
{
    ++run;
    doneSteps = 0;
    totalSteps = stepsPerCamera * count;
    taskSteps.clear();
    taskSteps.reserve(count);
    showLater.stop();
    form->pbStatus->setRange(0, totalSteps);
    form->pbStatus->setValue(0);
    form->lbUpload->setText(
        (count == 1 ? tr("Uploading %1 to %2 camera") : tr("Uploading %1 to %2 cameras"))
            .arg(filename)
            .arg(count));
    // Scheduled rather than painted at once: a large fleet reports thousands of steps in bursts.
    update();
}

StatusDialog::Ticket StatusDialog::track()
{
    taskSteps.append(0);
    return Ticket{run, int(taskSteps.size()) - 1};
}

void StatusDialog::stepCompleted(Ticket ticket)
{
    if (ticket.run != run || ticket.task < 0 || ticket.task >= taskSteps.size() ||
        taskSteps[ticket.task] >= stepsPerCamera)
        return;
    ++taskSteps[ticket.task];
    advance(1);
}

void StatusDialog::stepAborted(Ticket ticket)
{
    if (ticket.run != run || ticket.task < 0 || ticket.task >= taskSteps.size())
        return;
    const int missing = stepsPerCamera - taskSteps[ticket.task];
    taskSteps[ticket.task] = stepsPerCamera;
    advance(missing);
}

void StatusDialog::advance(int steps)
{
    doneSteps += steps;
    if (doneSteps >= totalSteps)
        close();
    if (doneSteps >= totalSteps || sinceShown.elapsed() >= showIntervalMs)
        showProgress();
    else if (!showLater.isActive())
        showLater.start(showIntervalMs);
}

void StatusDialog::showProgress()
{
    showLater.stop();
    sinceShown.restart();
    form->pbStatus->setValue(doneSteps);
    update();
}
