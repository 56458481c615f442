/*
 * Shows the progress and outcome of an update run and offers to stop it, retry it or export its
 * failed cameras. follow() ties the dialog to a run, whose signals then lead to prepare(), the
 * step methods and showOutcome(). The step methods keep the per-task counters and the sums
 * doneSteps and sendingPercent in agreement, and advance() limits how often showProgress() carries
 * those sums to the bar. prepare() must come before track(), and track() before steps of that task
 * count.
 */
#include "dialogs/StatusDialog.h"

#include "ui_statusdialog.h"
#include "update/UpdateRun.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>

namespace {
constexpr int stepsPerCamera = 3;
// The bar counts hundredths of a step, so the sending step moves with the bytes.
constexpr int unitsPerStep = 100;
constexpr int showIntervalMs = 40;
} // namespace

StatusDialog::StatusDialog(QWidget *parent) : QDialog(parent), form(new Ui::StatusDialog)
{
    form->setupUi(this);
    showLater.setSingleShot(true);
    connect(&showLater, &QTimer::timeout, this, &StatusDialog::showProgress);
    // advance() reads this clock, so it has to run before the first step arrives.
    sinceShown.start();
    failedFilter.setFilterKeyColumn(UpdateRunModel::StateColumn);
    form->tvRun->setModel(&failedFilter);
    form->tvRun->horizontalHeader()->setStretchLastSection(true);
    form->tvRun->verticalHeader()->hide();
    connect(form->pbStop, &QPushButton::clicked, this, &StatusDialog::onStop);
    connect(form->pbRetry, &QPushButton::clicked, this, &StatusDialog::onRetry);
    connect(form->pbCopy, &QPushButton::clicked, this, &StatusDialog::onCopy);
    connect(form->pbSaveCsv, &QPushButton::clicked, this, &StatusDialog::onSaveCsv);
    connect(form->cbFailedOnly, &QCheckBox::toggled, this, &StatusDialog::onFailedOnly);
}

StatusDialog::~StatusDialog()
{
    delete form;
}

// The tracking loop makes ticket numbers 0 to count - 1 match the camera numbers the run sends.
// The lambdas read run when a signal arrives, so their tickets always carry the current run
// number; the run check turns away only tickets kept from an earlier track().
void StatusDialog::follow(UpdateRun *followed)
{
    updateRun = followed;
    failedFilter.setSourceModel(followed->model());
    connect(followed, &UpdateRun::prepared, this, [this](const QString &filename, int count) {
        prepare(filename, count);
        for (int i = 0; i < count; ++i)
            track();
        show();
    });
    // The run passes on only its current tasks' steps, numbered as tracked above.
    connect(followed, &UpdateRun::stepCompleted, this, [this](int camera) {
        stepCompleted(Ticket{run, camera});
    });
    connect(followed, &UpdateRun::stepAborted, this, [this](int camera) {
        stepAborted(Ticket{run, camera});
    });
    connect(followed, &UpdateRun::sendProgress, this, [this](int camera, int percent) {
        stepProgress(Ticket{run, camera}, percent);
    });
    connect(followed, &UpdateRun::finished, this, &StatusDialog::showOutcome);
}

void StatusDialog::prepare(const QString &filename, int count)
{
    // From here on tickets of the run before no longer match and are ignored.
    ++run;
    doneSteps = 0;
    sendingPercent = 0;
    // Two cameras make 6 steps, a bar of 600 units.
    totalSteps = stepsPerCamera * count;
    taskSteps.clear();
    taskSteps.reserve(count);
    taskPercent.clear();
    taskPercent.reserve(count);
    showLater.stop();
    form->pbStatus->setRange(0, totalSteps * unitsPerStep);
    form->pbStatus->setValue(0);
    form->lbUpload->setText(
        (count == 1 ? tr("Uploading %1 to %2 camera") : tr("Uploading %1 to %2 cameras"))
            .arg(filename)
            .arg(count));
    form->lbOutcome->clear();
    form->cbFailedOnly->setChecked(false);
    form->pbStop->setEnabled(true);
    form->pbRetry->setEnabled(false);
    form->pbCopy->setEnabled(false);
    form->pbSaveCsv->setEnabled(false);
    // Scheduled rather than painted at once: a large fleet reports thousands of steps in bursts.
    update();
}

StatusDialog::Ticket StatusDialog::track()
{
    taskSteps.append(0);
    taskPercent.append(0);
    return Ticket{run, int(taskSteps.size()) - 1};
}

void StatusDialog::stepCompleted(Ticket ticket)
{
    if (ticket.run != run || ticket.task < 0 || ticket.task >= taskSteps.size() ||
        taskSteps[ticket.task] >= stepsPerCamera)
        return;
    // The whole step counted below replaces its partial percent; keeping both would count the
    // sending twice.
    sendingPercent -= taskPercent[ticket.task];
    taskPercent[ticket.task] = 0;
    ++taskSteps[ticket.task];
    advance(1);
}

