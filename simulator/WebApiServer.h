#pragma once

#include "simulator/SimCamera.h"

#include <QAbstractHttpServer>
#include <QSslConfiguration>

class QTcpServer;
class QTcpSocket;

// The HTTP side of one camera on port 80 of its address. Qt's server parses the
// requests; the answers are written here so that faults can delay them, withhold
// them or close the port.
class WebApiServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    WebApiServer(SimCamera *camera, bool log, quint16 port = 80, QObject *parent = nullptr);

    // Before start: serve HTTPS with this certificate and key instead of HTTP.
    void setTls(const QSslConfiguration &configuration);
    bool start(QString *error);
    // A new key for the connections that follow; open ones are closed, as a camera
    // that restarts with a new certificate closes them.
    void replaceTls(const QSslConfiguration &configuration);
    // Each request is also printed whole, so that tests can check exactly what arrived.
    void setLogRequests(bool on) { m_logRequests = on; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void updateListening();
    void closeConnections();
    static QByteArray methodName(int method);
    static QByteArray statusText(int status);
    void logRequest(const SimCamera::Request &request, const HttpReply &reply) const;

    SimCamera *m_camera;
    QTcpServer *m_tcp = nullptr;
    QSslConfiguration m_tls; // null: plain HTTP
    bool m_log;
    bool m_logRequests = false;
    quint16 m_port;
};
