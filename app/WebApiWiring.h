#pragma once

#include "api/CameraAPI.h"
#include "api/ContactTask.h"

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
    // The availability check of a camera whose login by api is under way waits for that
    // login's outcome instead of sending one of its own; contactTask may be null.
    static void connectAvailability(CameraAPI *api, ContactTask *contactTask);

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

    // The eleven operations of the bulk dialog (or of a stand-in with the same
    // signals), each to the client's slot of the same name, queued to its thread.
    template <typename Operations>
    static void connectBulkOperations(Operations *dialog, CameraAPI *api)
    {
        QObject::connect(dialog, &Operations::reinit, api, &CameraAPI::reinit);
        QObject::connect(dialog, &Operations::reset, api, &CameraAPI::reset);
        QObject::connect(dialog, &Operations::reboot, api, &CameraAPI::reboot);
        QObject::connect(dialog, &Operations::uploadAccessList, api, &CameraAPI::uploadAccessList);
        QObject::connect(dialog, &Operations::downloadAccessList, api,
                         &CameraAPI::downloadAccessList);
        QObject::connect(dialog, &Operations::setSystemProperties, api,
                         &CameraAPI::setSystemProperties);
        QObject::connect(dialog, &Operations::setANPRProperties, api,
                         &CameraAPI::setANPRProperties);
        QObject::connect(dialog, &Operations::addAccessListEntry, api,
                         &CameraAPI::addAccessListEntry);
        QObject::connect(dialog, &Operations::deleteAccessListEntry, api,
                         &CameraAPI::deleteAccessListEntry);
        QObject::connect(dialog, &Operations::uploadClassifier, api, &CameraAPI::uploadClassifier);
        QObject::connect(dialog, &Operations::defaultToClassifier, api,
                         &CameraAPI::defaultToClassifier);
    }

    template <typename Commands>
    static void connectAll(Commands *commands, QThread *worker, CameraModel *model, CameraAPI *api,
                           ContactTask *contactTask)
    {
        connectThread(worker, api, contactTask);
        connectCommands(commands, api, contactTask);
        connectModel(model, api);
        connectAvailability(api, contactTask);
    }
};
