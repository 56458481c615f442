#pragma once

#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

// A camera stand-in on a loopback address for the few answers the simulator
// never gives: error bodies without "msg", empty images, bodies cut short.
// Logins always succeed. Runs on the thread that creates it.
class RawHttpServer : public QTcpServer
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        qint64 announcedLength = -1; // larger than body: the connection closes early
    };

    bool listenOn(const QHostAddress &address) { return listen(address, 80); }
    void answer(const QString &path, const Answer &a) { answers.insert(path, a); }

protected:
    void incomingConnection(qintptr handle) override
    {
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
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            qint64 length = 0;
            for (const QByteArray &line : lines) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            if (buffer.size() < end + 4 + length)
                return;
            const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
            buffer.remove(0, end + 4 + length);
            const QString path = QString::fromUtf8(start.value(1));

            Answer a;
            if (path == QLatin1String("/login")) {
                a.body = R"({"msg":"Login successful"})";
            } else {
                a = answers.value(path, Answer{404, "text/html", "<html>Not here</html>", -1});
            }
            const qint64 announced = a.announcedLength >= 0 ? a.announcedLength : a.body.size();
            QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " Status\r\n";
            head += "Content-Type: " + a.contentType + "\r\n";
            head += "Content-Length: " + QByteArray::number(announced) + "\r\n";
            if (path == QLatin1String("/login"))
                head += "Set-Cookie: session=raw; Path=/\r\n";
            head += "\r\n";
            socket->write(head + a.body);
            if (announced > a.body.size()) {
                socket->flush();
                socket->disconnectFromHost();
                return;
            }
        }
    }

    QHash<QString, Answer> answers;
    QHash<QTcpSocket *, QByteArray> buffers;
};
