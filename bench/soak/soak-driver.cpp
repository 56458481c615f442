// The tool's wiring for a long run against a simulated fleet: the real main window,
// offscreen, scanning the cameras of camera-sim, refreshing them at a fixed period, a
// live feed at rate 0, and every cycle an update run and a bulk Modify of every camera.
// Samples the resident memory and open descriptors of this process at a fixed period
// into a CSV file and fails when either grew by more than 10 % from the first cycle after
// the warm-up to the last one (the lowest sample of each). Prints one verdict line. scripts/soak.sh
// runs it in a private network namespace; run alone it refuses to start elsewhere.
#include "api/DescriptorLimit.h"
#include "app/CameraClient.h"
#include "bench/common/ResidentMemory.h"
#include "dialogs/BulkDialog.h"
#include "dialogs/LiveFeed.h"
#include "dialogs/StatusDialog.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/common/CameraCategories.h"
#include "tests/common/DialogDriver.h"
#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"
#include "update/UpdateRun.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

qint64 openDescriptors()
{
    return qint64(QDir(QStringLiteral("/proc/self/fd"))
                      .entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)
                      .size());
}

struct Sample
{
    qint64 seconds;
    qint64 rssKb;
    qint64 fds;
    int cameras;
};

bool writeUpdateFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(64 * 1024, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 131 + 7) & 0xff);
    return file.write(block) == block.size() && file.flush();
}

} // namespace

