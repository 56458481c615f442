#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

// What the tests' stand-in cameras share: port 80 on a loopback address, one socket
// per connection, requests cut at the blank line and their Content-Length body.
// Subclasses only decide the answer. Runs on the thread that creates it.
class LoopbackHttpServer : public QTcpServer
{
public:
    struct Request
    {
        QByteArray method;
        QString path;
        QList<QByteArray> headerLines; // the request line first, each still ending in CR

        // The trimmed value of the first header called name (lower case), or "".
        QByteArray header(const QByteArray &name) const
        {
            const QByteArray prefix = name + ':';
            for (const QByteArray &line : headerLines) {
                if (line.toLower().startsWith(prefix))
                    return line.mid(prefix.size()).trimmed();
            }
            return QByteArray();
        }
    };

    int connections = 0;

    bool listenOn(const QHostAddress &address) { return listen(address, 80); }

protected:
    // Answers one request; false when the socket is done with (closed, or busy with a
    // slow answer) and further requests already buffered on it are to wait.
    virtual bool respond(QTcpSocket *socket, const Request &request) = 0;

    void incomingConnection(qintptr handle) override
    {
        ++connections;
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request;
            request.headerLines = buffer.left(end).split('\n');
            const qint64 length = request.header("content-length").toLongLong();
            if (buffer.size() < end + 4 + length)
                return;
            buffer.remove(0, end + 4 + length);
            const QList<QByteArray> start = request.headerLines.value(0).trimmed().split(' ');
            request.method = start.value(0);
            request.path = QString::fromUtf8(start.value(1));
            if (!respond(socket, request))
                return;
        }
    }

    QHash<QTcpSocket *, QByteArray> buffers;
};
