#pragma once

#include "tests/api/LoopbackHttpServer.h"

#include <QTimer>

#include <memory>

// A camera stand-in on a loopback address for the few answers the simulator
// never gives: error bodies without "msg", empty images, bodies cut short.
// Logins always succeed.
class RawHttpServer : public LoopbackHttpServer
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        qint64 announcedLength = -1;  // larger than body: the connection closes early
        int trickleMs = 0;            // > 0: the body goes out one byte per this many ms
        QByteArray phrase = "Status"; // the reason phrase of the status line
    };

    void answer(const QString &path, const Answer &a) { answers.insert(path, a); }
    // The value of the session cookie this server's login sets.
    void setSessionCookie(const QByteArray &value) { sessionCookie = value; }
    // The Cookie header of every request, in arrival order ("" when there was none).
    QList<QByteArray> cookiesSeen;
    // The Host header of every request, in arrival order.
    QList<QByteArray> hostsSeen;

protected:
    bool respond(QTcpSocket *socket, const Request &request) override
    {
        cookiesSeen.append(request.header("cookie"));
        hostsSeen.append(request.header("host"));
        // As HTTP/1.1 asks of a server: a "close" request is the last one.
        const bool closeAfter = request.header("connection").toLower().contains("close");
        const QString &path = request.path;

        Answer a;
        if (answers.contains(path)) {
            a = answers.value(path);
        } else if (path == QLatin1String("/login")) {
            a.body = R"({"msg":"Login successful"})";
        } else {
            a = answers.value(path, Answer{404, "text/html", "<html>Not here</html>", -1});
        }
        const qint64 announced = a.announcedLength >= 0 ? a.announcedLength : a.body.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " " + a.phrase + "\r\n";
        head += "Content-Type: " + a.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(announced) + "\r\n";
        if (path == QLatin1String("/login"))
            head += "Set-Cookie: session=" + sessionCookie + "; Path=/\r\n";
        head += "\r\n";
        if (a.trickleMs > 0) {
            socket->write(head);
            trickle(socket, a.body, a.trickleMs);
            return false;
        }
        socket->write(head + a.body);
        if (announced > a.body.size() || closeAfter) {
            socket->flush();
            socket->disconnectFromHost();
            return false;
        }
        return true;
    }

private:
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
};
