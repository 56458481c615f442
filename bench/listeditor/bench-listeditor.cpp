// The access-list editor's table with the entries of many cameras: the time from
// the cameras' answers to a painted table, and the time of sorting a column.
// Plain executable; prints one "name: value" line per figure.

#include "dialogs/ListEditor.h"
#include "model/AccessEntryTable.h"
#include "model/CameraModel.h"
#include "model/KeyRegistries.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A camera's list of count entries: three in four "always", the rest scheduled.
QJsonDocument entriesDocument(int camera, int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        const QString plate = QStringLiteral("%0-%1 %2")
                                  .arg(QChar(QLatin1Char('A' + (i * 7 + camera) % 26)))
                                  .arg(QChar(QLatin1Char('A' + i % 26)))
                                  .arg((i * 7919 + camera * 31) % 10000);
        if (i % 4 != 3) {
            list.append(QJsonObject{{"always", true}, {"plate", plate}});
            continue;
        }
        list.append(QJsonObject{
            {"always", false},
            {"plate", plate},
            {"schedules",
             QJsonArray{QJsonObject{
                 {"period", QJsonObject{{"start", "2026-01-01"}, {"end", "2026-12-31"}}},
                 {"time-span", QJsonObject{{"from", "07:00"}, {"to", "19:00"}}},
                 {"weekdays", QJsonArray{"Mo", "Tu", "We", "Th", "Fr"}}}}}});
    }
    return QJsonDocument(list);
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int cameras = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const int perCamera = argc > 2 ? std::max(1, atoi(argv[2])) : 500;

    CameraModel model;
    for (int i = 0; i < cameras; ++i)
        model.addCamera(QHostAddress(quint32(0x0a000000u + quint32(i) + 1)),
                        {{"S/N", QStringLiteral("SN%0").arg(100000 + i)}}, std::tm{});
    const QList<QSharedPointer<CameraItem>> all = allCameras(model.root().data());
    // Parsed in the worker thread in the tool; made before the clock starts here.
    std::vector<QJsonDocument> documents;
    for (int i = 0; i < cameras; ++i)
        documents.push_back(entriesDocument(i, perCamera));

    accessListNames().insert(QStringLiteral("white"));
    ListEditor editor(nullptr);
    editor.resize(900, 600);
    editor.setCameras(all);
    editor.show();
    editor.findChild<QPushButton *>("pbLoadEntries")->click();
    auto *view = editor.findChild<QTableView *>("tvListEntries");
    QApplication::processEvents();

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < cameras; ++i)
        editor.showEntries(all.at(i), QStringLiteral("white"), documents[size_t(i)]);
    QApplication::processEvents();
    view->viewport()->repaint();
    const qint64 shown = clock.nsecsElapsed();

    std::printf("cameras: %d, entries each: %d, rows: %d\n", cameras, perCamera,
                view->model()->rowCount());
    std::printf("answers to painted table: %.1f ms\n", ms(shown));

    double slowest = 0;
    const struct
    {
        int column;
        Qt::SortOrder order;
        const char *name;
    } sorts[] = {{AccessEntryTable::PlateColumn, Qt::AscendingOrder, "plate ascending"},
                 {AccessEntryTable::PlateColumn, Qt::DescendingOrder, "plate descending"},
                 {AccessEntryTable::CameraColumn, Qt::AscendingOrder, "camera"},
                 {AccessEntryTable::IndexColumn, Qt::AscendingOrder, "index"},
                 {AccessEntryTable::WeekdaysColumn, Qt::AscendingOrder, "weekdays"},
                 {AccessEntryTable::StartColumn, Qt::DescendingOrder, "start"}};
    for (const auto &sort : sorts) {
        clock.restart();
        view->sortByColumn(sort.column, sort.order);
        QApplication::processEvents();
        view->viewport()->repaint();
        const double took = ms(clock.nsecsElapsed());
        slowest = std::max(slowest, took);
        std::printf("sort by %s (painted): %.1f ms\n", sort.name, took);
    }
    // The table's own sort, without the view's reaction to the new order.
    AccessEntryTable bare;
    for (int i = 0; i < cameras; ++i)
        bare.setEntries(all.at(i), AccessEntry::listFromDocument(documents[size_t(i)]));
    clock.restart();
    bare.sort(AccessEntryTable::PlateColumn, Qt::AscendingOrder);
    std::printf("sort by plate, table alone: %.1f ms\n", ms(clock.nsecsElapsed()));

    const bool met = ms(shown) <= 1000 && slowest <= 200;
    std::printf("budget: show <= 1000 ms, sort <= 200 ms, %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
