#pragma once

#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QString>

#include <ctime>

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

signals:
    void foundRemote(QHostAddress sender, QMap<QString, QString> properties, std::tm received);

public slots:
    void init();
    void scan();

private slots:
    void read();
    void readMessage();

private:
    void readAnswers(QUdpSocket *socket);

    QUdpSocket *sendSocket = nullptr;
    QUdpSocket *listenSocket = nullptr;
    QHostAddress groupAddress;
    quint16 port = 4800;
    quint32 ttl = 255;
    bool ready = false;
};
