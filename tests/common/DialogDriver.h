#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

// What one modal message box showed.
struct ShownBox
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QString detailedText;
    Qt::TextFormat textFormat = Qt::AutoText;
    QMessageBox::StandardButtons buttons;
    QWidget *parent = nullptr;
    int height = 0;

    QString describe() const
    {
        return QStringLiteral("[%1] %2: %3").arg(int(icon)).arg(title, text);
    }
};

// A box as a test expects it: icon, title and text.
inline ShownBox expectedBox(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    ShownBox box;
    box.icon = icon;
    box.title = title;
    box.text = text;
    return box;
}

// What a modal message box shows, as the driver records it.
inline ShownBox recordedBox(const QMessageBox *box)
{
    ShownBox shown;
    shown.icon = box->icon();
    shown.title = box->windowTitle();
    shown.text = box->text();
    shown.detailedText = box->detailedText();
    shown.textFormat = box->textFormat();
    shown.buttons = box->standardButtons();
    shown.parent = box->parentWidget();
    shown.height = box->sizeHint().height();
    return shown;
}

// Answers the application's modal dialogs while the code under test runs them in
// nested event loops, which a test cannot reach otherwise.
// Each message box is recorded in the order it appeared, whileOpen (if set) runs with
// its position while it is still open, and it is then answered with the first of
// answers that it has, else with its Ok button, else rejected.
// A file dialog is given fileName (a file, or a folder for a folder dialog) and
// accepted, or cancelled when fileName is empty.
class DialogDriver : public QObject
{
public:
    DialogDriver()
    {
        connect(&poll, &QTimer::timeout, this, &DialogDriver::check);
        poll.start(5);
    }

    QList<ShownBox> boxes;
    std::function<void(int index)> whileOpen;
    QList<QMessageBox::StandardButton> answers{QMessageBox::Ok};
    QString fileName;
    int fileDialogs = 0;
    // What the last file dialog offered.
    QStringList nameFilters;
    QString defaultSuffix;

    // Forgets what earlier tests recorded and set, so that one driver can serve them all.
    void reset()
    {
        boxes.clear();
        whileOpen = nullptr;
        answers = {QMessageBox::Ok};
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
        // A box on the stack may reuse the address of one closed before it; the
        // mark on the object itself tells a new box from one already handled.
        if (!modal || modal->property(seenMark).toBool())
            return;
        modal->setProperty(seenMark, true);

        if (auto *box = qobject_cast<QMessageBox *>(modal))
            answer(box);
        else if (auto *dialog = qobject_cast<QFileDialog *>(modal))
            choose(dialog);
    }

    void answer(QMessageBox *box)
    {
        boxes.append(recordedBox(box));
        QPointer<QMessageBox> guard(box);
        if (whileOpen)
            whileOpen(int(boxes.size()) - 1);
        if (!guard)
            return;
        for (const QMessageBox::StandardButton wanted : std::as_const(answers)) {
            if (QAbstractButton *button = box->button(wanted)) {
                button->click();
                return;
            }
        }
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }

    void choose(QFileDialog *dialog)
    {
        ++fileDialogs;
        nameFilters = dialog->nameFilters();
        defaultSuffix = dialog->defaultSuffix();
        if (fileName.isEmpty()) {
            dialog->reject();
            return;
        }
        if (dialog->fileMode() == QFileDialog::Directory)
            dialog->setDirectory(fileName);
        // Queued, because accepting may open a question of its own (replace the file?),
        // and this timer does not fire again while its own handler runs. The name goes
        // in in the same turn: given earlier, it was at times gone by the time the
        // dialog was accepted, which then stayed open (tst_windowexport hung).
        QMetaObject::invokeMethod(
            dialog,
            [dialog, name = fileName] {
                // selectFile leaves the name field alone while it has the focus (it does
                // not overwrite what a user types), and whether it has it yet depends on
                // when the dialog's window became active.
                if (QWidget *focused = QApplication::focusWidget();
                    focused && dialog->isAncestorOf(focused))
                    focused->clearFocus();
                dialog->selectFile(name);
                // QFileDialog keeps accept() protected; it is still a slot.
                QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
            },
            Qt::QueuedConnection);
    }

    static constexpr const char *seenMark = "cdasDriverSeen";
    QTimer poll;
};
