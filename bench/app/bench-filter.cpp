// Filter keystrokes in the real main window over 1,000 cameras of 301 rows: typing
// into the filter field as a user does, timed until the window has processed the
// change, in three settings: only the camera rows known to the proxy, every parent
// of the tree mapped (as after browsing or an export), and after an accessibility
// client has read the tree; and the count and opening of matches after a pause.
//
//   build/bench/app/bench-filter [cameras]
#include "app/CameraClient.h"
#include "bench/common/SyntheticFleet.h"
#include "dialogs/FilterFeedback.h"
#include "model/CameraModel.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>

namespace {

void fill(CameraModel &model, int cameras)
{
    const std::tm local = localNow();
    for (int i = 0; i < cameras; ++i) {
        model.addCamera(cameraAddress(i), discoveryAnswer(i), local);
        const auto cam = allCameras(model.root().data()).constLast();
        cam->setSystem(QJsonDocument::fromJson(jsonDocument(150, i)));
        cam->setAnpr(QJsonDocument::fromJson(jsonDocument(103, i + 1)));
    }
}

// Asks the proxy for every row below parent, as a reader of the whole tree does.
int mapAll(QAbstractItemModel &model, const QModelIndex &parent = {})
{
    int rows = model.rowCount(parent);
    for (int r = 0; r < model.rowCount(parent); ++r)
        rows += mapAll(model, model.index(r, 0, parent));
    return rows;
}

// Reads every cell the view offers to an accessibility client.
int readAccessibleTree(QWidget *view)
{
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(view);
    int cells = 0;
    for (int i = 0; tree && i < tree->childCount(); ++i) {
        if (QAccessibleInterface *cell = tree->child(i)) {
            cell->text(QAccessible::Name);
            ++cells;
        }
    }
    return cells;
}

struct Figures
{
    double median = 0, worst = 0, first = 0;
};

// Types word letter by letter and deletes it again; each keystroke is timed until
// the window's event loop has nothing left to do.
Figures typeAndDelete(QLineEdit *edit, const QString &word)
{
    QList<double> ms;
    auto press = [&](const QString &text) {
        QElapsedTimer timer;
        timer.start();
        edit->setText(text);
        QCoreApplication::processEvents();
        ms << timer.nsecsElapsed() / 1e6;
    };
    for (int n = 1; n <= word.size(); ++n)
        press(word.left(n));
    for (int n = int(word.size()) - 1; n >= 0; --n)
        press(word.left(n));
    Figures f;
    f.first = ms.first();
    std::sort(ms.begin(), ms.end());
    f.median = ms.at(ms.size() / 2);
    f.worst = ms.last();
    return f;
}

void print(const char *name, const Figures &f)
{
    std::printf("%s: median %.1f ms, first %.1f ms, worst %.1f ms\n", name, f.median, f.first,
                f.worst);
    std::fflush(stdout);
}

void swallow(QAccessibleEvent *) {}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QApplication app(argc, argv);
    const int cameras = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;

    CameraClient window;
    window.resize(1000, 800);
    window.show();
    auto *view = window.findChild<QTreeView *>(QStringLiteral("tvCameras"));
    auto *edit = window.findChild<QLineEdit *>(QStringLiteral("lePropertyFilter"));
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(view->model());
    auto *model = qobject_cast<CameraModel *>(proxy->sourceModel());
    fill(*model, cameras);
    QCoreApplication::processEvents();
    std::printf("cameras: %d, rows: %d\n", cameras, mapAll(*model));

    const QString almostNothing = QStringLiteral("SN100777");
    const QString half = QStringLiteral("even");
    print("keystrokes, camera rows mapped, \"SN100777\"", typeAndDelete(edit, almostNothing));
    print("keystrokes, camera rows mapped, \"even\"", typeAndDelete(edit, half));

    std::printf("rows mapped by the proxy: %d\n", mapAll(*proxy));
    print("keystrokes, every parent mapped, \"SN100777\"", typeAndDelete(edit, almostNothing));
    mapAll(*proxy);
    print("keystrokes, every parent mapped, \"even\"", typeAndDelete(edit, half));

    // What follows a pause in typing: the rows that match are counted, and the rows
    // that hold them opened up to a bound.
    auto *feedback = window.findChild<FilterFeedback *>();
    for (const QString &word : {almostNothing, half}) {
        view->collapseAll();
        edit->setText(word);
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        feedback->apply();
        QCoreApplication::processEvents();
        std::printf("count and opening after a pause, \"%s\": %.1f ms\n", qPrintable(word),
                    timer.nsecsElapsed() / 1e6);
    }
    edit->clear();
    view->collapseAll();
    QCoreApplication::processEvents();

    // A screen reader's bridge: events are delivered, and the client has read the tree.
    QAccessible::installUpdateHandler(swallow);
    QAccessible::setActive(true);
    mapAll(*proxy);
    std::printf("cells read by the accessibility client: %d\n", readAccessibleTree(view));
    print("keystrokes after an accessibility client read the tree, \"SN100777\"",
          typeAndDelete(edit, almostNothing));
    return 0;
}
