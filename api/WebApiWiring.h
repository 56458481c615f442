#pragma once

#include "CameraAPI.h"
#include "ContactTask.h"

#include <QObject>

class CameraModel;
class QThread;

// The connections between the Web-API client, the availability task, the camera
// model and the worker thread, made once here for the main window; tests and
// benchmarks use the same calls, so they exercise the window's own wiring.
class WebApiWiring
{
public:
    // init when the worker starts, deletion when it ends; contactTask may be null.
    static void connectThread(QThread *worker, CameraAPI *api, ContactTask *contactTask);
    // A new camera logs in, every login is followed by the eleven category reads.
    static void connectModel(CameraModel *model, CameraAPI *api);

    // The commands of the window (or of a stand-in with the same signals):
    // newCredentials(user, password), refresh(cam) and startExport(cam, directory).
    template <typename Commands>
    static void connectCommands(Commands *commands, CameraAPI *api, ContactTask *contactTask)
    {
        QObject::connect(commands, &Commands::startExport, api, &CameraAPI::exportResults);
        if (contactTask)
            QObject::connect(commands, &Commands::newCredentials, contactTask,
                             &ContactTask::setCredentials);
        QObject::connect(commands, &Commands::newCredentials, api, &CameraAPI::setCredentials);
        QObject::connect(commands, &Commands::refresh, api, &CameraAPI::onLogin);
    }

    template <typename Commands>
    static void connectAll(Commands *commands, QThread *worker, CameraModel *model, CameraAPI *api,
                           ContactTask *contactTask)
    {
        connectThread(worker, api, contactTask);
        connectCommands(commands, api, contactTask);
        connectModel(model, api);
    }
};
