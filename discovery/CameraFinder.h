#pragma once

#include "discovery/AddressList.h"

#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QString>

#include <ctime>

class QTimer;
class QUdpSocket;

// Probe groups and the answer groups the tool joins.
extern const char *const defaultGroupIPv4;
extern const char *const defaultGroupIPv6;
extern const char *const answerGroupIPv4;
extern const char *const answerGroupIPv6;

// The 12-byte discovery probe.
QByteArray probeDatagram();

// Turns one answer datagram into its property map ("S/N" always present).
QMap<QString, QString> parseAnswer(const QByteArray &datagram);

// Sends the multicast probe and parses the cameras' answers. Lives in the worker
// thread; its sockets are created there by init.
class CameraFinder : public QObject
{
    Q_OBJECT

public:
    explicit CameraFinder(QObject *parent = nullptr);
    ~CameraFinder() override;

    void configure(QHostAddress address, quint16 port, quint32 ttl);

    // Direct probes leave at this pace, so that a /16 takes about half a minute
    // and never floods the network (or the ARP tables of the routers on the way).
    static constexpr int directProbesPerTick = 20;
    static constexpr int directProbeTickMs = 10;

signals:
    void foundRemote(QHostAddress sender, QMap<QString, QString> properties, std::tm received);
    // sent of total addresses of the current direct pass have been probed.
    void directProbeProgress(qint64 sent, qint64 total);

public slots:
    void init();
    void scan();
    // Sends the probe by unicast to the configured port of every address, paced;
    // a new list replaces a pass still running.
    void probeAddresses(AddressList addresses);

private slots:
    void read();
    void readMessage();
    void sendDirectProbes();

private:
    void readAnswers(QUdpSocket *socket);

    QUdpSocket *sendSocket = nullptr;
    QUdpSocket *listenSocket = nullptr;
    QHostAddress groupAddress;
    quint16 port = 4800;
    quint32 ttl = 255;
    bool ready = false;
    QTimer *directTimer = nullptr;
    AddressList directTargets;
    AddressList::Cursor directCursor;
    qint64 directSent = 0;
};
