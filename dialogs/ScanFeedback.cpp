/*
 * Turns a scan's start, answers and end into button text, a running count and, if nothing
 * answered, a message box. The owner calls start(), passes each answer to noteAnswer(), and ends
 * with finish(), handing back the number run() gave after start(); answers outside a run are
 * ignored. The size of the set of answered keys is the count.
 */
#include "dialogs/ScanFeedback.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

// The button's text at this moment is restored after each scan, so it must already be set.
ScanFeedback::ScanFeedback(QPushButton *button, QLabel *label, QWidget *boxParent)
    : QObject(boxParent), scanButton(button), statusLabel(label), parentWidget(boxParent),
      idleText(button->text())
{}

QString ScanFeedback::runningText(int found)
{
    return tr("Scanning… %1 cameras found so far").arg(found);
}

QString ScanFeedback::finishedText(int found)
{
    return tr("Scan finished: %1 cameras answered").arg(found);
}

QString ScanFeedback::nothingFoundText(quint32 ttl)
{
    return tr("No camera answered the scan.\n\n"
              "Likely causes:\n"
              "- Multicast is blocked: a firewall on this computer, or a switch or router "
              "between it and the cameras, drops the probes or the answers.\n"
              "- The wrong network interface: the probes left by another network than the "
              "cameras' (several network cards, a VPN or Wi-Fi).\n"
              "- The TTL is too small: with TTL %1 the probes may not cross the routers "
              "between this computer and the cameras.")
        .arg(ttl);
}

void ScanFeedback::start(quint32 ttl, const QString &settings)
{
    isRunning = true;
    // A new number makes the end of a replaced run stale: after a second start(), finish(1) does
    // nothing and finish(2) ends the scan.
    ++runNumber;
    usedTtl = ttl;
    runSettings = settings;
    answered.clear();
    if (nothingBox)
        nothingBox->close();
    scanButton->setText(tr("Scanning…"));
    scanButton->setToolTip(tr("A scan is running; it ends by itself after 10 seconds."));
    showCount();
}

void ScanFeedback::noteAnswer(const QHostAddress &address, const QMap<QString, QString> &properties)
{
    if (!isRunning || answered.size() >= maxCounted)
        return;
    // The camera list's own key: serial (with the unit name for "N/A") and address.
    const QString key = properties.value(QStringLiteral("S/N")) + QLatin1Char('\n') +
                        properties.value(QStringLiteral("uname")) + QLatin1Char('\n') +
                        address.toString();
    // insert() does not say whether the key was new, so the sizes are compared; a repeated answer
    // leaves the label alone.
    const qsizetype before = answered.size();
    answered.insert(key);
    if (answered.size() != before)
        showCount();
}

void ScanFeedback::finish(int run)
{
    if (!isRunning || run != runNumber)
        return;
    isRunning = false;
    scanButton->setText(idleText);
    scanButton->setToolTip(QString());
    statusLabel->setText(finishedText(found()));
    if (found() > 0)
        return;
    // Not modal: the window stays usable, and the next scan closes it.
    auto *box = new QMessageBox(QMessageBox::Information, tr("No Cameras Found"),
                                nothingFoundText(usedTtl), QMessageBox::Ok, parentWidget);
    box->setObjectName(QStringLiteral("noCamerasFound"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    // The box deletes itself on close; the guarded pointer then turns null, so start() never
    // closes a dead box.
    nothingBox = box;
    box->show();
}

void ScanFeedback::showCount()
{
    statusLabel->setText(runningText(found()));
}
