// Fills a fleet of simulated cameras the way the main window does and reports the
// time until every camera's eleven categories are filled, the longest stall of the
// GUI thread's event loop meanwhile, and the resident memory per camera.
//
//   scripts/in-netns.sh build-NAME/bench/api/bench-api [--cameras N] [--filter TEXT]
//                                                      [--invalidate|--coalesce] [--no-contact]
//                                                      [--thread-times] [--plain]
//                                                      [--scheme http|https]
// bench/api/fill-ratio.sh runs it several times at two fleet sizes for the ratio of
// their fill times per camera; bench/api/plain-ratio.sh compares it with a bare
// QNetworkAccessManager client (--plain) doing the same logins and reads;
// bench/api/scheme-ratio.sh compares the fill over HTTPS (camera-sim --tls) with HTTP.
#include "api/CameraAPI.h"
#include "api/CertificatePins.h"
#include "api/ContactTask.h"
#include "api/DescriptorLimit.h"
#include "api/TlsTrust.h"
#include "app/WebApiWiring.h"
#include "bench/api/PlainClient.h"
#include "bench/common/ResidentMemory.h"
#include "model/CameraModel.h"
#include "model/WebScheme.h"
#include "tests/common/CameraCategories.h"
#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Counts the entries of /proc/self/fd, one per open descriptor. The listing itself holds a
// descriptor open while it reads, so that one is counted too.
int openDescriptors()
{
    // Sockets and pipes appear here as links to targets that do not exist as files. QDir lists
    // those just with the System filter; without it most network connections would be missing from
    // the count.
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                   .size());
}

// CPU time so far of each thread of process pid ("self" or a number), in ms, by
// "name (thread id)".
QMap<QString, qint64> threadTimes(const QString &pid)
{
    QMap<QString, qint64> times;
    const QString tasks = QStringLiteral("/proc/%1/task/").arg(pid);
    const long ticks = sysconf(_SC_CLK_TCK);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + tid + QStringLiteral("/stat"));
        // A thread may end between the listing and this open; it is then left out instead of
        // failing the whole snapshot.
        if (!stat.open(QIODevice::ReadOnly) || ticks <= 0)
            continue;
        // "tid (name) state ...": the name may hold spaces; utime and stime are the
        // 12th and 13th fields after it.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        // The last bracket is taken because the name may itself contain one: in "42 (a) b) S 1"
        // the name is "a) b".
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // Skipping two characters passes the bracket and the space, so fields[0] is the state
        // letter and index 11 is the 12th field. A line that is too short yields empty fields,
        // which count as 0.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        const qint64 used = fields.value(11).toLongLong() + fields.value(12).toLongLong();
        const QString name = QString::fromLatin1(line.mid(open + 1, close - open - 1));
        // Multiplying before dividing keeps the fraction of a second: 7 ticks at 100 per second
        // give 70 ms, where dividing first would give 0. The thread id in the key keeps threads of
        // the same name apart.
        times.insert(QStringLiteral("%1 (%2)").arg(name, tid), used * 1000 / ticks);
    }
    return times;
}

