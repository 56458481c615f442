// Throughput of the answer parser for growing answers (the cost per byte must
// stay flat), and, inside a private network namespace, how many answers per
// second a CameraFinder in its worker thread turns into emissions.
#include "discovery/CameraFinder.h"
#include "tests/common/TestNetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QThread>
#include <QUdpSocket>

#include <cstdio>

namespace {

// Two separate measurements run one after the other and print their figures to stdout. The parser
// part builds each input with shaped and parses it repeatedly on the main thread. The finder part
// sends identical multicast datagrams from the main thread while the finder works in its own; an
// atomic counter carries the progress back and paces the sender.
QByteArray shaped(const QByteArray &kind, int size)
{
    QByteArray data;
    if (kind == "random") {
        // The fixed seed gives the same bytes on each run, and the range 1 to 255 leaves out zero
        // bytes.
        QRandomGenerator random(7);
        data.resize(size);
        for (char &c : data)
            c = char(random.bounded(1, 256));
    } else if (kind == "lines") {
        for (int i = 0; data.size() < size; ++i)
            data += "key" + QByteArray::number(i) + ": value " + QByteArray::number(i) + "\r\n";
    } else {
        data = QByteArray(size, ' ').replace("  ", ": ");
    }
    // Only the "lines" kind can overshoot, since its loop adds whole lines; the cut may fall
    // inside one.
    data.truncate(size);
    return data;
}

void benchParser()
{
    std::printf("parseAnswer: ns per byte by answer size\n%-10s", "size");
    const QList<QByteArray> kinds = {"random", "lines", "separators"};
    for (const QByteArray &kind : kinds)
        std::printf("%12s", kind.constData());
    std::printf("\n");
    for (const int size : {1024, 4096, 16384, 65507}) {
        std::printf("%-10d", size);
        for (const QByteArray &kind : kinds) {
            const QByteArray data = shaped(kind, size);
            int rounds = 0;
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < 300) {
                // The volatile store keeps the compiler from dropping the parse as unused.
                volatile auto entries = parseAnswer(data).size();
                (void)entries;
                ++rounds;
            }
            std::printf("%12.2f", double(timer.nsecsElapsed()) / rounds / size);
        }
        std::printf("\n");
    }
}

void benchFinder()
{
    if (!inPrivateNetwork()) {
        std::printf("finder flood: skipped (run through scripts/in-netns.sh)\n");
        return;
    }
    QThread thread;
    // It has no parent, because an object with a parent cannot be moved to another thread;
    // deleteLater on finished frees it.
    auto *finder = new CameraFinder;
    finder->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, finder, &CameraFinder::init);
    QObject::connect(&thread, &QThread::finished, finder, &QObject::deleteLater);
    QAtomicInt emitted = 0;
    // The direct connection counts in the emitting thread, so no event queue delays the figure;
    // the counter is atomic because the main thread reads it meanwhile.
    QObject::connect(
        finder, &CameraFinder::foundRemote, finder, [&emitted] { emitted.fetchAndAddRelaxed(1); },
        Qt::DirectConnection);
    thread.start();
    // Blocks until the worker has run configure, so no datagram leaves earlier. init has already
    // run by then, as started is emitted before the thread's event loop begins.
    QMetaObject::invokeMethod(
        finder, [finder] { finder->configure(QHostAddress(defaultGroupIPv4), 4800, 16); },
        Qt::BlockingQueuedConnection);

    QUdpSocket camera;
    camera.bind(QHostAddress::LocalHost, 0);
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces())
        camera.setMulticastInterface(iface);
    QByteArray answer = "S/N: 000000\r\nuname: cam\r\n";
    for (int i = 0; i < 30; ++i)
        answer += "property" + QByteArray::number(i) + ": some value of a camera\r\n";

    constexpr int total = 100000;
    constexpr int burst = 40;
    QElapsedTimer timer;
    timer.start();
    int sent = 0;
    while (sent < total && timer.elapsed() < 60000) {
        for (int i = 0; i < burst; ++i, ++sent)
            camera.writeDatagram(answer, QHostAddress(answerGroupIPv4), 4900);
        // Waiting for the whole burst keeps at most 40 answers outstanding, so the socket buffer
        // is not flooded. If one is lost, the count stays behind and this waits until the 60 s
        // limit, which ends both loops.
        while (emitted.loadRelaxed() < sent && timer.elapsed() < 60000)
            QThread::usleep(50);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("finder flood: %d of %d answers (%d bytes each) in %.2f s = %.0f answers/s\n",
                emitted.loadRelaxed(), sent, int(answer.size()), seconds,
                emitted.loadRelaxed() / seconds);
    // The thread must have ended before this returns, since the counting lambda refers to the
    // local counter.
    thread.quit();
    thread.wait();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchParser();
    benchFinder();
    return 0;
}
