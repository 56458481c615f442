#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QTimer>

class QNetworkDatagram;
class QUdpSocket;
class SimCamera;

// Answers discovery probes for a set of cameras. One socket per probe group
// receives the probes; the answers leave through one socket per address family,
// each datagram carrying its camera's address as source, so a large fleet needs
// no socket per camera.
class DiscoveryResponder : public QObject
{
    Q_OBJECT
public:
    static const QByteArray probe;

    DiscoveryResponder(const QList<SimCamera *> &cameras, const QList<QHostAddress> &groups,
                       quint16 probePort, int answersPerBatch, bool directProbes,
                       QObject *parent = nullptr);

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
    bool listenOnCameraAddresses(QString *error);
    void readDirectProbes(int camera, QUdpSocket *socket);
    void enqueueAnswer(int camera, const QHostAddress &group, const QNetworkDatagram &received);
    void sendSome();

    QList<SimCamera *> m_cameras;
    QList<QHostAddress> m_groupAddresses;
    quint16 m_probePort;
    int m_answersPerBatch;
    bool m_directProbes;
    QUdpSocket *m_answerSocketV4 = nullptr;
    QUdpSocket *m_answerSocketV6 = nullptr;
    QList<int> m_interfaceIndex; // per camera, same order; 0 when unknown
    QQueue<Pending> m_queue;
    QTimer m_sendTimer;
};
