// Expand all and Collapse all in the real main window over filled cameras (a System
// document of 150 members and an ANPR document of 103 per camera, about 300 rows each),
// timed from the click until the window's event loop is idle again, the repaint included,
// without and with an accessibility client's update handler.
//
//   build/bench/app/bench-expand [cameras ...]      (default: 50 1000)
#include "app/CameraClient.h"
#include "bench/common/SyntheticFleet.h"
#include "model/CameraModel.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPushButton>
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

double clickAndSettle(QPushButton *button, QWidget *window)
{
    QElapsedTimer timer;
    timer.start();
    button->click();
    // The deferred work (the name column's fit) runs on the next turns of the loop.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
        window->repaint();
    }
    return timer.nsecsElapsed() / 1e6;
}

void run(int cameras, const char *setting)
{
    CameraClient window;
    window.resize(1000, 800);
    window.show();
    auto *view = window.findChild<QTreeView *>(QStringLiteral("tvCameras"));
    auto *expand = window.findChild<QPushButton *>(QStringLiteral("pbExpand"));
    auto *collapse = window.findChild<QPushButton *>(QStringLiteral("pbCollapse"));
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(view->model());
    fill(*qobject_cast<CameraModel *>(proxy->sourceModel()), cameras);
    QCoreApplication::processEvents();

    QList<double> expandMs, collapseMs;
    for (int round = 0; round < 3; ++round) {
        expandMs << clickAndSettle(expand, &window);
        collapseMs << clickAndSettle(collapse, &window);
    }
    const double first = expandMs.first();
    std::sort(expandMs.begin(), expandMs.end());
    std::sort(collapseMs.begin(), collapseMs.end());
    std::printf("%s, cameras: %d, Expand all: first %.1f ms, median %.1f ms, worst %.1f ms; "
                "Collapse all: median %.1f ms; name column %d px\n",
                setting, cameras, first, expandMs.at(1), expandMs.last(), collapseMs.at(1),
                view->header()->sectionSize(0));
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
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << std::max(1, atoi(argv[i]));
    if (sizes.isEmpty())
        sizes = {50, 1000};
    for (int cameras : sizes)
        run(cameras, "accessibility off");
    // A screen reader's bridge: events are delivered to an update handler.
    QAccessible::installUpdateHandler(swallow);
    QAccessible::setActive(true);
    for (int cameras : sizes)
        run(cameras, "accessibility on");
    return 0;
}
