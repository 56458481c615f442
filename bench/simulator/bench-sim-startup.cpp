// Starts camera-sim with a large fleet and reports how long it takes until it is
// ready, how much memory it holds, and how it copes with one discovery round and
// one login and read per camera.
#include "bench/common/ResidentMemory.h"
#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkDatagram>
#include <QNetworkReply>
#include <QSet>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>

namespace {
// Polls the event loop for ms milliseconds instead of sleeping, so this thread's timers and socket
// events are still handled. The 10 is the longest one pass may take while events keep coming,
// which bounds the overrun.
void wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// One probe; returns the number of distinct cameras that answered within 5 s.
int discoveryRound(int expected, qint64 *elapsedMs)
{
    QUdpSocket socket;
    // Port 0 lets the system pick a free port; the answers are then read from this same socket.
    socket.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    socket.setMulticastInterface(loopbackInterface());
    socket.setReadBufferSize(0);
    // UDP datagrams wait in the kernel's buffer and are dropped once it is full, and a large fleet
    // answers one probe in a burst. Linux may grant less than the 4 MiB asked for.
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 * 1024 * 1024);
    // Keyed by sender address, so a camera that answers twice counts once.
    QSet<QString> senders;
    QElapsedTimer t;
    t.start();
    socket.writeDatagram("Hello there!", QHostAddress(QStringLiteral("239.192.13.230")), 4800);
    // A full round ends with the last missing answer, so its time is that of the slowest camera;
    // an incomplete one shows about 5000 ms.
    while (t.elapsed() < 5000 && senders.size() < expected) {
        socket.waitForReadyRead(50);
        // One wake-up can stand for many datagrams, so the queue is emptied before waiting again.
        while (socket.hasPendingDatagrams())
            senders.insert(socket.receiveDatagram().senderAddress().toString());
    }
    *elapsedMs = t.elapsed();
    return int(senders.size());
}

// Logs in to every camera and reads its system properties; returns the successes.
// Each request closes its connection: a client keeping one per camera open would
// need as many descriptors in the simulator again as it has cameras. The session
// cookie is carried by hand: a shared cookie jar is searched linearly on every
// request and would make this client the bottleneck.
int loginAndRead(int cameras, qint64 *elapsedMs)
{
    QNetworkAccessManager manager;
    int ok = 0;
    int outstanding = 0;
    QElapsedTimer t;
    t.start();
    // All logins are posted before the event loop runs again, so the cameras are served in
    // parallel and no handler runs until the loop at the end of the function.
    for (int i = 0; i < cameras; ++i) {
        const QString host = SimulatorProcess::address(i).toString();
        QNetworkRequest login(QUrl(QStringLiteral("http://%1/login").arg(host)));
        login.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        // Turns a silent camera into an error reply, so that its finished signal still comes and
        // outstanding can fall to 0.
        login.setTransferTimeout(10000);
        login.setRawHeader("Connection", "close");
        login.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        QNetworkReply *reply = manager.post(login, "username=admin&password=admin");
        ++outstanding;
        // reply and host are captured by value because they change with each pass; the counters
        // and the manager are shared by reference.
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply, host] {
            reply->deleteLater();
            if (reply->error() != QNetworkReply::NoError) {
                // A failed login ends this camera's turn. With 3 cameras and one failed login,
                // outstanding goes from 3 to 2 here and to 0 after the two reads, and ok ends at
                // 2.
                --outstanding;
                return;
            }
            QNetworkRequest read(QUrl(QStringLiteral("http://%1/properties/system").arg(host)));
            read.setTransferTimeout(10000);
            read.setRawHeader("Connection", "close");
            read.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
            const QList<QNetworkCookie> cookies =
                reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
            if (!cookies.isEmpty())
                read.setRawHeader("Cookie",
                                  cookies.first().toRawForm(QNetworkCookie::NameAndValueOnly));
            // outstanding is not raised again: the camera's one count passes from the login to the
            // read and falls when the read ends.
            QNetworkReply *second = manager.get(read);
            QObject::connect(second, &QNetworkReply::finished, second, [&, second] {
                second->deleteLater();
                if (second->error() == QNetworkReply::NoError)
                    ++ok;
                --outstanding;
            });
        });
    }
    while (outstanding > 0 && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    *elapsedMs = t.elapsed();
    return ok;
}
} // namespace

// Returns 2 outside the private network and 1 if a simulator does not become ready. Cameras that
// fail to answer or serve show only in the printed counts, not in the exit code.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int cameras = 1000;
    int runs = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--cameras"))
            cameras = args.at(i + 1).toInt();
        // At least one run is needed, since the statistics below index startTimes; text that is no
        // number gives 0 and becomes 1.
        if (args.at(i) == QLatin1String("--runs"))
            runs = qMax(1, args.at(i + 1).toInt());
    }
    if (!inPrivateNetwork()) {
        std::fprintf(stderr, "bench-sim-startup binds cameras and probes: run it inside "
                             "scripts/in-netns.sh\n");
        return 2;
    }

    QList<qint64> startTimes;
    qint64 rssReady = 0, rssAfter = 0, discoveryMs = 0, httpMs = 0;
    int found = 0, served = 0;
    for (int run = 0; run < runs; ++run) {
        SimulatorProcess sim;
        QElapsedTimer t;
        t.start();
        if (!sim.start({QStringLiteral("--cameras"), QString::number(cameras)}, 60000)) {
            std::fprintf(stderr, "camera-sim did not become ready\n");
            return 1;
        }
        startTimes.append(t.elapsed());
        wait(200);
        rssReady = std::max(rssReady, residentKiB(sim.processId()));
        // Only the last run gets traffic, and after its own ready reading, so rssReady never
        // includes memory taken by probes or logins.
        if (run == runs - 1) {
            found = discoveryRound(cameras, &discoveryMs);
            served = loginAndRead(cameras, &httpMs);
            rssAfter = residentKiB(sim.processId());
        }
        sim.stop();
    }
    std::sort(startTimes.begin(), startTimes.end());
    std::printf("cameras: %d\n", cameras);
    // The median is the element at size / 2 of the sorted list: index 1 of 3 runs, and with 4 runs
    // index 2, the upper of the two middle values.
    std::printf("time until ready: median %lld ms, min %lld ms, max %lld ms (%d runs)\n",
                static_cast<long long>(startTimes.at(startTimes.size() / 2)),
                static_cast<long long>(startTimes.first()),
                static_cast<long long>(startTimes.last()), runs);
    std::printf("resident memory when ready: %.1f MB (VmRSS, largest of the runs)\n",
                rssReady / 1024.0);
    std::printf("discovery: %d of %d cameras answered one probe in %lld ms\n", found, cameras,
                static_cast<long long>(discoveryMs));
    std::printf("web-api: %d of %d cameras served a login and a read in %lld ms\n", served, cameras,
                static_cast<long long>(httpMs));
    std::printf("resident memory after that traffic: %.1f MB\n", rssAfter / 1024.0);
    return 0;
}
