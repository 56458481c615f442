// The live feed at rate 0 against one simulated camera: how many snapshot
// requests the dialog's task had out at once, how many pictures it drew, and
// whether the resident memory stays flat once the feed runs.
// Run inside a private network namespace: scripts/in-netns.sh build/bench/livefeed/bench-livefeed
// Plain executable; prints one "name: value" line per figure.

#include "api/CameraAPI.h"
#include "bench/common/ResidentMemory.h"
#include "dialogs/LiveFeed.h"
#include "model/CameraModel.h"
#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

std::tm now()
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(11, atoi(argv[1])) : 60;
    if (!inPrivateNetwork()) {
        std::fprintf(stderr, "run inside a private network namespace (scripts/in-netns.sh)\n");
        return 77;
    }
    qRegisterMetaType<QSharedPointer<CameraItem>>("QSharedPointer<CameraItem>");
    qRegisterMetaType<QSharedPointer<QByteArray>>("QSharedPointer<QByteArray>");

    SimulatorProcess sim;
    if (!sim.start({"--cameras", "1"})) {
        std::fprintf(stderr, "camera-sim did not start\n");
        return 1;
    }

    // The client in a worker thread, as the main window runs it.
    CameraModel model;
    QThread worker;
    auto *api = new CameraAPI;
    api->moveToThread(&worker);
    QObject::connect(&worker, &QThread::started, api, &CameraAPI::init);
    QObject::connect(&worker, &QThread::finished, api, &QObject::deleteLater);
    worker.start();
    QMetaObject::invokeMethod(api, [api] { api->setCredentials("admin", "admin"); });
    model.addCamera(SimulatorProcess::address(0), {{"S/N", "SN100000"}}, now());

    // Sent and answered are counted before the dialog's task sees an answer.
    int sent = 0;
    int answered = 0;
    int failed = 0;
    int mostInFlight = 0;
    QObject counter;
    QObject::connect(api, &CameraAPI::liveImage, &counter, [&] { ++answered; });
    QObject::connect(api, &CameraAPI::snapshotFailed, &counter, [&] {
        ++answered;
        ++failed;
    });

    LiveFeed feed(api, nullptr);
    QObject::connect(&feed.task(), &SnapshotTask::fetchingImage, &counter, [&] {
        ++sent;
        mostInFlight = std::max(mostInFlight, sent - answered);
    });
    feed.findChild<QLineEdit *>("leRate")->setText("0");
    feed.findChild<QPushButton *>("pbRate")->click();
    feed.show();
    feed.setCameras(allCameras(model.root().data()));
    feed.start();

    QList<qint64> resident; // one sample a second
    QElapsedTimer clock;
    clock.start();
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        resident.append(residentKiB());
        if (clock.elapsed() >= qint64(seconds) * 1000)
            app.quit();
    });
    sampler.start(1000);
    app.exec();
    feed.onClose();
    const double elapsed = double(clock.elapsed()) / 1000.0;

    worker.quit();
    worker.wait();

    const qint64 atTen = resident.value(9);
    qint64 highest = atTen;
    for (qsizetype i = 10; i < resident.size(); ++i)
        highest = std::max(highest, resident.at(i));
    std::printf("duration: %.1f s\n", elapsed);
    std::printf("requests sent: %d (%.0f per second)\n", sent, sent / elapsed);
    std::printf("answers: %d, failed: %d\n", answered, failed);
    std::printf("most requests in flight: %d\n", mostInFlight);
    std::printf("resident at 10 s: %lld KiB\n", static_cast<long long>(atTen));
    std::printf("resident at end: %lld KiB\n",
                static_cast<long long>(resident.value(resident.size() - 1)));
    std::printf("growth after 10 s (highest - at 10 s): %lld KiB\n",
                static_cast<long long>(highest - atTen));
    return mostInFlight <= 1 ? 0 : 1;
}
