// An update run through the window's real runUpdate path against camera-sim: wall time, the
// tool's peak resident memory, aggregate throughput against bench-packaging's single-file rate,
// every camera's answer, the error boxes, and the longest stall of the GUI thread's event loop.
//
//   scripts/in-netns.sh build/bench/update/bench-update-run [--cameras N] [--size-mib M]
//       [--never-read PERCENT] [--timeout-ms MS]
//   scripts/in-netns.sh sh -c 'ulimit -Sn 1024; build/bench/update/bench-update-run ...'
//
// With --never-read, that share of the cameras, listed first, accept the update connection and
// never read from it (camera-sim's update-stall); the good ones behind them must not wait.

#include "api/DescriptorLimit.h"
#include "app/CameraClient.h"
#include "model/CameraModel.h"
#include "tests/common/DialogDriver.h"
#include "update/UpdateRun.h"
#include "update/UpdateTask.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>

namespace {

// The field is matched as a line prefix, so callers pass it with its colon: for "VmHWM:" a line
// "VmHWM:   2048 kB" gives "2048 kB". No match gives "unknown", as an unreadable file does.
QByteArray procStatus(const char *field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return "unknown";
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).simplified();
    return "unknown";
}

qint64 softDescriptorLimit()
{
    struct rlimit limit;
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 ? qint64(limit.rlim_cur) : -1;
}

// A size of 0 leaves an empty file and still succeeds; main() lets 0 through.
bool writeRandomFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Needs no initial fill, since each pass overwrites the whole block: 1048576 bytes are 262144
    // quint32 values with nothing left over.
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (qint64 left = size; left > 0; left -= block.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()),
                                              block.size() / 4);
        // The last write is cut to what remains: 2.5 MiB goes out as 1, 1 and 0.5 MiB, after which
        // left is negative and the loop ends.
        if (file.write(block.constData(), qMin<qint64>(left, block.size())) < 0)
            return false;
    }
    return true;
}

// bench-packaging's single-file rate in MB/s for this file, or 0.
double packagingRate(const QString &file, const QString &out)
{
    QProcess bench;
    bench.start(QStringLiteral(CDAS_BENCH_PACKAGING), {file, out});
    // Waits up to ten minutes. A failed start also lands here, and the 0 then makes main() print a
    // ratio of 0 instead of dividing by it.
    if (!bench.waitForFinished(600000) || bench.exitCode() != 0)
        return 0;
    const QString output = QString::fromLocal8Bit(bench.readAllStandardOutput());
    // Captures the number before MB/s: "packaging: 0.50 s, 128.0 MB/s" gives 128.0.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("packaging:\\s+[0-9.]+ s, ([0-9.]+) MB/s")).match(output);
    QFile::remove(out);
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

// The texts of the message boxes the run opened, each with its details.
QStringList boxTexts(const DialogDriver &closer)
{
    QStringList texts;
    for (const ShownBox &box : closer.boxes)
        texts << box.text + (box.detailedText.isEmpty() ? QString() : '\n' + box.detailedText);
    return texts;
}

// How long the GUI thread's event loop keeps a queued call waiting: a thread of its own posts
// one every 10 ms with its time and the GUI thread notes the delay, as it would for input or a
// paint. The longest gap between ticks of a 10 ms timer on the GUI thread is noted as well.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        tick.setTimerType(Qt::PreciseTimer);
        // restart() returns the time since the previous tick, so taking off the 10 ms period
        // leaves the lateness: a gap of 35 ms counts as 25.
        connect(&tick, &QTimer::timeout, this,
                [this] { worstTimerGap = qMax(worstTimerGap, tickClock.restart() - 10); });
        // The probe timer must run on a thread other than the one it measures, or a blocked GUI
        // thread would hold back the probes too. prober is the connection's context object, so the
        // lambda below runs on its thread.
        prober.moveToThread(&proberThread);
        probeTimer.moveToThread(&proberThread);
        probeTimer.setTimerType(Qt::PreciseTimer);
        connect(&probeTimer, &QTimer::timeout, &prober, [this] {
            const qint64 sent = clock.elapsed();
            // Queued to this object, which lives on the GUI thread, so the inner lambda waits its
            // turn in that event loop. The time between sent and its execution is the stall.
            QMetaObject::invokeMethod(
                this,
                [this, sent] {
                    const qint64 delay = clock.elapsed() - sent;
                    if (delay > worst) {
                        worst = delay;
                        worstAt = sent;
                    }
                    // The comparison adds 0 or 1; a delay of exactly 100 ms is not counted.
                    over += delay > 100;
                },
                Qt::QueuedConnection);
        });
        proberThread.start();
    }
    ~StallMeter() override
    {
        // The thread has to be over before the members are destroyed: destroying a QThread that
        // still runs aborts the program.
        proberThread.quit();
        proberThread.wait();
    }
    void start()
    {
        // Both clocks start before the timers, because the first tick and the first probe already
        // read them.
        clock.start();
        tickClock.start();
        tick.start(10);
        // A QTimer may be started and stopped only from its own thread, so the call is posted
        // there.
        QMetaObject::invokeMethod(
            &probeTimer, [this] { probeTimer.start(10); }, Qt::QueuedConnection);
    }
    void stop()
    {
        tick.stop();
        // Blocks until the prober thread has stopped its timer, so no probe is posted after stop()
        // returns. Calling stop() from the prober thread itself would deadlock.
        QMetaObject::invokeMethod(
            &probeTimer, [this] { probeTimer.stop(); }, Qt::BlockingQueuedConnection);
    }

    // These four results are written on the GUI thread alone, by the queued probe and by the tick,
    // so they need no lock. Read them there, after stop().
    qint64 worst = 0;
    qint64 worstAt = 0;
    int over = 0;
    qint64 worstTimerGap = 0;

