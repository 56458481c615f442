#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QTimer>

class QUdpSocket;
class SimCamera;

// Answers discovery probes for every camera of the fleet. One socket per probe
// group receives the probes; each camera answers from a socket bound to its own
// address, so the answer's source address is the camera's.
class DiscoveryResponder : public QObject
{
    Q_OBJECT
public:
    static const QByteArray probe;

    DiscoveryResponder(const QList<SimCamera *> &cameras, const QList<QHostAddress> &groups,
                       quint16 probePort, QObject *parent = nullptr);

    bool start(QString *error);

private:
    struct Pending
    {
        int camera;
        QHostAddress target;
        quint16 port;
    };
    struct Group
    {
        QHostAddress address;
        QUdpSocket *socket;
        bool boundToGroup;
    };

    void readProbes(const Group &group);
    void sendSome();

    QList<SimCamera *> m_cameras;
    QList<QHostAddress> m_groupAddresses;
    quint16 m_probePort;
    QList<QUdpSocket *> m_answerSockets; // one per camera, same order
    QQueue<Pending> m_queue;
    QTimer m_sendTimer;
};
