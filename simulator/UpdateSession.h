#pragma once

#include "simulator/UpdateFaults.h"
#include "simulator/UpdateVerifier.h"
#include "update/UpdateKeys.h"

#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

// One update connection of one camera, in a thread of the update workers: reads the wire form
// as it arrives, lets the verifier check it, logs the result and answers as the camera's faults
// say. Deletes itself when the connection ends.
class UpdateSession : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        int cameraIndex = 0;
        QString address;
        UpdateKeys keys;
        UpdateFaults faults;
        bool log = false;
        int idleMs = 10000;
    };

    explicit UpdateSession(const Setup &setup);

    // Runs in the worker thread: takes over the accepted connection.
    void start(qintptr descriptor);

private:
    void stall();
    void readSome();
    void readRated();
    void consume(const QByteArray &bytes);
    void onDisconnected();
    void onIdle();
    void conclude();
    void answer();
    void sendText(const QByteArray &text);
    void resetConnection();

    Setup m_setup;
    UpdateVerifier verifier;
    QTcpSocket *socket = nullptr;
    QTimer rateTimer{this};
    QTimer idleTimer{this};
    qint64 received = 0;
    bool concluded = false;
};
