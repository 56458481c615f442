#pragma once

#include "tests/app/WindowTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

// Answers the application's modal dialogs while a window runs them in nested
// event loops: each message box is recorded in order and answered with the
// first of the buttons in answers that it has (Ok, then Yes, unless changed),
// or rejected; a file dialog gets fileName and is accepted, or is cancelled
// when fileName is empty.
class DialogDriver : public QObject
{
public:
    explicit DialogDriver(int pollMs = 5)
    {
        connect(&poll, &QTimer::timeout, this, &DialogDriver::check);
        poll.start(pollMs);
    }

    QList<ShownBox> boxes;
    QList<QMessageBox::StandardButton> answers{QMessageBox::Ok, QMessageBox::Yes};
    QString fileName;
    int fileDialogs = 0;
    // What the last file dialog offered.
    QStringList nameFilters;
    QString defaultSuffix;

    void reset()
    {
        boxes.clear();
        answers = {QMessageBox::Ok, QMessageBox::Yes};
        fileName.clear();
        fileDialogs = 0;
        nameFilters.clear();
        defaultSuffix.clear();
    }

    QStringList describeAll() const
    {
        QStringList all;
        for (const ShownBox &box : boxes)
            all.append(box.describe());
        return all;
    }

private:
    void check()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->property(seenMark).toBool())
            return;
        modal->setProperty(seenMark, true);

        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            boxes.append(recordedBox(box));
            for (const QMessageBox::StandardButton answer : std::as_const(answers)) {
                if (QAbstractButton *button = box->button(answer)) {
                    button->click();
                    return;
                }
            }
            box->reject();
            return;
        }
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            ++fileDialogs;
            nameFilters = dialog->nameFilters();
            defaultSuffix = dialog->defaultSuffix();
            if (fileName.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(fileName);
            // QFileDialog keeps accept() protected; it is still a slot. Queued, because
            // accepting may open a question of its own (replace the file?), and this
            // timer does not fire again while its own handler runs.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        }
    }

    static constexpr const char *seenMark = "cdasDriverSeen";
    QTimer poll;
};
