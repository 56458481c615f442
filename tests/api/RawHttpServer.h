#pragma once

#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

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
        int trickleMs = 0;           // > 0: the body goes out one byte per this many ms
    };

    bool listenOn(const QHostAddress &address) { return listen(address, 80); }
    void answer(const QString &path, const Answer &a) { answers.insert(path, a); }
    // The value of the session cookie this server's login sets.
    void setSessionCookie(const QByteArray &value) { sessionCookie = value; }
    // The Cookie header of every request, in arrival order ("" when there was none).
    QList<QByteArray> cookiesSeen;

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
            QByteArray cookie;
            bool closeAfter = false;
            for (const QByteArray &line : lines) {
                // As HTTP/1.1 asks of a server: a "close" request is the last one.
                if (line.toLower().startsWith("connection:") && line.toLower().contains("close"))
                    closeAfter = true;
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
                if (line.toLower().startsWith("cookie:"))
                    cookie = line.mid(7).trimmed();
            }
            if (buffer.size() < end + 4 + length)
                return;
            const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
            buffer.remove(0, end + 4 + length);
            cookiesSeen.append(cookie);
            const QString path = QString::fromUtf8(start.value(1));

            Answer a;
            if (answers.contains(path)) {
                a = answers.value(path);
            } else if (path == QLatin1String("/login")) {
                a.body = R"({"msg":"Login successful"})";
            } else {
                a = answers.value(path, Answer{404, "text/html", "<html>Not here</html>", -1});
            }
            const qint64 announced = a.announcedLength >= 0 ? a.announcedLength : a.body.size();
            QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " Status\r\n";
            head += "Content-Type: " + a.contentType + "\r\n";
            head += "Content-Length: " + QByteArray::number(announced) + "\r\n";
            if (path == QLatin1String("/login"))
                head += "Set-Cookie: session=" + sessionCookie + "; Path=/\r\n";
            head += "\r\n";
            if (a.trickleMs > 0) {
                socket->write(head);
                trickle(socket, a.body, a.trickleMs);
                return;
            }
            socket->write(head + a.body);
            if (announced > a.body.size() || closeAfter) {
                socket->flush();
                socket->disconnectFromHost();
                return;
            }
        }
    }

    // Writes body one byte at a time; the socket stays busy with it until the end.
    void trickle(QTcpSocket *socket, const QByteArray &body, int everyMs)
    {
        auto *timer = new QTimer(socket);
        auto sentBytes = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, body, sentBytes] {
            if (*sentBytes >= body.size()) {
                timer->stop();
                return;
            }
            socket->write(body.mid((*sentBytes)++, 1));
        });
        timer->start(everyMs);
    }

    QByteArray sessionCookie = "raw";
    QHash<QString, Answer> answers;
    QHash<QTcpSocket *, QByteArray> buffers;
};
