// A Scan in the real main window against a simulated fleet: the time from pressing
// Scan until every camera has its row, and the longest stall of the GUI thread
// meanwhile.
//
//   scripts/in-netns.sh build/bench/discovery/bench-scan [--cameras N]
#include "app/CameraClient.h"
#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window reads and stores its settings: keep them out of the user's store.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"cameras", "Number of simulated cameras.", "N", "1000"});
    parser.addOption({"timeout", "Give up after this many seconds.", "S", "30"});
    parser.process(app);
    const int count = parser.value("cameras").toInt();
    if (!inPrivateNetwork()) {
        std::fprintf(stderr, "bench-scan: run inside scripts/in-netns.sh\n");
        return 77;
    }

    SimulatorProcess sim;
    if (!sim.start({"--cameras", QString::number(count)}, 120000)) {
        std::fprintf(stderr, "bench-scan: camera-sim did not start\n");
        return 1;
    }
    CameraClient window;
    window.resize(1000, 800);
    window.show();
    QCoreApplication::processEvents();

    qint64 longestStallMs = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestStallMs = std::max(longestStallMs, sinceTick.restart()); });
    sinceTick.start();
    ticker.start(5);

    QElapsedTimer clock;
    clock.start();
    window.findChild<QPushButton *>(QStringLiteral("pbScan"))->click();
    const qint64 deadline = parser.value("timeout").toLongLong() * 1000;
    qsizetype rows = 0;
    while (rows < count && clock.elapsed() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        rows = window.allCameras().size();
    }
    const qint64 elapsed = clock.elapsed();
    std::printf("cameras: %d\n", count);
    std::printf("scan: %lld of %d cameras in the tree after %lld ms\n",
                static_cast<long long>(rows), count, static_cast<long long>(elapsed));
    std::printf("longest GUI stall meanwhile: %lld ms (5 ms timer)\n",
                static_cast<long long>(longestStallMs - 5));
    return rows == count ? 0 : 1;
}
