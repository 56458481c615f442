// Times the bulk dialog with a large fleet: setCameras, then every camera moved to
// "Selected Cameras" with ">>" and back with "<<", each with the views updated. For
// comparison the same move on the dialog's models and views announced row by row.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bulk/bench-bulkdialog [--cameras N] [--runs R]
#include "dialogs/BulkDialog.h"
#include "model/CameraList.h"
#include "model/KeyRegistries.h"
#include "model/RootItem.h"
#include "model/StatusFilter.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QListView>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>

namespace {

// Runs what, then lets the views lay out and paint; milliseconds taken.
qint64 timed(const std::function<void()> &what)
{
    QElapsedTimer clock;
    clock.start();
    what();
    QApplication::processEvents();
    // The first pass may queue more work, such as a delayed item layout or a repaint; the second
    // pass brings that into the measured time too.
    QApplication::processEvents();
    return clock.elapsed();
}

// Searches the whole subtree. The result is null unless both the type and the object name match,
// and main uses it straight away, so the names given there must stay those of the dialog's
// widgets.
template <typename T> T *child(QWidget &parent, const char *name)
{
    return parent.findChild<T *>(QString::fromLatin1(name));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"cameras", "Number of cameras.", "N", "5000"});
    parser.addOption({"runs", "Repetitions; the slowest is reported.", "R", "5"});
    parser.addOption({"skip-rows", "Leave out the row-by-row comparison."});
    parser.process(app);
    const int count = parser.value("cameras").toInt();
    // toInt gives 0 for text that is not a number, so "--runs 0" and "--runs x" both become one
    // run, and the maxima below hold a real timing.
    const int runs = std::max(1, parser.value("runs").toInt());

    // Filled before the dialog is constructed, so that whatever it reads from these registries is
    // already there.
    for (int i = 0; i < 40; ++i) {
        systemKeys().insert(QStringLiteral("system_key_%1").arg(i));
        anprKeys().insert(QStringLiteral("anpr_key_%1").arg(i));
    }
    accessListNames() += {"white", "black", "ignore"};

    const QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    QList<QSharedPointer<CameraItem>> cameras;
    for (int i = 0; i < count; ++i)
        cameras.append(QSharedPointer<CameraItem>::create(
            i + 1, QStringLiteral("SN%1").arg(100000 + i), QHostAddress(0x0a000001u + quint32(i)),
            std::tm{}, root));

    BulkDialog dialog;
    dialog.show();
    // The cost of the first showing falls here, outside the timings.
    QApplication::processEvents();
    auto *available = child<QListView>(dialog, "lvCameras");
    auto *selected = child<QListView>(dialog, "lvSelectedCameras");
    auto *add = child<QPushButton>(dialog, "pbAdd");
    auto *remove = child<QPushButton>(dialog, "pbRemove");

    qint64 worstSet = 0, worstAdd = 0, worstRemove = 0;
    bool moved = true;
    for (int run = 0; run < runs; ++run) {
        worstSet = std::max(worstSet, timed([&] { dialog.setCameras(cameras); }));
        // Marking the rows is part of the measured move, not only the click.
        worstAdd = std::max(worstAdd, timed([&] {
                                available->selectAll();
                                add->click();
                            }));
        // Checked between the timings, so the counting adds nothing to them. Once false, moved
        // stays false through the later runs.
        moved =
            moved && available->model()->rowCount() == 0 && selected->model()->rowCount() == count;
        worstRemove = std::max(worstRemove, timed([&] {
                                   selected->selectAll();
                                   remove->click();
                               }));
        moved =
            moved && available->model()->rowCount() == count && selected->model()->rowCount() == 0;
    }
    // The worst case for runs: every other camera, so that no two changed rows touch.
    dialog.setCameras(cameras);
    // Settles the views after the refill, so that the scattered move is timed alone.
    QApplication::processEvents();
    const qint64 scattered = timed([&] {
        QItemSelection every;
        // Rows 0, 2, 4 and so on: 5 cameras give 3 marked rows and 4 give 2, which is the (count +
        // 1) / 2 checked below. The ranges are gathered first and handed over in one select call,
        // so the selection changes once instead of once per row.
        for (int row = 0; row < count; row += 2)
            every.select(available->model()->index(row, 0), available->model()->index(row, 0));
        available->selectionModel()->select(every, QItemSelectionModel::Select);
        add->click();
    });
    moved = moved && selected->model()->rowCount() == (count + 1) / 2;

    std::printf("bulk dialog with %d cameras, slowest of %d runs:\n", count, runs);
    std::printf("  setCameras: %lld ms\n", worstSet);
    std::printf("  select all, \">>\": %lld ms\n", worstAdd);
    std::printf("  select all, \"<<\": %lld ms\n", worstRemove);
    std::printf("  every other camera marked, \">>\": %lld ms\n", scattered);
    std::printf("  every camera moved and back: %s\n", moved ? "yes" : "NO");

    // The comparison is only printed; it has no part in the exit status.
    if (!parser.isSet("skip-rows")) {
        // The same models and views, each change announced on its own row.
        QList<CameraEntry> entries;
        for (const auto &cam : cameras)
            entries.append({BulkDialog::availableState, cam});
        // The list is given the address of entries, which is declared before it and so outlives
        // it.
        CameraList list;
        StatusFilter left(BulkDialog::availableState), right(BulkDialog::selectedState);
        left.setSourceModel(&list);
        right.setSourceModel(&list);
        list.setList(&entries);
        QListView leftView, rightView;
        for (QListView *view : {&leftView, &rightView}) {
            // Lets the view take one item's size for all of them instead of measuring each.
            view->setUniformItemSizes(true);
            view->setSelectionMode(QAbstractItemView::MultiSelection);
        }
        leftView.setModel(&left);
        rightView.setModel(&right);
        leftView.show();
        rightView.show();
        QApplication::processEvents();
        const qint64 rows = timed([&] {
            leftView.selectAll();
            // The row is an index into the source list, not into the filtered left view, so it
            // stays valid while entries leave that view.
            for (int row = 0; row < count; ++row)
                list.setState(row, BulkDialog::selectedState);
        });
        // Goes the opposite way, so it depends on the loop above having moved the entries to the
        // right. For 3 cameras the list holds 0, 1, 2 and is passed in a single call.
        const qint64 runsMs = timed([&] {
            rightView.selectAll();
            QList<int> all(count);
            std::iota(all.begin(), all.end(), 0);
            list.setStates(all, BulkDialog::availableState);
        });
        std::printf("  for comparison, the same move on bare views: row by row %lld ms, as one "
                    "run %lld ms\n",
                    rows, runsMs);
    }
    // Status 0 needs every move complete and each dialog timing at 200 ms or less; 201 ms already
    // gives 2.
    return moved && scattered <= 200 && worstSet <= 200 && worstAdd <= 200 && worstRemove <= 200
               ? 0
               : 2;
}
