#pragma once

#include "api/CameraAPI.h"
#include "api/CertificatePins.h"
#include "app/WebApiWiring.h"
#include "model/CameraModel.h"
#include "tests/api/QueuedSpy.h"
#include "tests/common/CameraCategories.h"
#include "tests/common/SimulatorProcess.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QMetaObject>
#include <QObject>
#include <QTest>
#include <QThread>

#include <ctime>

// One accessList the client emitted, its arguments by name.
struct AccessListRead
{
    QSharedPointer<CameraItem> cam;
    QString list;
    QJsonDocument entries;
};

// One recorded emission, such as h.accessLists.at(0).
inline AccessListRead accessListRead(const QList<QVariant> &args)
{
    return {args.at(0).value<QSharedPointer<CameraItem>>(), args.at(1).toString(),
            args.at(2).toJsonDocument()};
}

// A camera model on the test thread and a client in a worker thread, wired the way
// the main window wires them, against the real simulator.
class ApiHarness
{
public:
    // pins: the camera keys HTTPS connections are checked against (null: the
    // client's own).
    explicit ApiHarness(CertificatePins *pins = nullptr)
        : tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest),
          api(new CameraAPI), errors(api, &CameraAPI::error, &context),
          successes(api, &CameraAPI::success, &context),
          updates(api, &CameraAPI::updatedData, &context),
          logins(api, &CameraAPI::loggedIn, &context),
          connectionErrors(api, &CameraAPI::connectionError, &context),
          images(api, &CameraAPI::liveImage, &context),
          accessLists(api, &CameraAPI::accessList, &context),
          snapshotFailures(api, &CameraAPI::snapshotFailed, &context)
    {
        api->setCertificatePins(pins);
        api->moveToThread(&worker);
        WebApiWiring::connectThread(&worker, api, nullptr);
        QObject::connect(api, &CameraAPI::error, &context, [this] { events << "error"; });
        QObject::connect(api, &CameraAPI::connectionError, &context,
                         [this] { events << "connectionError"; });
        worker.start();
    }

    ~ApiHarness()
    {
        worker.quit();
        worker.wait();
    }

    bool startSim(const QStringList &args) { return sim.start(QStringList{"--log"} + args); }

    // newCamera logs in, loggedIn reads the eleven categories: the window's wiring.
    void wireLikeWindow() { WebApiWiring::connectModel(&model, api); }

    QSharedPointer<CameraItem> addCamera(int index, const QString &serial = QString())
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        const QString sn = serial.isNull() ? QStringLiteral("SIM%1").arg(index) : serial;
        model.addCamera(SimulatorProcess::address(index), {{QStringLiteral("S/N"), sn}}, local);
        return allCameras(model.root().data()).constLast();
    }

    // Starts the simulator with args, adds its first camera (named serial when one is
    // given) and sets the usual credentials, without a login. A null handle when the
    // simulator did not start.
    QSharedPointer<CameraItem> startWithCamera(const QStringList &args = {"--cameras", "1"},
                                               const QString &serial = QString())
    {
        if (!startSim(args))
            return {};
        const QSharedPointer<CameraItem> cam = addCamera(0, serial);
        setCredentials(QStringLiteral("admin"), QStringLiteral("admin"));
        return cam;
    }

    template <typename F> void inWorker(F &&f)
    {
        QMetaObject::invokeMethod(api, std::forward<F>(f), Qt::QueuedConnection);
    }

    void setCredentials(const QString &user, const QString &password)
    {
        inWorker([this, user, password] { api->setCredentials(user, password); });
    }

    void login(const QSharedPointer<CameraItem> &cam)
    {
        inWorker([this, cam] { api->onLogin(cam); });
    }

    // Waits until every request sent so far, and what followed from it, is handled
    // and the category rows have been rebuilt on this thread.
    bool waitIdle(int timeoutMs = 10000)
    {
        QMetaObject::invokeMethod(
            api, [] {}, Qt::BlockingQueuedConnection);
        if (!QTest::qWaitFor([this] { return api->activeRequests() == 0; }, timeoutMs))
            return false;
        QMetaObject::invokeMethod(
            api, [] {}, Qt::BlockingQueuedConnection);
        // What the worker queued to this thread by now, and what that posts in turn (no
        // condition tells when the rows are rebuilt).
        QTest::qWait(20);
        return true;
    }

    static void setLastLogin(const QSharedPointer<CameraItem> &cam,
                             std::chrono::system_clock::time_point t)
    {
        QMutexLocker lock(&cam->mutex);
        cam->setLastLogin(t);
    }

    static std::chrono::system_clock::time_point lastLogin(const QSharedPointer<CameraItem> &cam)
    {
        QMutexLocker lock(&cam->mutex);
        return cam->lastLogin();
    }

    // Log lines of the simulator that match METHOD PATH for one camera address.
    int countRequests(const QHostAddress &address, const QString &method, const QString &path)
    {
        return sim.countLogLines(address.toString(), method, path);
    }

    SimulatorProcess sim;
    CameraModel model;
    QAbstractItemModelTester tester;
    QThread worker;
    CameraAPI *api;
    // Lives in the test thread; what the client emits is recorded there.
    QObject context;
    QueuedSpy errors;
    QueuedSpy successes;
    QueuedSpy updates;
    QueuedSpy logins;
    QueuedSpy connectionErrors;
    QueuedSpy images;
    QueuedSpy accessLists;
    QueuedSpy snapshotFailures;
    QStringList events; // error and connectionError in the order they arrived
};