private:
    QElapsedTimer clock;
    QElapsedTimer tickClock;
    QTimer tick;
    QThread proberThread;
    QObject prober;
    QTimer probeTimer;
};

} // namespace

int main(int argc, char *argv[])
{
    // Has to be read before the raise below, which would hide the limit the shell set.
    const qint64 limitAtStart = softDescriptorLimit();
    // As the tool's own start-up does.
    const qint64 limitRaised = raiseDescriptorLimit();

    // QApplication picks its platform plugin while it is constructed, so this must come first;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quellon"));
    QCoreApplication::setApplicationName(QStringLiteral("Marovent-bench"));

    QCommandLineParser parser;
    const QCommandLineOption camerasOption("cameras", "Number of cameras (default 100).", "N",
                                           "100");
    const QCommandLineOption sizeOption("size-mib", "Update file size in MiB (default 64).", "M",
                                        "64");
    const QCommandLineOption neverReadOption(
        "never-read", "Percent of the cameras, listed first, that never read (default 0).",
        "PERCENT", "0");
    const QCommandLineOption timeoutOption(
        "timeout-ms", "The run's transfer time-out in ms (default the tool's own).", "MS",
        QString::number(UpdateTask::defaultTransferTimeoutMs));
    parser.addOptions({camerasOption, sizeOption, neverReadOption, timeoutOption});
    parser.addHelpOption();
    parser.process(app);
    // toInt() gives 0 for text that is no number, and the check below refuses 0 cameras and a 0
    // time-out.
    const int cameras = parser.value(camerasOption).toInt();
    const qint64 size = parser.value(sizeOption).toLongLong() * 1024 * 1024;
    const int neverReadPercent = parser.value(neverReadOption).toInt();
    const int timeoutMs = parser.value(timeoutOption).toInt();
    if (cameras <= 0 || size < 0 || neverReadPercent < 0 || neverReadPercent > 100 ||
        timeoutMs <= 0) {
        std::fprintf(stderr, "bad --cameras, --size-mib, --never-read or --timeout-ms\n");
        return 2;
    }
    // Integer division rounds down: 7 cameras at 50 percent make 3 stalled and 4 good.
    const int stalled = cameras * neverReadPercent / 100;
    const int good = cameras - stalled;

    QTemporaryDir dir;
    const QString file = dir.filePath("update.bin");
    if (!dir.isValid() || !writeRandomFile(file, size)) {
        std::fprintf(stderr, "cannot write the update file\n");
        return 1;
    }
    // Measured before the simulator and the run start, so that they don't compete with it for the
    // cores.
    const double singleRate = packagingRate(file, dir.filePath("packaged.out"));

    QProcess sim;
    sim.setProgram(QStringLiteral(CDAS_SIM_PATH));
    QStringList simArgs{"--cameras", QString::number(cameras)};
    // 100 cameras at 10 percent give faults for indexes 0 to 9, the same ones the model is given
    // first below.
    for (int i = 0; i < stalled; ++i)
        simArgs << "--fault" << QStringLiteral("%1:update-stall").arg(i);
    sim.setArguments(simArgs);
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start();
    // Waits for the "ready" line, up to 60 s for output, so that the run doesn't begin before the
    // simulator reports itself up.
    if (!sim.waitForStarted() || !sim.waitForReadyRead(60000) ||
        !sim.readLine().startsWith("ready")) {
        std::fprintf(stderr, "camera-sim did not start (run inside scripts/in-netns.sh)\n");
        return 1;
    }

    // Declared before the window, so it is there for the window's first box and outlives it.
    DialogDriver closer;
    CameraClient window;
    window.show();
    auto *tree = window.findChild<QTreeView *>("tvCameras");
    auto *model = qobject_cast<CameraModel *>(
        qobject_cast<QSortFilterProxyModel *>(tree->model())->sourceModel());
    std::tm now{};
    for (int i = 0; i < cameras; ++i)
        model->addCamera(
            QHostAddress(QHostAddress(QStringLiteral("127.0.0.2")).toIPv4Address() + quint32(i)),
            {{"S/N", QStringLiteral("SN%1").arg(100000 + i)}}, now);
    QDeadlineTimer added(30000);
    while (window.allCameras().size() < cameras && !added.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    window.findChild<QLineEdit *>("leUser")->setText("admin");
    window.findChild<QLineEdit *>("lePassword")->setText("admin");
    window.findChild<QPushButton *>("pbSetAdminCredentials")->click();
    // Drops boxes opened during the set-up; any box left in the list at the end fails the
    // benchmark.
    closer.boxes.clear();

    auto *run = window.findChild<UpdateRun *>();
    run->setTransferTimeout(timeoutMs);
    StallMeter stalls;
    QElapsedTimer wall;
    // When the last good camera was updated, looked at every 10 ms.
    qint64 goodDoneMs = -1;
    QTimer goodWatch;
    QObject::connect(&goodWatch, &QTimer::timeout, [&] {
        // The negative check keeps the first time seen. The timer shares the GUI thread, so a
        // stall there delays this reading as well.
        if (goodDoneMs < 0 && run->model()->updated() >= good)
            goodDoneMs = wall.elapsed();
    });
    goodWatch.start(10);
    stalls.start();
    wall.start();
    window.runUpdate(window.allCameras(), file, 4799);
    const qint64 startMs = wall.elapsed();
    // The window's own kind of loop, left when the run has its outcome.
    QEventLoop loop;
    QObject::connect(run, &UpdateRun::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30 * 60 * 1000, &loop, &QEventLoop::quit);
    // A run that ended inside runUpdate() sent its signal before the connection above existed, and
    // the loop would then sit until the 30-minute guard.
    if (run->isRunning())
        loop.exec();
    const qint64 wallMs = wall.elapsed();
    // Covers a last good camera that finished between the final look of goodWatch and the end of
    // the run.
    if (goodDoneMs < 0 && run->model()->updated() >= good)
        goodDoneMs = wallMs;
    // Let the last rows and boxes arrive.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    stalls.stop();

    int updated = 0;
    QMap<QString, int> others;
    for (const auto &camera : window.allCameras()) {
        const QString text = camera->updateStatusRow()->data(1).toString();
        if (text.startsWith("Updated (at "))
            ++updated;
        else
            ++others[text.section(" (at ", 0, 0)];
    }
    // False when the guard timer, not the run, ended the loop.
    const bool ended = !run->isRunning();
    const QString outcome = run->model()->outcomeText();
    int timedOut = 0;
    for (int i = 0; i < run->model()->rowCount(); ++i)
        timedOut += run->model()->result(i).startsWith("The transfer timed out");
    const QStringList texts = boxTexts(closer);
    const int resourceErrors =
        int(texts.filter(QRegularExpression("resources|Could not open")).size());

    // Decimal megabytes: 64 MiB to 100 cameras is 6710.9 MB, and over 20 s that is 335.5 MB/s.
    const double totalMB = double(size) * cameras / 1e6;
    const double rate = wallMs > 0 ? totalMB / (wallMs / 1000.0) : 0;
    const int cores = QThread::idealThreadCount();
    // Assumes one file per core at a time: 200 MB/s with 8 cores and 100 cameras gives 1600 MB/s,
    // with 4 cameras 800.
    const double ideal = singleRate * qMin(cores, cameras);

    std::printf("cameras:            %d, file %lld bytes, %d cores\n", cameras, size, cores);
    std::printf("descriptor limit:   soft %lld at start, %lld after the start-up raise\n",
                limitAtStart, limitRaised);
    std::printf("runUpdate returned: %lld ms\n", startMs);
    std::printf("never reading:      %d cameras listed first, transfer time-out %d ms\n", stalled,
                timeoutMs);
    std::printf("wall time:          %.2f s until the outcome%s: %s\n", wallMs / 1000.0,
                ended ? "" : " (NOT ENDED)", qPrintable(outcome));
    std::printf("good ones updated:  %.2f s for all %d (%.2f x the time-out)%s\n",
                goodDoneMs / 1000.0, good, double(goodDoneMs) / timeoutMs,
                goodDoneMs < 0 ? " (NOT ALL)" : "");
    std::printf("timed out:          %d of %d never reading\n", timedOut, stalled);
    std::printf("answers:            %d of %d \"Updated\"", updated, cameras);
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        std::printf(", %d \"%s\"", it.value(), qPrintable(it.key()));
    std::printf("\n");
    std::printf("error boxes:        %lld (resource errors: %d)\n", qint64(texts.size()),
                resourceErrors);
    for (const QString &text : texts.mid(0, 3))
        std::printf("  %s\n", qPrintable(text.left(300)));
    // Covers this process only; the simulator and bench-packaging run as processes of their own.
    std::printf("peak RSS (tool):    %s\n", procStatus("VmHWM:").constData());
    std::printf("GUI stall:          a queued call waited at most %lld ms (at %lld ms into the "
                "run), %d times over 100 ms\n",
                stalls.worst, stalls.worstAt, stalls.over);
    std::printf("GUI timer:          a 10 ms timer fired at most %lld ms late\n",
                stalls.worstTimerGap);
    std::printf("throughput:         %.1f MB/s aggregate (file bytes)\n", rate);
    std::printf("packaging, 1 file:  %.1f MB/s (bench-packaging) x min(%d cores, %d cameras) = "
                "%.1f MB/s\n",
                singleRate, cores, cameras, ideal);
    std::printf("ratio:              %.3f (aggregate / ideal)\n", ideal > 0 ? rate / ideal : 0);

    sim.write("quit\n");
    sim.waitForFinished(5000);
    // Speed and stalls don't affect the exit code. With 10 of 100 cameras stalled it takes 90
    // updated, 10 timed out, a finished run and no box to return 0.
    const bool ok = ended && updated == good && timedOut == stalled && texts.isEmpty();
    return ok ? 0 : 1;
}
