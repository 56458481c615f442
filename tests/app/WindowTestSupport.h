#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>

// Helpers for tests that drive the main window through its form.

template <typename T> T *formChild(QWidget &window, const char *name)
{
    T *found = window.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("form has no widget %s", name);
    return found;
}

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

// What a modal message box shows, as the watchers below record it.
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

// Watches for the application's modal dialogs while the window runs them in
// their nested event loops. Each message box is recorded in the order it
// appeared, whileOpen (if set) runs with its position while it is still open,
// and it is then closed with its Ok button. A directory dialog is pointed at
// directory and accepted, or cancelled when directory is empty.
class ModalCloser : public QObject
{
public:
    explicit ModalCloser(int pollMs = 5)
    {
        connect(&poll, &QTimer::timeout, this, &ModalCloser::check);
        poll.start(pollMs);
    }

    QList<ShownBox> boxes;
    std::function<void(int index)> whileOpen;
    // The button that closes a box that has it; Ok otherwise.
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    QString directory;
    int fileDialogs = 0;

    // Forgets what earlier tests recorded and set, so that one closer can serve them all.
    void reset()
    {
        boxes.clear();
        whileOpen = nullptr;
        answer = QMessageBox::Ok;
        directory.clear();
        fileDialogs = 0;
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

        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            boxes.append(recordedBox(box));
            QPointer<QMessageBox> guard(box);
            if (whileOpen)
                whileOpen(boxes.size() - 1);
            if (!guard)
                return;
            if (QAbstractButton *chosen = box->button(answer))
                chosen->click();
            else if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
            return;
        }
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            ++fileDialogs;
            if (directory.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->setDirectory(directory);
            dialog->selectFile(directory);
            // QFileDialog keeps accept() protected; it is still a slot.
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        }
    }

    static constexpr const char *seenMark = "cdasModalSeen";
    QTimer poll;
};

// main() of a window test: the per-user settings store goes to a private folder
// before anything asks for it, so that the real user's settings stay untouched.
template <typename Test> int runWindowTest(int argc, char *argv[])
{
    QTemporaryDir configHome;
    if (!configHome.isValid())
        qFatal("cannot create a temporary settings folder");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));

    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quellon"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quellon.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Marovent"));
    Test test(configHome.path());
    return QTest::qExec(&test, argc, argv);
}