void StatusDialog::stepAborted(Ticket ticket)
{
    if (ticket.run != run || ticket.task < 0 || ticket.task >= taskSteps.size())
        return;
    // The steps never reached count as done so that the bar can still fill: aborted after 1 of 3
    // steps, the task adds 2. A second abort adds 0.
    const int missing = stepsPerCamera - taskSteps[ticket.task];
    sendingPercent -= taskPercent[ticket.task];
    taskPercent[ticket.task] = 0;
    taskSteps[ticket.task] = stepsPerCamera;
    advance(missing);
}

void StatusDialog::stepProgress(Ticket ticket, int percent)
{
    // Only the sending step (one step done) moves with the bytes.
    if (ticket.run != run || ticket.task < 0 || ticket.task >= taskSteps.size() ||
        taskSteps[ticket.task] != 1)
        return;
    // At most 99, because the hundredth unit comes with stepCompleted(). The sum takes only the
    // difference: going from 40 to 55 adds 15, and a lower report takes some back.
    const int clamped = qBound(0, percent, unitsPerStep - 1);
    sendingPercent += clamped - taskPercent[ticket.task];
    taskPercent[ticket.task] = clamped;
    advance(0);
}

// Repaints at once for the last step or when 40 ms have passed, otherwise once later. A step 10 ms
// after a repaint starts the timer; further steps share it instead of restarting it, so a steady
// stream cannot put the repaint off.
void StatusDialog::advance(int steps)
{
    doneSteps += steps;
    if (doneSteps >= totalSteps || sinceShown.elapsed() >= showIntervalMs)
        showProgress();
    else if (!showLater.isActive())
        showLater.start(showIntervalMs);
}

void StatusDialog::showProgress()
{
    showLater.stop();
    sinceShown.restart();
    // With two cameras, one finished and one half through sending, this is (3 + 1) * 100 + 50 =
    // 450 of 600.
    form->pbStatus->setValue(int(qint64(doneSteps) * unitsPerStep + sendingPercent));
    update();
}

void StatusDialog::showOutcome()
{
    showProgress();
    const UpdateRunModel *model = updateRun->model();
    form->lbOutcome->setText(model->outcomeText());
    const bool anyLeft = model->failed() + model->stopped() > 0;
    form->pbStop->setEnabled(false);
    form->pbRetry->setEnabled(anyLeft);
    form->pbCopy->setEnabled(anyLeft);
    form->pbSaveCsv->setEnabled(anyLeft);
    // Those that need attention first; the full list is a click away.
    form->cbFailedOnly->setChecked(anyLeft);
}

void StatusDialog::onStop()
{
    if (!updateRun || !updateRun->isRunning())
        return;
    const auto answer = QMessageBox::question(
        this, tr("Stop the Update"),
        tr("Stop the update run?\n\n"
           "Cameras that have not begun receiving the update are left out. Transfers under way "
           "are cut off: a camera whose transfer was cut never receives the complete update, "
           "its MAC check fails and it applies nothing.\n\n"
           "Cameras that already have the whole update go on checking and applying it."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        updateRun->stop();
}

// Returns true if the window may close: no run is going on, or the user agreed and the run was
// told to stop.
bool StatusDialog::confirmQuit()
{
    if (!updateRun || !updateRun->isRunning())
        return true;
    const auto answer = QMessageBox::question(
        parentWidget() ? parentWidget() : this, tr("Update Running"),
        tr("An update run is still going on. Stop it and quit?\n\n"
           "Transfers under way are cut off and their cameras apply nothing; cameras that "
           "already have the whole update go on applying it."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;
    updateRun->stop();
    return true;
}

void StatusDialog::onRetry()
{
    if (updateRun)
        updateRun->retryFailed();
}

void StatusDialog::onCopy()
{
    if (updateRun)
        QGuiApplication::clipboard()->setText(QString::fromUtf8(updateRun->model()->failedCsv()));
}

void StatusDialog::onSaveCsv()
{
    if (!updateRun)
        return;
    const QString path = QFileDialog::getSaveFileName(this, tr("Save Failed Cameras"), QString(),
                                                      tr("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    // Written whole or not at all: an earlier list under that name survives a failed write.
    QSaveFile file(path);
    const QByteArray csv = updateRun->model()->failedCsv();
    // The tests run in order, so commit() replaces the target only after every byte was accepted;
    // if an earlier test fails, the new data is dropped and the old file stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit()) {
        QMessageBox::warning(this, tr("Save Failed Cameras"),
                             tr("Could not save %1: %2").arg(path, file.errorString()),
                             QMessageBox::Ok);
    }
}

void StatusDialog::onFailedOnly(bool only)
{
    // The anchors demand the whole state text; an empty pattern matches every row and so shows the
    // full list.
    failedFilter.setFilterRegularExpression(only ? QStringLiteral("^(failed|stopped)$")
                                                 : QString());
}
