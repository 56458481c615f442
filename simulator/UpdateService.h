#pragma once

#include "simulator/Fleet.h"

#include <QTcpServer>

class SimCamera;
class UpdateWorkers;

// The update port of one camera. Connections are accepted here and carried by the update
// workers; each gets the camera's administrator key and update faults as they are now.
class UpdateService : public QTcpServer
{
    Q_OBJECT
public:
    UpdateService(SimCamera *camera, UpdateWorkers *workers, const Fleet::Settings &settings,
                  QObject *parent = nullptr);

    bool start(QString *error);

    // A connection made to this camera's update port, accepted here or by the fleet's
    // shared port; a camera that takes no connections now resets it.
    void takeConnection(qintptr descriptor);
    static void refuse(qintptr descriptor);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void updateListening();

    SimCamera *m_camera;
    UpdateWorkers *m_workers;
    quint16 m_port;
    int m_idleMs;
    bool m_log;
    bool m_listens = false; // false while the fleet's shared port takes the connections
};
