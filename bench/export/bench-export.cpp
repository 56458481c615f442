// The camera list export of a large fleet with every category filled: the time
// of one export to a file, as the Export List button writes it.
// Plain executable; prints one "name: value" line per figure.

#include "model/CameraListExport.h"
#include "model/CameraModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A model is filled once with made-up cameras, then the same list is written five times to one
// temporary file, and the median time is held against a fixed budget. The document builders depend
// on nothing but their arguments, so a given camera count yields the same documents on each run.
// Filling the model and collecting its cameras happen before any clock starts, which leaves only
// the export in the figures.
std::tm now()
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// The serial is 100000 + i, which main repeats to find the camera again. The last two groups of
// "mac" are the high and low byte of i in decimal: 300 gives 1:44.
QMap<QString, QString> discoveryAnswer(int i)
{
    return {{"S/N", QStringLiteral("SN%0").arg(100000 + i)},
            {"uname", QStringLiteral("cam%0").arg(i)},
            {"model", "ANPR-C4 Lite"},
            {"firmware", "4.2.0"},
            {"mac", QStringLiteral("02:53:49:00:%0:%1").arg(i / 256 % 256).arg(i % 256)},
            {"hostname", QStringLiteral("gate-%0").arg(i)},
            {"webapi", "http"}};
}

// A System document as a camera sends it: plain settings, a few texts that
// need quoting, and the nested "config" that the export leaves out.
QJsonObject systemDocument(int i)
{
    // The location holds a comma and double quotes, and the notes hold a line break; for i = 6 the
    // location is Gate 6, lane "2". Replacing them with plain text would take the quoting work out
    // of the measurement.
    return {{"hostname", QStringLiteral("gate-%0").arg(i)},
            {"timezone", "Europe/Berlin"},
            {"ntp", "ntp.site.local"},
            {"ntp_enabled", true},
            {"exposure", 10 + i % 7},
            {"gain", 2},
            {"brightness", 50},
            {"contrast", 50},
            {"ir_mode", "auto"},
            {"location", QStringLiteral("Gate %0, lane \"%1\"").arg(i).arg(i % 4)},
            {"language", "en"},
            {"notes", QStringLiteral("line one\nline two of camera %0").arg(i)},
            {"config", QJsonObject{{"revision", 3}, {"checksum", QString::number(i, 16)}}}};
}

QJsonObject anprDocument(int i)
{
    QJsonObject doc{{"country", "DE"},
                    {"region", "EU"},
                    {"min_confidence", 70},
                    {"plate_confidence", 60},
                    {"char_confidence", 50},
                    {"direction", "both"},
                    {"trigger", "continuous"},
                    {"repeat_timeout", 30},
                    {"whiteentries", 4},
                    {"blackentries", 2},
                    {"ignoreentries", 1},
                    {"versioninfo", QJsonObject{{"engine", "5.1.2"}}},
                    {"camlog", QJsonArray{"2026-03-01T09:00:00Z system started"}}};
    // Cycles through 1, 2 and 3, so neighbouring cameras differ in this value.
    doc.insert("lane_count", 1 + i % 3);
    return doc;
}

// A document of the other categories: the export does not read them, but they
// are part of a filled camera and of the tree it walks past.
QJsonObject otherDocument(int i, const char *name)
{
    return {{"name", QLatin1String(name)},
            {"state", "running"},
            {"value", i},
            {"items", QJsonArray{1, 2, 3}},
            {"detail", QJsonObject{{"a", 1}, {"b", "two"}}}};
}

void fill(CameraItem &cam, int i)
{
    cam.setSystem(QJsonDocument(systemDocument(i)));
    cam.setAnpr(QJsonDocument(anprDocument(i)));
    // The entry counts agree with "whiteentries" and "blackentries" in anprDocument; change them
    // together to keep a camera consistent.
    cam.setAccessLists(QJsonDocument(QJsonObject{{"white", QJsonObject{{"entries", 4}}},
                                                 {"black", QJsonObject{{"entries", 2}}}}));
    cam.setActionEvents(QJsonDocument(otherDocument(i, "action")));
    cam.setRoi(QJsonDocument(otherDocument(i, "roi")));
    cam.setActions(QJsonDocument(otherDocument(i, "actions")));
    cam.setCameraStatus(QJsonDocument(otherDocument(i, "status")));
    cam.setApplications(QJsonDocument(otherDocument(i, "apps")));
    cam.setCurrentClassifier(QJsonDocument(otherDocument(i, "classifier")));
    cam.setAvailableClassifiers(QJsonDocument(otherDocument(i, "classifiers")));
    cam.setDigitalIo(QJsonDocument(otherDocument(i, "dio")));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is not a number becomes 0 in atoi and is raised to 1, so the fleet is never empty.
    const int cameras = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    constexpr int runs = 5;
    constexpr qint64 budgetMs = 1000;

    CameraModel model;
    for (int i = 0; i < cameras; ++i) {
        const QHostAddress address(quint32(0x0a000000u + quint32(i) + 1));
        model.addCamera(address, discoveryAnswer(i), now());
        // The lookup must use the serial format of discoveryAnswer and the same address, because
        // its result is dereferenced at once.
        fill(*model.find(QStringLiteral("SN%0").arg(100000 + i), address), i);
    }
    const QList<QSharedPointer<CameraItem>> all = allCameras(model.root().data());

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    // Each run writes to this same path, so the size printed later is that of the last export. The
    // directory goes away with dir at the end of main, so the size has to be read before then.
    const QString path = dir.filePath("cameras.csv");
    std::vector<qint64> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        // The columns are taken at the start, as the button does.
        const QString failure = CameraListExport().writeFile(path, all);
        // The time is taken before the result is checked, and a failed export ends the bench
        // without printing any figures.
        times.push_back(timer.nsecsElapsed());
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(failure));
            return 1;
        }
    }
    // Both figures rely on the sorted order: the first entry is the fastest run, and with five
    // runs index 5 / 2 = 2 is the middle one.
    std::sort(times.begin(), times.end());
    const double best = double(times.front()) / 1e6;
    const double median = double(times[times.size() / 2]) / 1e6;
    std::printf("cameras: %d\n", cameras);
    std::printf("file size: %lld bytes\n", static_cast<long long>(QFileInfo(path).size()));
    std::printf("export best of %d: %.1f ms\n", runs, best);
    std::printf("export median of %d: %.1f ms\n", runs, median);
    std::printf("budget: %lld ms, %s\n", static_cast<long long>(budgetMs),
                median <= double(budgetMs) ? "met" : "MISSED");
    // Uses the same comparison as the printed verdict, so a script can go by the exit status
    // alone; 1 also stands for a failed setup or export.
    return median <= double(budgetMs) ? 0 : 1;
}
