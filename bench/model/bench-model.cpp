// Figures of the camera data model at fleet scale: discovery ingest, category
// rebuilds under a filtered tree view, memory per row, filter changes.
// Plain executable; prints one "name: value" line per figure.

#include "bench/common/SyntheticFleet.h"
#include "model/CameraModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSortFilterProxyModel>

#include "model/CameraFilterProxy.h"
#include <QTreeView>

#include <malloc.h>

#include <cstdio>
#include <memory>

namespace {

int rowsUnder(Item *item)
{
    int rows = 0;
    QList<Item *> todo{item};
    while (!todo.isEmpty()) {
        Item *current = todo.takeLast();
        rows += current->childCount();
        for (const QSharedPointer<Item> &child : current->children())
            todo.append(child.data());
    }
    return rows;
}

struct Tree
{
    CameraModel model;
    CameraFilterProxy proxy; // the window's filter
    std::unique_ptr<QTreeView> view;

    void attachView()
    {
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy.setFilterKeyColumn(-1);
        proxy.setRecursiveFilteringEnabled(true);
        proxy.setSourceModel(&model);
        view = std::make_unique<QTreeView>();
        view->setModel(&proxy);
        view->resize(800, 600);
        view->show();
        QCoreApplication::processEvents();
    }

    // cameras with a System document of `members` members and some ANPR rows
    void fill(int cameras, int systemMembers, int anprMembers)
    {
        const std::tm t = localNow();
        for (int i = 0; i < cameras; ++i) {
            model.addCamera(cameraAddress(i), discoveryAnswer(i), t);
            const QSharedPointer<CameraItem> cam =
                model.find(QStringLiteral("SN%0").arg(100000 + i), cameraAddress(i));
            cam->setSystem(QJsonDocument::fromJson(jsonDocument(systemMembers, i)));
            if (anprMembers > 0)
                cam->setAnpr(QJsonDocument::fromJson(jsonDocument(anprMembers, i + 1)));
        }
        QCoreApplication::processEvents();
    }
};

void print(const QByteArray &name, double value)
{
    std::printf("%s: %.3f\n", name.constData(), value);
    std::fflush(stdout);
}

double ingestOnce(int cameras, bool withView, bool uniformRows)
{
    Tree tree;
    if (withView) {
        tree.attachView();
        tree.view->setUniformRowHeights(uniformRows);
    }
    // one probe every 500 ms: the answer time moves on every second cycle
    QList<std::tm> times;
    const std::time_t start = std::time(nullptr);
    for (int cycle = 0; cycle < 20; ++cycle) {
        const std::time_t at = start + cycle / 2;
        std::tm local{};
        localtime_r(&at, &local);
        times << local;
    }
    // Each answer is freshly parsed when it reaches the model, as from the
    // discovery socket; only addCamera (and the view's share) is timed.
    qint64 elapsed = 0;
    QElapsedTimer timer;
    for (int cycle = 0; cycle < 20; ++cycle) {
        const std::tm &t = times.at(cycle);
        for (int i = 0; i < cameras; ++i) {
            QMap<QString, QString> answer = discoveryAnswer(i);
            const QHostAddress address = cameraAddress(i);
            timer.start();
            tree.model.addCamera(address, std::move(answer), t);
            // answers arrive as queued events; let the view catch up now and then
            if (withView && i % 100 == 99)
                QCoreApplication::processEvents();
            elapsed += timer.nsecsElapsed();
        }
    }
    if (withView) {
        timer.start();
        QCoreApplication::processEvents();
        elapsed += timer.nsecsElapsed();
    }
    return double(elapsed) / (20.0 * cameras);
}

// Small fleets are scanned again with fresh models until 200,000 answers are
// in, so every size is measured over the same work; best of three, since the
// machine is shared and the lowest figure is the least disturbed.
double ingestNsPerAnswer(int cameras, bool withView, bool uniformRows = false)
{
    // (the view variants are dominated by the view itself: one scan each)
    const int scans = withView ? 1 : std::max(1, 10000 / cameras);
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        double sum = 0;
        for (int scan = 0; scan < scans; ++scan)
            sum += ingestOnce(cameras, withView, uniformRows);
        best = run == 0 ? sum / scans : std::min(best, sum / scans);
    }
    return best;
}

double rebuildUs(int cameras, const QString &filter, bool invalidate,
                 double *modelShareUs = nullptr)
{
    Tree tree;
    tree.attachView();
    tree.fill(cameras, 100, 0);
    if (!filter.isEmpty())
        tree.proxy.setFilterText(filter);
    // expand the cameras in view so the rebuilt rows are on screen
    for (int r = 0; r < std::min(cameras, 20); ++r)
        tree.view->expand(tree.proxy.index(r, 0));
    QCoreApplication::processEvents();

    QList<QJsonDocument> docs;
    for (int d = 0; d < 4; ++d)
        docs << QJsonDocument::fromJson(jsonDocument(500, d));
    const QList<QSharedPointer<CameraItem>> cams = allCameras(tree.model.root().data());
    const int rounds = 200;
    qint64 modelNs = 0;
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer own;
        own.start();
        cams.at(r % std::min(cameras, 10))->setSystem(docs.at(r % docs.size()));
        if (invalidate)
            tree.proxy.invalidate();
        modelNs += own.nsecsElapsed();
        QCoreApplication::processEvents();
    }
    if (modelShareUs)
        *modelShareUs = double(modelNs) / rounds / 1000.0;
    return double(timer.nsecsElapsed()) / rounds / 1000.0;
}