int main(int argc, char **argv)
{
    raiseDescriptorLimit();
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"minutes", "Length of the run.", "M", "60"});
    parser.addOption({"cameras", "Number of simulated cameras.", "N", "1000"});
    parser.addOption({"warmup", "Seconds before the baseline sample.", "S", "300"});
    parser.addOption({"sample", "Seconds between samples.", "S", "10"});
    parser.addOption({"refresh", "Seconds between refreshes.", "S", "60"});
    parser.addOption({"cycle", "Seconds between update runs and bulk modifies.", "S", "600"});
    parser.addOption({"csv", "Where the samples go.", "FILE", "soak-samples.csv"});
    parser.process(app);
    const int count = parser.value("cameras").toInt();
    const qint64 runMs = qint64(parser.value("minutes").toDouble() * 60000);
    const qint64 warmupMs = parser.value("warmup").toLongLong() * 1000;
    const int sampleMs = parser.value("sample").toInt() * 1000;
    const int refreshMs = parser.value("refresh").toInt() * 1000;
    const int cycleMs = parser.value("cycle").toInt() * 1000;
    if (!inPrivateNetwork()) {
        std::fprintf(stderr, "soak: run inside scripts/in-netns.sh (scripts/soak.sh does)\n");
        return 77;
    }
    QFile csv(parser.value("csv"));
    if (!csv.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "soak: cannot write %s\n", qPrintable(csv.fileName()));
        return 2;
    }
    csv.write("seconds,rss_kb,descriptors,cameras\n");
    QTemporaryDir work;
    const QString updateFile = work.filePath("update.bin");
    if (!work.isValid() || !writeUpdateFile(updateFile)) {
        std::fprintf(stderr, "soak: cannot write the update file\n");
        return 2;
    }

    SimulatorProcess sim;
    if (!sim.start({"--cameras", QString::number(count)}, 120000)) {
        std::fprintf(stderr, "soak: camera-sim did not start\n");
        return 1;
    }
    CameraClient window;
    window.show();
    // Every result box is answered at once, as a person clicking OK would.
    DialogDriver closer;
    formChild<QPushButton>(window, "pbScan")->click();
    if (!QTest::qWaitFor([&] { return window.allCameras().size() == count; }, 60000)) {
        std::fprintf(stderr, "soak: the scan found %d of %d cameras\n",
                     int(window.allCameras().size()), count);
        return 1;
    }
    formChild<QLineEdit>(window, "leWebUser")->setText("admin");
    formChild<QLineEdit>(window, "leWebPassword")->setText("admin");
    formChild<QPushButton>(window, "pbSetWebCredentials")->click();
    formChild<QLineEdit>(window, "leUser")->setText("admin");
    formChild<QLineEdit>(window, "lePassword")->setText("admin");
    formChild<QPushButton>(window, "pbSetAdminCredentials")->click();

    // The live feed on the first camera, as fast as it may go.
    formChild<QPushButton>(window, "pbLiveFeed")->click();
    auto *feed = window.findChild<LiveFeed *>();
    formChild<QLineEdit>(*feed, "leRate")->setText("0");
    formChild<QPushButton>(*feed, "pbRate")->click();

    auto *bulk = window.findChild<BulkDialog *>();
    auto *status = window.findChild<StatusDialog *>();
    auto *run = window.findChild<UpdateRun *>();
    int updateRuns = 0, modifies = 0, refreshes = 0;
    const auto cycle = [&] {
        // An update run still going (1,000 cameras take a while) is left to finish; one that
        // has ended keeps its outcome open, as a user would see it, until the next run.
        if (!run->isRunning()) {
            status->hide();
            window.runUpdate(window.allCameras(), updateFile, 4799);
            ++updateRuns;
        }
        formChild<QPushButton>(window, "pbBulkProperty")->click();
        formChild<QListView>(*bulk, "lvCameras")->selectAll();
        formChild<QPushButton>(*bulk, "pbAdd")->click();
        QAbstractItemModel *system = formChild<QTableView>(*bulk, "tvSystemProperties")->model();
        for (int row = 0; row < system->rowCount(); ++row) {
            if (system->index(row, 0).data().toString() == QLatin1String("exposure"))
                system->setData(system->index(row, 1), QString::number(10 + modifies % 20));
        }
        formChild<QPushButton>(*bulk, "pbSystemModify")->click();
        bulk->close();
        ++modifies;
    };

    QList<Sample> samples;
    QElapsedTimer clock;
    clock.start();
    int boxes = 0;
    const auto sample = [&] {
        // The closer's record of boxes would grow with the run: counted, then dropped.
        boxes += int(closer.boxes.size());
        closer.boxes.clear();
        const Sample s{clock.elapsed() / 1000, residentKiB(), openDescriptors(),
                       int(window.allCameras().size())};
        samples.append(s);
        csv.write(QStringLiteral("%1,%2,%3,%4\n")
                      .arg(s.seconds)
                      .arg(s.rssKb)
                      .arg(s.fds)
                      .arg(s.cameras)
                      .toLatin1());
        csv.flush();
    };
    QTimer sampler, refresher, cycler;
    QObject::connect(&sampler, &QTimer::timeout, sample);
    QObject::connect(&refresher, &QTimer::timeout, [&] {
        formChild<QPushButton>(window, "pbRefresh")->click();
        ++refreshes;
    });
    QObject::connect(&cycler, &QTimer::timeout, cycle);
    sample();
    sampler.start(sampleMs);
    refresher.start(refreshMs);
    cycler.start(cycleMs);
    cycle();
    QEventLoop loop;
    QTimer::singleShot(runMs, &loop, &QEventLoop::quit);
    loop.exec();
    sample();
    sampler.stop();
    refresher.stop();
    cycler.stop();

    // Sockets and buffers come and go with every refresh and cycle, so single samples
    // swing widely: growth compares the floor (the lowest sample) of the first cycle
    // after the warm-up with that of the last cycle, which a leak raises and a burst
    // does not.
    const qint64 endSeconds = samples.last().seconds;
    const qint64 windowSeconds = std::max<qint64>(cycleMs / 1000, sampleMs / 1000);
    const auto floorOf = [&](qint64 from, qint64 to, qint64 Sample::*field) {
        qint64 lowest = -1;
        for (const Sample &s : std::as_const(samples)) {
            if (s.seconds >= from && s.seconds <= to && (lowest < 0 || s.*field < lowest))
                lowest = s.*field;
        }
        return lowest;
    };
    const qint64 warmupSeconds = warmupMs / 1000;
    if (endSeconds < warmupSeconds + windowSeconds) {
        std::printf("soak: FAIL (the run ended before a cycle after the warm-up; no baseline)\n");
        return 1;
    }
    const qint64 baseFrom = warmupSeconds, baseTo = warmupSeconds + windowSeconds;
    const qint64 lastFrom = endSeconds - windowSeconds;
    const qint64 rssBase = floorOf(baseFrom, baseTo, &Sample::rssKb);
    const qint64 rssLast = floorOf(lastFrom, endSeconds, &Sample::rssKb);
    const qint64 fdBase = floorOf(baseFrom, baseTo, &Sample::fds);
    const qint64 fdLast = floorOf(lastFrom, endSeconds, &Sample::fds);
    qint64 rssMax = 0, fdMax = 0;
    for (const Sample &s : std::as_const(samples)) {
        rssMax = std::max(rssMax, s.rssKb);
        fdMax = std::max(fdMax, s.fds);
    }
    const double rssGrowth =
        100.0 * double(rssLast - rssBase) / double(std::max<qint64>(rssBase, 1));
    const double fdGrowth = 100.0 * double(fdLast - fdBase) / double(std::max<qint64>(fdBase, 1));
    const bool pass = rssGrowth <= 10.0 && fdGrowth <= 10.0 && window.allCameras().size() == count;
    std::printf("soak: %s (%.1f min, %d cameras, %d refreshes, %d update runs, %d bulk modifies, "
                "%d boxes; resident floor %lld -> %lld kB %+.1f %% (peak %lld), descriptors "
                "floor %lld -> %lld %+.1f %% (peak %lld), %lld s windows after %lld s; samples "
                "in %s)\n",
                pass ? "PASS" : "FAIL", clock.elapsed() / 60000.0, count, refreshes, updateRuns,
                modifies, boxes, rssBase, rssLast, rssGrowth, rssMax, fdBase, fdLast, fdGrowth,
                fdMax, windowSeconds, warmupSeconds, qPrintable(csv.fileName()));
    feed->onClose();
    window.close();
    sim.stop();
    return pass ? 0 : 1;
}