// TCP connections opened so far in this network namespace (the tool's, since the
// simulator opens none).
qint64 connectionsOpened()
{
    // The counter runs from the start of the namespace, so callers take the difference of two
    // readings. A file that can't be read, or one without the field, gives -1; if both readings
    // fail, the difference is 0.
    QFile snmp(QStringLiteral("/proc/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly))
        return -1;
    // Two "Tcp:" lines: the field names, then the values.
    QList<QByteArray> names;
    for (const QByteArray &line : snmp.readAll().split('\n')) {
        if (!line.startsWith("Tcp:"))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Both lines start with "Tcp:", so a name and its value have the same index once split.
        // The first line is remembered and the second one answers.
        if (names.isEmpty()) {
            names = fields;
            continue;
        }
        const qsizetype at = names.indexOf("ActiveOpens");
        // Index 0 is the "Tcp:" label itself and -1 means the field is absent, so neither can be a
        // value.
        return at > 0 ? fields.value(at).toLongLong() : -1;
    }
    return -1;
}

// Which thread bounds the fill: the threads that ran while it lasted, busiest first.
void printThreadTimes(const char *process, const QMap<QString, qint64> &before,
                      const QMap<QString, qint64> &after, qint64 fillMs, int count)
{
    QList<QPair<qint64, QString>> used;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        // A thread that started after the first snapshot has no entry there and counts from 0. One
        // that ended before the second snapshot is not reported, because the loop goes through the
        // later one.
        const qint64 ms = it.value() - before.value(it.key());
        if (ms > 0)
            used.append({ms, it.key()});
    }
    // Pairs compare by time first, so the descending order puts the busiest thread on top and the
    // name decides between equal times.
    std::sort(used.begin(), used.end(), std::greater<>());
    // The percentage is per thread against wall-clock time: 1900 ms of CPU in a 2000 ms fill
    // prints 95%, a thread that was busy nearly throughout and so limits the fill. The lower
    // bounds of 1 avoid a division by zero.
    for (const auto &[ms, name] : std::as_const(used))
        std::printf("thread time while filling: %s %-24s %6lld ms, %3.0f%% of the fill, %.2f ms "
                    "per camera\n",
                    process, qPrintable(name), ms,
                    100.0 * double(ms) / double(std::max(fillMs, qint64(1))),
                    double(ms) / std::max(count, 1));
}

// Stands in for the window: its signals and the connections it makes.
class Window : public QObject
{
    Q_OBJECT

signals:
    // WebApiWiring::connectCommands is a template that looks these signals up by name, so the
    // names and parameters must match the slots it connects them to.
    void newCredentials(QString user, QString password);
    void refresh(QSharedPointer<CameraItem> cam);
    // Nothing here emits this signal, but connectCommands refers to it and would not compile
    // without it.
    void startExport(QSharedPointer<CameraItem> cam, QString directory);
};

} // namespace

