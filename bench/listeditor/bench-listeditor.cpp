// The access-list editor's table with the entries of many cameras: the time from
// the cameras' answers to a painted table, and the time of sorting a column.
// Plain executable; prints one "name: value" line per figure. With "load [cameras]
// [entries]" it loads the lists as the tool does and measures stalls and memory.

#include "bench/common/ResidentMemory.h"
#include "dialogs/ListEditor.h"
#include "memory/HeapTrim.h"
#include "model/AccessEntryReader.h"
#include "model/AccessEntryTable.h"
#include "model/CameraModel.h"
#include "model/EntrySync.h"
#include "model/KeyRegistries.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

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

// The same list as the camera sends it, written as text without a document in
// between, so that making it costs the bench no memory of its own.
QByteArray entriesBody(int camera, int count)
{
    QByteArray body;
    body.reserve(qsizetype(count) * 80);
    body += '[';
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            body += ',';
        const QByteArray plate = QStringLiteral("%0-%1 %2")
                                     .arg(QChar(QLatin1Char('A' + (i * 7 + camera) % 26)))
                                     .arg(QChar(QLatin1Char('A' + i % 26)))
                                     .arg((i * 7919 + camera * 31) % 10000)
                                     .toUtf8();
        if (i % 4 != 3) {
            body += "{\"always\":true,\"plate\":\"" + plate + "\"}";
            continue;
        }
        body += "{\"always\":false,\"plate\":\"" + plate +
                "\",\"schedules\":[{\"period\":{\"start\":\"2026-01-01\",\"end\":\"2026-12-31\"},"
                "\"time-span\":{\"from\":\"07:00\",\"to\":\"19:00\"},"
                "\"weekdays\":[\"Mo\",\"Tu\",\"We\",\"Th\",\"Fr\"]}]}";
    }
    body += ']';
    return body;
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// One camera a serial number, at 10.0.0.1 onwards.
QList<QSharedPointer<CameraItem>> addFleet(CameraModel &model, int cameras)
{
    for (int i = 0; i < cameras; ++i)
        model.addCamera(QHostAddress(quint32(0x0a000000u + quint32(i) + 1)),
                        {{"S/N", QStringLiteral("SN%0").arg(100000 + i)}}, std::tm{});
    return allCameras(model.root().data());
}

// The editor shown over the whole fleet with its load of the "white" list started.
void openEditor(ListEditor &editor, const QList<QSharedPointer<CameraItem>> &all)
{
    accessListNames().insert(QStringLiteral("white"));
    editor.resize(900, 600);
    editor.setCameras(all);
    editor.show();
    editor.findChild<QPushButton *>("pbLoadEntries")->click();
}

