// The bulk Modify of a large fleet through the real main window: scan the simulated
// cameras, set the credentials, open Bulk Operations, select every camera and Modify
// three system properties. Reports whether every PATCH succeeded, the time from the
// click to the last success text, the longest stall of the GUI thread's event loop
// meanwhile, and the size of the largest result box.
//
//   scripts/in-netns.sh build/bench/bulk/bench-bulkmodify [--cameras N]
#include "api/DescriptorLimit.h"
#include "app/CameraClient.h"
#include "dialogs/BulkDialog.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/common/CameraCategories.h"
#include "tests/common/DialogDriver.h"
#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Matched verbatim against each line of an Information box, so it has to stay identical to the
// text the application shows. If the two differ, successes stays at 0 and the wait after the click
// runs until its timeout.
const QString changed = QStringLiteral("Changed sytem property");

// Texts of one result box: all of them are under its details when it is capped.
QStringList boxTexts(const ShownBox &box)
{
    // Empty parts are dropped because the callers count entries: "a\n\nb" gives two texts, not
    // three, and a trailing newline adds none.
    return (box.detailedText.isEmpty() ? box.text : box.detailedText)
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Exit codes: 77 outside the private network, 1 when the simulator, the scan or the category reads
// do not get ready, 2 when the Modify ran but missed its criteria, 0 otherwise.
int main(int argc, char **argv)
{
    raiseDescriptorLimit();
    QTemporaryDir configHome;
    // Set before the application and window exist, so that settings kept under the XDG config
    // directory go to a temporary one, which is removed when main returns.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"cameras", "Number of simulated cameras.", "N", "1000"});
    parser.addOption({"timeout", "Give up after this many seconds.", "S", "120"});
    parser.process(app);
    const int count = parser.value("cameras").toInt();
    const int timeoutMs = parser.value("timeout").toInt() * 1000;
    if (!inPrivateNetwork()) {
        std::fprintf(stderr, "bench-bulkmodify: run inside scripts/in-netns.sh\n");
        return 77;
    }

    SimulatorProcess sim;
    if (!sim.start({"--cameras", QString::number(count)}, 120000)) {
        std::fprintf(stderr, "bench-bulkmodify: camera-sim did not start\n");
        return 1;
    }
    CameraClient window;
    window.show();
    DialogDriver closer;
    formChild<QPushButton>(window, "pbScan")->click();
    // The count must match exactly; a scan that finds fewer cameras ends here after 20 s instead
    // of giving figures for a smaller fleet.
    if (!QTest::qWaitFor([&] { return window.allCameras().size() == count; }, 20000)) {
        std::fprintf(stderr, "bench-bulkmodify: the scan found %d cameras\n",
                     int(window.allCameras().size()));
        return 1;
    }
    formChild<QLineEdit>(window, "leWebUser")->setText("admin");
    formChild<QLineEdit>(window, "leWebPassword")->setText("admin");
    formChild<QPushButton>(window, "pbSetWebCredentials")->click();
    const QList<QSharedPointer<CameraItem>> cameras = window.allCameras();
    // Modify is timed only once every camera's categories are filled, so the initial reads do not
    // count towards its figures.
    if (!QTest::qWaitFor(
            [&] { return std::all_of(cameras.cbegin(), cameras.cend(), categoriesFilled); },
            timeoutMs)) {
        std::fprintf(stderr, "bench-bulkmodify: not every camera was read\n");
        return 1;
    }
    QTest::qWait(500);
    closer.reset();

    formChild<QPushButton>(window, "pbBulkProperty")->click();
    auto *dialog = window.findChild<BulkDialog *>();
    auto *available = formChild<QListView>(*dialog, "lvCameras");
    available->selectAll();
    formChild<QPushButton>(*dialog, "pbAdd")->click();
    QAbstractItemModel *system = formChild<QTableView>(*dialog, "tvSystemProperties")->model();
    const QMap<QString, QString> values{{"exposure", "20"}, {"gain", "3"}, {"brightness", "60"}};
    for (int row = 0; row < system->rowCount(); ++row) {
        const QString name = system->index(row, 0).data().toString();
        // Properties outside the map keep their cells untouched, so only these three are edited.
        if (values.contains(name))
            system->setData(system->index(row, 1), values.value(name));
    }

    // The 10 ms timer whose lateness is the GUI thread's stall.
    QElapsedTimer tick;
    qint64 worstLateness = 0;
    QTimer stallTimer;
    stallTimer.setTimerType(Qt::PreciseTimer);
    stallTimer.setInterval(10);
    // restart() returns the time since the previous tick and begins the next measurement. A gap of
    // 34 ms counts as 24 ms late; an early tick is negative and cannot lower the maximum, which
    // starts at 0.
    QObject::connect(&stallTimer, &QTimer::timeout,
                     [&] { worstLateness = std::max(worstLateness, tick.restart() - 10); });

    int successes = 0, errors = 0, linesShown = 0, tallest = 0;
    // Still -1 in the report if no Information box was shown.
    qint64 lastSuccessMs = -1;
    QElapsedTimer clock;
    // Tallies each result box by its lines, since one box can carry the results of many cameras.
    // The lambda holds references to the counters and clock here in main.
    closer.whileOpen = [&](int index) {
        const ShownBox &box = closer.boxes.at(index);
        const QStringList texts = boxTexts(box);
        if (box.icon == QMessageBox::Information) {
            successes += int(std::count_if(texts.cbegin(), texts.cend(),
                                           [](const QString &t) { return t.contains(changed); }));
            lastSuccessMs = clock.elapsed();
        } else {
            if (errors == 0 && !texts.isEmpty())
                std::printf("first error: %s\n", qPrintable(texts.first()));
            // In a box with any other icon every line counts as one error.
            errors += int(texts.size());
        }
        // Counts the text on display, not the details, so a capped box reports its visible size:
        // two newlines make three lines.
        linesShown = std::max(linesShown, int(box.text.count(QLatin1Char('\n'))) + 1);
        tallest = std::max(tallest, box.height);
    };
    // One text per camera and property: 1000 cameras with three values give 3000.
    const int expected = count * int(values.size());
    clock.start();
    // Must run before the first timeout, which reads tick through restart().
    tick.start();
    stallTimer.start();
    formChild<QPushButton>(*dialog, "pbSystemModify")->click();
    // Errors count towards the total too, so a failed PATCH does not hold the wait until the
    // timeout. The comparison is >= because one box can add several texts at once.
    if (!QTest::qWaitFor([&] { return successes + errors >= expected; }, timeoutMs))
        std::fprintf(stderr, "bench-bulkmodify: not every text arrived in time\n");
    // The stall timer keeps running a little longer, so a stall just after the last text is still
    // recorded.
    QTest::qWait(300);
    stallTimer.stop();

    std::printf("cameras: %d, selected: %d, PATCHes succeeded: %d of %d, errors: %d\n", count,
                formChild<QListView>(*dialog, "lvSelectedCameras")->model()->rowCount(), successes,
                expected, errors);
    std::printf("Modify -> last success text shown: %lld ms\n", lastSuccessMs);
    std::printf("longest GUI event-loop stall (10 ms timer lateness): %lld ms\n", worstLateness);
    std::printf("result boxes: %d, largest shows %d lines, %d px tall (screen %d px)\n",
                int(closer.boxes.size()), linesShown, tallest,
                window.screen() ? window.screen()->availableGeometry().height() : 0);
    window.close();
    sim.stop();
    // Success needs every text, no error and a stall of at most 100 ms; 3000 of 3000 with a stall
    // of 101 ms still returns 2.
    return successes == expected && errors == 0 && worstLateness <= 100 ? 0 : 2;
}