// Runs in two event loops: the first lasts until the fleet is filled or the timeout passes, the
// second watches it at rest; the report follows. Exit codes: 0 when every requested camera was
// filled, 1 when the simulator did not start, 2 for a bad option combination or an incomplete
// fill, 3 when the model refused cameras, 77 outside the private network.
int main(int argc, char **argv)
{
    raiseDescriptorLimit();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"cameras", "Number of simulated cameras.", "N", "1000"});
    parser.addOption({"filter", "Filter text of the proxy.", "TEXT", ""});
    parser.addOption({"invalidate",
                      "Invalidate the proxy on every data or availability change "
                      "(the window relies on the model's row announcements instead)."});
    parser.addOption({"coalesce", "Invalidate the proxy at most once per event-loop turn."});
    parser.addOption({"no-contact", "Leave the availability task out."});
    parser.addOption({"timeout", "Give up after this many seconds.", "S", "300"});
    parser.addOption({"tool-limit",
                      "Once the simulator runs, lower the tool's own soft descriptor limit to N "
                      "(as if it could not be raised at start-up).",
                      "N"});
    parser.addOption({"thread-times",
                      "Report the CPU time each thread of the tool and of the simulator used "
                      "while the fleet filled."});
    parser.addOption({"scheme",
                      "Web-API scheme: http, or https against camera-sim --tls (each camera's "
                      "key pinned on first use).",
                      "SCHEME", "http"});
    parser.addOption({"plain", "Fill with a bare QNetworkAccessManager client instead of the "
                               "tool (no model, no availability task)."});
    parser.addOption({"idle",
                      "Seconds to watch the filled fleet afterwards (availability "
                      "checks every 5 s).",
                      "S", "11"});
    parser.process(app);
    const int count = parser.value("cameras").toInt();

    if (!inPrivateNetwork()) {
        std::fprintf(stderr, "bench-api: run inside scripts/in-netns.sh\n");
        return 77;
    }

    const bool https = parser.value("scheme") == QLatin1String("https");
    if (!https && parser.value("scheme") != QLatin1String("http")) {
        std::fprintf(stderr, "bench-api: --scheme is http or https\n");
        return 2;
    }
    if (https && parser.isSet("plain")) {
        std::fprintf(stderr, "bench-api: --plain speaks HTTP only\n");
        return 2;
    }
    WebScheme::set(https ? WebScheme::Https : WebScheme::Http);
    // The pins of this run only, never the user's settings.
    QTemporaryDir pinDir;
    // The clients keep working with this object from the worker thread, so it must live until that
    // thread has ended. It is declared after pinDir and therefore destroyed before the directory
    // is removed.
    CertificatePins pins(pinDir.filePath(QStringLiteral("pins.ini")));

    SimulatorProcess sim;
    QElapsedTimer clock;
    clock.start();
    QStringList simArgs{"--cameras", QString::number(count)};
    if (https)
        simArgs << "--tls";
    if (!sim.start(simArgs, 120000)) {
        std::fprintf(stderr, "bench-api: camera-sim did not start\n");
        return 1;
    }
    std::printf("simulator ready with %d cameras after %lld ms\n", count, qint64(clock.elapsed()));
    // A child process inherits the limits in force when it starts. Lowering the limit after the
    // simulator is up therefore restricts this process alone.
    if (parser.isSet("tool-limit")) {
        struct rlimit limit
        {
        };
        // Reads both limits first, so that the hard limit is passed back unchanged and just the
        // soft one moves.
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = rlim_t(parser.value("tool-limit").toULongLong());
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            std::printf("could not lower the descriptor limit\n");
        std::printf("tool's soft descriptor limit: %lld\n", descriptorLimit());
    }

    // Baseline of the memory figures, read before the model, the proxy and the clients exist, so
    // that all of them count towards the cost per camera.
    const double rssStart = residentMiB();
    CameraModel model;
    QSortFilterProxyModel proxy;
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Column -1 makes the filter look at every column. With recursive filtering, a parent row
    // stays visible when a row below it matches.
    proxy.setFilterKeyColumn(-1);
    proxy.setRecursiveFilteringEnabled(true);
    proxy.setSourceModel(&model);
    proxy.setFilterRegularExpression(
        QRegularExpression(parser.value("filter"), QRegularExpression::CaseInsensitiveOption));

    Window window;
    QThread worker;
    const bool plain = parser.isSet("plain");
    // Created without a parent, since a QObject with a parent can't be moved to another thread.
    // The wiring deletes it when the worker finishes.
    auto *api = plain ? nullptr : new CameraAPI;
    // Null for --plain as well as --no-contact; the wiring functions accept a null task and leave
    // its connections out.
    ContactTask *contactTask = plain || parser.isSet("no-contact")
                                   ? nullptr
                                   : new ContactTask(model.root(), QString(), QString(), 5000);
    if (api) {
        api->setCertificatePins(&pins);
        api->moveToThread(&worker);
    }
    if (contactTask) {
        contactTask->setCertificatePins(&pins);
        contactTask->moveToThread(&worker);
    }

    // The window does not invalidate; for comparison, invalidation on every change or
    // coalesced into one per event-loop turn.
    const bool coalesce = parser.isSet("coalesce");
    // --coalesce implies invalidation, and it wins when both options are given.
    const bool invalidating = coalesce || parser.isSet("invalidate");
    bool invalidateQueued = false;
    qint64 invalidations = 0;
    // Shared by every connection that reports a change. By default it does nothing, which is how
    // the window behaves; the two options select the variants below.
    auto invalidate = [&] {
        if (!invalidating)
            return;
        if (!coalesce) {
            ++invalidations;
            proxy.invalidate();
            return;
        }
        // While a call is waiting, further changes add nothing: 30 changes handled in one turn
        // lead to one invalidation.
        if (invalidateQueued)
            return;
        invalidateQueued = true;
        QTimer::singleShot(0, &proxy, [&] {
            // Cleared before invalidating, so that a change reported during the invalidation can
            // queue the next one.
            invalidateQueued = false;
            ++invalidations;
            proxy.invalidate();
        });
    };

    if (api) {
        WebApiWiring::connectAll(&window, &worker, &model, api, contactTask);
        // The proxy as context object makes the lambda run in the GUI thread, although the client
        // lives in the worker. The proxy and the local variables above must not be touched from
        // another thread.
        QObject::connect(api, &CameraAPI::updatedData, &proxy, invalidate);
    }
    if (contactTask) {
        QObject::connect(contactTask, &ContactTask::cameraAvailable, &proxy, invalidate);
        QObject::connect(contactTask, &ContactTask::cameraUnavailable, &proxy, invalidate);
    }
    int errors = 0;
    int updates = 0;
    if (api) {
        QObject::connect(api, &CameraAPI::error, &app, [&](const QString &msg) {
            // Every error is counted, but the first five alone are printed, so that a fleet-wide
            // failure doesn't bury the report.
            if (++errors <= 5)
                std::printf("error: %s\n", qPrintable(msg));
        });
        QObject::connect(api, &CameraAPI::updatedData, &app, [&] { ++updates; });
    }
    // Started after the wiring, because the clients' init hangs on the thread's started signal and
    // a later connection would miss it.
    worker.start();

    // The cameras as discovery would have added them; those above the model's camera
    // limit are refused and left out of the fill.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    for (int i = 0; i < count; ++i)
        model.addCamera(SimulatorProcess::address(i),
                        {{"S/N", QStringLiteral("SIM%1").arg(i)}, {"uname", "cam"}}, local);
    const QList<QSharedPointer<CameraItem>> cameras = allCameras(model.root().data());
    // Taken from the tree, not from the option, so that the expected number of updates leaves
    // refused cameras out.
    const int accepted = int(cameras.size());
    if (accepted < count)
        std::printf("refused by the camera limit (%d): %d of %d cameras\n", model.cameraLimit(),
                    count - accepted, count);
    PlainClient *plainClient = nullptr;
    if (plain) {
        QList<QHostAddress> addresses;
        for (const auto &cam : cameras)
            addresses.append(cam->address());
        plainClient = new PlainClient(addresses);
        plainClient->moveToThread(&worker);
        // This client bypasses connectThread, so its deletion at the end of the worker is
        // connected here.
        QObject::connect(&worker, &QThread::finished, plainClient, &QObject::deleteLater);
    }
    // Both branches count category reads, so one end condition serves both clients. The plain
    // client's counter is atomic because it is read here while the worker increments it.
    const auto progress = [&] { return plainClient ? plainClient->reads() : updates; };
    app.processEvents();
    const double rssCameras = residentMiB();

    // The 10 ms timer whose lateness is the GUI thread's stall.
    QElapsedTimer tick;
    qint64 worstLateness = 0;
    QTimer stallTimer;
    stallTimer.setTimerType(Qt::PreciseTimer);
    stallTimer.setInterval(10);
    QObject::connect(&stallTimer, &QTimer::timeout, [&] {
        // restart returns the time since the previous tick: 37 ms means the loop was held up for
        // 27 ms beyond the interval.
        const qint64 late = tick.restart() - 10;
        worstLateness = std::max(worstLateness, late);
    });

    // A view asks the proxy for the visible rows when it repaints (about 60 times a second).
    // Descriptors in use while the fleet fills, looked at twice a second.
    int peakDescriptors = 0;
    QTimer descriptorTimer;
    descriptorTimer.setInterval(500);
    QObject::connect(&descriptorTimer, &QTimer::timeout,
                     [&] { peakDescriptors = std::max(peakDescriptors, openDescriptors()); });

    QTimer paintTimer;
    paintTimer.setInterval(16);
    QObject::connect(&paintTimer, &QTimer::timeout, [&] {
        // Does the proxy work that a repaint of up to 40 visible rows would cause. The values are
        // discarded; what matters is the time this takes in the GUI thread, which the stall timer
        // sees.
        const int rows = proxy.rowCount();
        for (int r = 0; r < std::min(rows, 40); ++r)
            proxy.data(proxy.index(r, 1));
    });

    const bool reportThreads = parser.isSet("thread-times");
    const QString simPid = QString::number(sim.processId());
    QMap<QString, qint64> toolThreads, simThreads;
    // Eleven categories per accepted camera: 1000 cameras give 11000. A read that never succeeds
    // leaves the count short, and the run then ends by the timeout.
    const qint64 expected = qint64(accepted) * 11;
    qint64 connectionsBefore = 0;
    qint64 connectionsFilled = 0;
    int handshakesFilled = 0;
    QElapsedTimer fill;
    qint64 fillMs = -1;
    QTimer done;
    done.setInterval(5);
    // Polls every 5 ms, which is also about the resolution of the fill time. A timeout takes the
    // same path as success, so the report is printed for an incomplete fill too.
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (progress() < expected && fill.elapsed() < parser.value("timeout").toLongLong() * 1000)
            return;
        // Read before the /proc files and the printing, so that their cost is not part of the fill
        // time.
        fillMs = fill.elapsed();
        connectionsFilled = connectionsOpened();
        handshakesFilled = api && api->tlsTrust() ? api->tlsTrust()->handshakes() : 0;
        // Without this stop the timer would fire again in the second event loop, find its
        // condition still met and cut the rest period short.
        done.stop();
        if (reportThreads) {
            printThreadTimes("tool", toolThreads, threadTimes(QStringLiteral("self")), fillMs,
                             count);
            printThreadTimes("sim ", simThreads, threadTimes(simPid), fillMs, count);
        }
        app.quit();
    });

    // Runs as the first step inside the event loop. The snapshots come before the clock starts,
    // and tick starts before the stall timer whose handler restarts it.
    QTimer::singleShot(0, [&] {
        if (reportThreads) {
            toolThreads = threadTimes(QStringLiteral("self"));
            simThreads = threadTimes(simPid);
        }
        connectionsBefore = connectionsOpened();
        fill.start();
        tick.start();
        stallTimer.start();
        paintTimer.start();
        descriptorTimer.start();
        done.start();
        if (plainClient) {
            // The client lives in the worker, so the call is queued to that thread, where its
            // network objects have to be used.
            QMetaObject::invokeMethod(plainClient, [plainClient] {
                plainClient->start(QStringLiteral("admin"), QStringLiteral("admin"));
            });
            return;
        }
        // onSetWebCredentials: the credentials, then onRefresh.
        emit window.newCredentials("admin", "admin");
        // Queued calls to one receiver arrive in the order they were posted, so the client has the
        // credentials before the first of these logins.
        for (const auto &cam : cameras)
            emit window.refresh(cam);
    });
    app.exec();
    // Saved now because the rest period reuses the same variable; the invalidation count is saved
    // below for the same reason.
    const qint64 fillStall = worstLateness;
    const int descriptorsFilled = openDescriptors();
    // Stopped so that the reported peak covers the fill and not the rest period.
    descriptorTimer.stop();
    const qint64 fillInvalidations = invalidations;

    // The filled fleet at rest: only the availability task's checks go on.
    worstLateness = 0;
    // No timer ran between the two loops. Without this restart the first tick would report that
    // gap as a stall.
    tick.restart();
    // The default of 11 seconds leaves room for two rounds of the 5-second availability checks.
    QTimer::singleShot(parser.value("idle").toInt() * 1000, &app, &QCoreApplication::quit);
    app.exec();
    stallTimer.stop();
    const qint64 idleStall = worstLateness;
    const int descriptorsIdle = openDescriptors();
    const qint64 idleInvalidations = invalidations - fillInvalidations;
    const qint64 connectionsIdle = connectionsOpened();

    int filled = 0;
    for (const auto &cam : cameras)
        filled += categoriesFilled(cam) ? 1 : 0;
    // The plain client writes nothing into the model, so its numbers replace those found there.
    // Its reads are known as a total, hence whole sets of eleven: 5500 reads count as 500 cameras.
    if (plainClient) {
        filled = plainClient->reads() / 11;
        updates = plainClient->reads();
        errors = plainClient->failures();
    }
    app.processEvents();
    const double rssFilled = residentMiB();
    qint64 items = 0;
    // A std::function because the lambda calls itself by name. The root item is included in the
    // count.
    std::function<void(const QSharedPointer<Item> &)> countItems =
        [&](const QSharedPointer<Item> &item) {
            ++items;
            for (int i = 0; i < item->childCount(); ++i)
                countItems(item->child(i));
        };
    countItems(model.root());

    std::printf("client: %s\n", plain ? "plain QNetworkAccessManager" : "the tool's CameraAPI");
    std::printf("cameras: %d, fully filled: %d, category updates: %d of %lld, errors: %d\n",
                accepted, filled, updates, expected, errors);
    std::printf("TCP connections opened while filling: %lld, %.2f per camera\n",
                connectionsFilled - connectionsBefore,
                double(connectionsFilled - connectionsBefore) / std::max(accepted, 1));
    std::printf("scheme: %s\n", qPrintable(WebScheme::text(WebScheme::current())));
    if (https)
        std::printf("TLS handshakes while filling: %d, %.2f per camera (the client's, not the "
                    "availability check's)\n",
                    handshakesFilled, double(handshakesFilled) / std::max(accepted, 1));
    std::printf("proxy: filter \"%s\", %s, %lld invalidations\n",
                qPrintable(parser.value("filter")),
                coalesce       ? "coalesced"
                : invalidating ? "one invalidate per updatedData"
                               : "no invalidation (as the window)",
                fillInvalidations);
    std::printf("item tree: %lld items, %.0f per camera\n", items,
                double(items) / std::max(count, 1));
    std::printf("newCredentials -> all categories filled: %lld ms\n", fillMs);
    std::printf("longest GUI event-loop stall (10 ms timer lateness): %lld ms\n", fillStall);
    std::printf("fill time per camera: %.2f ms\n", double(fillMs) / std::max(count, 1));
    std::printf("open descriptors while filling: at most %d (sampled every 500 ms)\n",
                peakDescriptors);
    std::printf("open descriptors: %d when filled (%.2f per camera), %d after the rest (%.2f per "
                "camera)\n",
                descriptorsFilled, double(descriptorsFilled) / std::max(count, 1), descriptorsIdle,
                double(descriptorsIdle) / std::max(count, 1));
    std::printf("then %s s at rest: %lld invalidations, longest stall %lld ms, errors so far %d, "
                "%lld TCP connections opened\n",
                qPrintable(parser.value("idle")), idleInvalidations, idleStall, errors,
                connectionsIdle - connectionsFilled);
    // Example of the last figure: 30 MiB at start and 130 MiB filled with 1000 cameras give 102.4
    // KiB per camera.
    std::printf("resident memory: %.1f MiB at start, %.1f MiB with %d empty cameras, %.1f MiB "
                "filled; %.1f KiB per filled camera\n",
                rssStart, rssCameras, count, rssFilled,
                (rssFilled - rssStart) * 1024.0 / std::max(count, 1));

    worker.quit();
    // Waiting ensures that the thread has ended and deleted its clients before the memory is read,
    // and before the model and the pins they use are destroyed.
    worker.wait();
    app.processEvents();
    const double rssModel = residentMiB();
    // Freed memory can stay in the allocator's heap and still count as resident. Trimming hands it
    // back, so the second figure is closer to what the model really holds.
    malloc_trim(0);
    std::printf("resident memory after the clients are gone (model alone): %.1f MiB, %.1f MiB "
                "once freed memory is returned to the system\n",
                rssModel, residentMiB());
    sim.stop();
    // Checked before the fill result: a run with refused cameras returns 3 even if all accepted
    // ones were filled.
    if (accepted < count)
        return 3;
    return filled == count ? 0 : 2;
}

#include "bench-api.moc"