double bytesPerRow(int &rowsOut)
{
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    auto tree = std::make_unique<Tree>();
    // 16 fixed rows, 6 discovery rows, System 150 members (+15 inner rows),
    // ANPR 103 members (+10 inner rows): 300 rows per camera
    tree->fill(1000, 150, 103);
    const size_t after = mallinfo2().uordblks;
    rowsOut = rowsUnder(tree->model.root().data());
    return double(after - before) / rowsOut;
}

// One keystroke the way the window makes it: the filter text set once, no further
// invalidate. Starts from an empty filter each time so both directions are paid.
double filterMs(Tree &tree, const QString &pattern)
{
    tree.proxy.setFilterText(QString());
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    tree.proxy.setFilterText(pattern);
    QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Asks the proxy for every row, so every parent of the tree is mapped.
void mapAll(QAbstractItemModel &model, const QModelIndex &parent = {})
{
    for (int r = 0; r < model.rowCount(parent); ++r)
        mapAll(model, model.index(r, 0, parent));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // optional argument: run only one of ingest, rebuild, memory, filter
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const auto run = [&only](const char *part) { return only.isEmpty() || only == part; };

    if (run("ingest")) {
        const double ingest100 = ingestNsPerAnswer(100, false);
        const double ingest1000 = ingestNsPerAnswer(1000, false);
        const double ingest10000 = ingestNsPerAnswer(10000, false);
        print("ingest_ns_per_answer_100_cameras", ingest100);
        print("ingest_ns_per_answer_1000_cameras", ingest1000);
        print("ingest_ns_per_answer_10000_cameras", ingest10000);
        print("ingest_ratio_10000_vs_100", ingest10000 / ingest100);
        for (const bool uniform : {false, true}) {
            const QByteArray name = uniform ? "ingest_with_view_uniform_rows" : "ingest_with_view";
            const double at100 = ingestNsPerAnswer(100, true, uniform);
            const double at1000 = ingestNsPerAnswer(1000, true, uniform);
            const double at10000 = ingestNsPerAnswer(10000, true, uniform);
            print(name + "_ns_per_answer_100_cameras", at100);
            print(name + "_ns_per_answer_1000_cameras", at1000);
            print(name + "_ns_per_answer_10000_cameras", at10000);
            print(name + "_ratio_10000_vs_100", at10000 / at100);
        }
    }
    if (run("rebuild")) {
        // the main window's setting: the proxy refreshed after every category reply
        struct Variant
        {
            const char *name;
            QString filter;
            bool invalidate;
        };
        const Variant variants[] = {
            {"rebuild", QString(), false},
            {"rebuild_filtered", QStringLiteral("key0042"), false},
            {"rebuild_filtered_then_invalidate", QStringLiteral("key0042"), true}};
        for (const Variant &v : variants) {
            double share10 = 0, share1000 = 0;
            const double at10 = rebuildUs(10, v.filter, v.invalidate, &share10);
            const double at1000 = rebuildUs(1000, v.filter, v.invalidate, &share1000);
            const QByteArray name(v.name);
            print(name + "_500_rows_us_10_cameras", at10);
            print(name + "_500_rows_us_1000_cameras", at1000);
            print(name + "_ratio_1000_vs_10", at1000 / at10);
            print(name + "_model_and_proxy_us_10_cameras", share10);
            print(name + "_model_and_proxy_us_1000_cameras", share1000);
            print(name + "_model_and_proxy_ratio_1000_vs_10", share1000 / share10);
        }
    }
    if (run("memory")) {

        int rows = 0;
        const double perRow = bytesPerRow(rows);
        print("memory_rows_1000_cameras", rows);
        print("memory_bytes_per_row", perRow);
    }
    if (run("filter")) {

        Tree tree;
        tree.attachView();
        tree.fill(1000, 150, 103);
        print("filter_rows", rowsUnder(tree.model.root().data()));
        print("filter_ms_matching_almost_nothing", filterMs(tree, QStringLiteral("SN100777")));
        print("filter_ms_matching_half", filterMs(tree, QStringLiteral("even")));
        mapAll(tree.proxy);
        print("filter_ms_every_parent_mapped_matching_almost_nothing",
              filterMs(tree, QStringLiteral("SN100777")));
        mapAll(tree.proxy);
        print("filter_ms_every_parent_mapped_matching_half",
              filterMs(tree, QStringLiteral("even")));
    }
    return 0;
}