// The editor's load as the tool runs it: the answers' bytes, cut as the client
// cuts them, arrive one by one through the event loop, are read off the GUI thread
// and fill the table. Measures the longest time the event loop was held, the
// memory at its peak during the load (resident peak reset at the start, and
// sampled on every tick) and once settled, and the time a sync plans in.
int loadMode(int cameras, int perCamera)
{
    CameraModel model;
    const QList<QSharedPointer<CameraItem>> all = addFleet(model, cameras);
    ListEditor editor(nullptr);
    openEditor(editor, all);
    QApplication::processEvents();

    // The cameras' bytes as the client hands them over: all of it counts as the
    // load's memory, the whole answer too while it is being cut.
    const double startRss = residentMiB();
    const bool peakReset = resetPeakResident();
    double sampledPeak = startRss;
    std::vector<QByteArray> bodies;
    for (int i = 0; i < cameras; ++i) {
        const QByteArray answer = entriesBody(i, perCamera);
        sampledPeak = std::max(sampledPeak, residentMiB());
        bodies.push_back(AccessEntryReader::boundedBody(answer, AccessEntryReader::maxEntries + 1));
    }
    const double madeRss = residentMiB();
    for (int i = 0; i < cameras; ++i) {
        QMetaObject::invokeMethod(
            &editor,
            [&editor, cam = all.at(i), body = std::move(bodies[size_t(i)])] {
                editor.showEntriesBody(cam, QStringLiteral("white"), body);
            },
            Qt::QueuedConnection);
    }
    bodies.clear();

    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sampledPeak = std::max(sampledPeak, residentMiB());
        sinceTick.restart();
    });
    ticker.start();
    const int expected = std::min(perCamera, AccessEntryReader::maxEntries) * cameras;
    auto *view = editor.findChild<QTableView *>("tvListEntries");
    const auto loaded = [&] {
        for (const QSharedPointer<CameraItem> &cam : all) {
            if (!editor.entryTable().hasEntries(cam.data()))
                return false;
        }
        return view->model()->rowCount() >= expected;
    };
    while (!loaded() && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    view->viewport()->repaint();
    longest = std::max(longest, sinceTick.nsecsElapsed());
    const double loadTime = ms(clock.nsecsElapsed());
    const double loadedRss = residentMiB();
    // The editor hands freed memory back once the load has been quiet a while.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < HeapTrim::quietMs + 1000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ticker.stop();
    const double settledRss = residentMiB();
    // VmHWM covers the whole process life unless the reset worked.
    const double peak = peakReset ? std::max(sampledPeak, peakResidentMiB()) : sampledPeak;

    clock.restart();
    const EntrySync sync = EntrySync::plan(editor.chosenCameras(), editor.entryTable());
    const double planned = ms(clock.nsecsElapsed());

    std::printf("cameras: %d, entries each: %d, rows: %d\n", cameras, perCamera,
                view->model()->rowCount());
    std::printf("loaded in: %.1f ms\n", loadTime);
    std::printf("longest stall of the event loop: %.1f ms\n", ms(longest));
    std::printf("memory: %.0f MB at start, %.0f MB with the answers' bytes, %.0f MB loaded, "
                "%.0f MB settled, %.0f MB peak during the load (%s)\n",
                startRss, madeRss, loadedRss, settledRss, peak,
                peakReset ? "VmHWM reset at the start, and sampled" : "sampled only");
    std::printf("peak growth: %.0f MB, growth loaded: %.0f MB, growth settled: %.0f MB\n",
                peak - startRss, loadedRss - startRss, settledRss - startRss);
    std::printf("sync planned in: %.1f ms (%lld additions)\n", planned,
                static_cast<long long>(sync.additions.size()));
    std::printf("read status: %s\n", qPrintable(editor.readStatus()));
    const bool met = ms(longest) <= 100 && peak - startRss <= 300 && planned <= 1000;
    std::printf("budget: stall <= 100 ms, peak growth <= 300 MB, sync planned <= 1000 ms, "
                "%s\n",
                met ? "met" : "MISSED");
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "load") == 0)
        return loadMode(argc > 2 ? std::max(1, atoi(argv[2])) : 4,
                        argc > 3 ? std::max(1, atoi(argv[3])) : 100000);
    const int cameras = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const int perCamera = argc > 2 ? std::max(1, atoi(argv[2])) : 500;

    CameraModel model;
    const QList<QSharedPointer<CameraItem>> all = addFleet(model, cameras);
    // Parsed in the worker thread in the tool; made before the clock starts here.
    std::vector<QJsonDocument> documents;
    for (int i = 0; i < cameras; ++i)
        documents.push_back(entriesDocument(i, perCamera));

    ListEditor editor(nullptr);
    openEditor(editor, all);
    auto *view = editor.findChild<QTableView *>("tvListEntries");
    QApplication::processEvents();

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < cameras; ++i)
        editor.showEntries(all.at(i), QStringLiteral("white"), documents[size_t(i)]);
    // Read one answer at a time off the GUI thread, and shown a slice per turn.
    while (!std::all_of(all.cbegin(), all.cend(), [&](const auto &cam) {
        return editor.entryTable().hasEntries(cam.data());
    }) && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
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
