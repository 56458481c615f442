// The fleet overview in the real main window at fleet scale (default 10,000 cameras,
// each with a System document of 40 members and an ANPR document of 20): the stalls the
// tree alone causes (a scan burst of every camera in one turn, the category reads of
// every camera) against the same with the overview in front, the overview's first
// showing and each column's sort, and the resident memory before and after.
//
//   build/bench/app/bench-overview [cameras]
#include "app/CameraClient.h"
#include "bench/common/ResidentMemory.h"
#include "bench/common/SyntheticFleet.h"
#include "dialogs/FleetOverview.h"
#include "model/CameraModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>

namespace {

// Runs what, then the event loop until idle, the repaint included: one stall of the window.
template <typename F> double stall(QWidget *window, F what)
{
    QElapsedTimer timer;
    timer.start();
    what();
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
        window->repaint();
    }
    return timer.nsecsElapsed() / 1e6;
}

// Every camera answers one probe; the answers arrive in one turn of the loop.
void scanBurst(CameraModel &model, int cameras)
{
    const std::tm local = localNow();
    for (int i = 0; i < cameras; ++i)
        model.queueCamera(cameraAddress(i), discoveryAnswer(i), local);
}

// The System and ANPR reads of every camera, as their replies hand them over.
void readCategories(CameraModel &model)
{
    const QList<QSharedPointer<CameraItem>> cameras = allCameras(model.root().data());
    for (int i = 0; i < cameras.size(); ++i) {
        cameras.at(i)->setSystem(QJsonDocument::fromJson(jsonDocument(40, i)));
        cameras.at(i)->setAnpr(QJsonDocument::fromJson(jsonDocument(20, i + 1)));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QApplication app(argc, argv);
    const int cameras = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;

    CameraClient window;
    window.resize(1366, 768);
    window.show();
    QCoreApplication::processEvents();
    auto *tree = window.findChild<QTreeView *>(QStringLiteral("tvCameras"));
    auto *model = qobject_cast<CameraModel *>(
        qobject_cast<QSortFilterProxyModel *>(tree->model())->sourceModel());
    auto *views = window.findChild<QTabWidget *>(QStringLiteral("twCameraViews"));
    auto *overview = window.findChild<FleetOverview *>(QStringLiteral("fleetOverview"));
    QTableView *table = overview->view();
    std::printf("cameras: %d\n", cameras);
    std::printf("resident memory, empty window: %.1f MiB\n", residentMiB());

    // The tree in front: the figures the window has without the overview showing.
    const double treeBurst = stall(&window, [&] { scanBurst(*model, cameras); });
    const double treeReads = stall(&window, [&] { readCategories(*model); });
    const double treeMemory = residentMiB();
    std::printf("tree in front: scan burst %.1f ms, category reads %.1f ms, resident %.1f MiB\n",
                treeBurst, treeReads, treeMemory);

    // Two System values as columns, then the overview comes to the front.
    overview->setPropertyColumns({QStringLiteral("key0002"), QStringLiteral("key0003")});
    const double shown = stall(&window, [&] { views->setCurrentWidget(overview); });
    std::printf("overview first shown: %.1f ms\n", shown);
    double worstSort = 0;
    for (int column = 0; column < table->model()->columnCount(); ++column) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            const double ms = stall(&window, [&] { table->sortByColumn(column, order); });
            worstSort = std::max(worstSort, ms);
            std::printf("sort by %s %s: %.1f ms\n",
                        qPrintable(table->model()->headerData(column, Qt::Horizontal).toString()),
                        order == Qt::AscendingOrder ? "up" : "down", ms);
        }
    }
    const double selectAll = stall(&window, [&] { table->selectAll(); });
    const double toTree = stall(&window, [&] { views->setCurrentIndex(0); });
    const double toOverview = stall(&window, [&] { views->setCurrentWidget(overview); });
    std::printf("select all %.1f ms; to the tree with the selection %.1f ms, and back %.1f ms\n",
                selectAll, toTree, toOverview);
    const double overviewMemory = residentMiB();
    std::printf("resident with the overview shown and sorted: %.1f MiB (+%.1f MiB)\n",
                overviewMemory, overviewMemory - treeMemory);

    // The same work with the overview in front, sorted by a chosen column.
    table->clearSelection();
    table->sortByColumn(int(FleetOverviewModel::fixedColumns), Qt::AscendingOrder);
    // The overview tells its changed rows a moment later, together: that turn is counted in.
    FleetOverviewModel *rows = overview->overviewModel();
    const double overviewReads = stall(&window, [&] {
        readCategories(*model);
        rows->announceChanges();
    });
    model->clear();
    QCoreApplication::processEvents();
    const double overviewBurst = stall(&window, [&] {
        scanBurst(*model, cameras);
        QCoreApplication::processEvents();
        rows->announceChanges();
    });
    const double overviewReadsAfter = stall(&window, [&] {
        readCategories(*model);
        rows->announceChanges();
    });
    std::printf("overview in front: scan burst %.1f ms, category reads %.1f ms (again %.1f ms)\n",
                overviewBurst, overviewReadsAfter, overviewReads);
    std::printf("worst overview stall: %.1f ms against the tree's scan burst %.1f ms\n",
                std::max({shown, worstSort, selectAll, toTree, toOverview}), treeBurst);
    return 0;
}
