/*
 * Serves the HTTP or HTTPS port of one camera, turning each parsed request into a
 * SimCamera::Request and writing the answer to the socket by hand. setTls has to come before
 * start, which opens the listener. From then on the camera's stateChanged signal makes
 * updateListening close or reopen that same listener. handleRequest may drop a request, leave it
 * unanswered, delay the answer or reboot the camera after it.
 */
#include "simulator/WebApiServer.h"

#include "simulator/ConsoleOutput.h"
#include "simulator/SimCamera.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

WebApiServer::WebApiServer(SimCamera *camera, bool log, quint16 port, QObject *parent)
    : QAbstractHttpServer(parent), m_camera(camera), m_log(log), m_port(port)
{
    // The signal may come before start; updateListening then finds no listener and returns.
    connect(camera, &SimCamera::stateChanged, this, &WebApiServer::updateListening);
}

void WebApiServer::setTls(const QSslConfiguration &configuration)
{
    m_tls = configuration;
}

bool WebApiServer::start(QString *error)
{
    if (!m_tls.isNull()) {
        // Qt's server makes its own TLS listener from this; it is then closed and
        // reopened like the plain one when the camera goes down and up.
        sslSetup(m_tls);
        // listen returns the port it opened, or 0 on failure.
        if (listen(m_camera->address(), m_port) == 0 || servers().isEmpty()) {
            *error = QStringLiteral("cannot listen on %1 port %2 for HTTPS")
                         .arg(m_camera->address().toString())
                         .arg(m_port);
            return false;
        }
        // The listener just made is the last in the list. It is kept so that updateListening and
        // replaceTls can work on it.
        m_tcp = servers().constLast();
        // Closes the port again at once if the camera is not accepting connections at this moment.
        updateListening();
        return true;
    }
    m_tcp = new QTcpServer(this);
    // Listen once even for a camera that starts refusing, so a bad address shows at start.
    if (!m_tcp->listen(m_camera->address(), m_port)) {
        *error = QStringLiteral("cannot listen on %1 port %2: %3")
                     .arg(m_camera->address().toString())
                     .arg(m_port)
                     .arg(m_tcp->errorString());
        return false;
    }
    // Qt expects a server that is already listening here. The binding outlasts close and listen,
    // so reopening needs no second bind.
    bind(m_tcp);
    updateListening();
    return true;
}

void WebApiServer::replaceTls(const QSslConfiguration &configuration)
{
    // Null for a plain HTTP listener and also before start; in both cases nothing changes.
    auto *server = qobject_cast<QSslServer *>(m_tcp);
    if (!server)
        return;
    m_tls = configuration;
    sslSetup(configuration);
    // sslSetup only affects listeners made by a later listen call, so the one already in use gets
    // the configuration directly.
    server->setSslConfiguration(configuration);
    closeConnections();
}

void WebApiServer::updateListening()
{
    if (!m_tcp)
        return;
    // Wanted and actual state are compared, so a stateChanged that does not affect the port does
    // nothing.
    const bool wanted = m_camera->acceptsConnections();
    if (wanted && !m_tcp->isListening()) {
        if (!m_tcp->listen(m_camera->address(), m_port))
            ConsoleOutput::error(QStringLiteral("camera %1: cannot listen again on %2: %3")
                                     .arg(m_camera->index())
                                     .arg(m_camera->address().toString(), m_tcp->errorString()));
    } else if (!wanted && m_tcp->isListening()) {
        m_tcp->close();
        closeConnections();
    }
}

void WebApiServer::closeConnections()
{
    // Connections kept alive by clients would otherwise still be served.
    const auto sockets = m_tcp->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
    // The accepted sockets are children of the listener. disconnectFromHost sends what is still
    // buffered before it closes, unlike abort.
    for (QTcpSocket *socket : sockets)
        socket->disconnectFromHost();
}

QByteArray WebApiServer::methodName(int method)
{
    switch (QHttpServerRequest::Method(method)) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

QByteArray WebApiServer::statusText(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 500:
        return "Internal Server Error";
    // The number is what counts for clients: 503 goes out as "HTTP/1.1 503 Status".
    default:
        return "Status";
    }
}

// Returns true on every path, which tells Qt that the request is dealt with, even when it gets no
// answer.
bool WebApiServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // A connection that is still closing can deliver one more request after the camera went down;
    // it is cut without an answer.
    if (!m_camera->acceptsConnections()) {
        socket->abort();
        return true;
    }
    SimCamera::Request req;
    req.method = methodName(int(request.method()));
    req.path = request.url().path(QUrl::FullyDecoded);
    req.rawPath = request.url().path(QUrl::FullyEncoded);
    // Split from the encoded path, where a slash inside a name is still %2F and differs from a
    // separator.
    req.segments = SimCamera::pathSegments(req.rawPath);
    req.query = request.query();
    for (const auto &header : request.headers()) {
        // Header names ignore case, so "Accept: a" and "accept: b" become one entry "a, b", and
        // lookups use lower case.
        const QByteArray name = header.first.toLower();
        // Repeated headers (several Cookie lines) are joined as HTTP allows.
        if (req.headers.contains(name))
            req.headers[name] += (name == "cookie" ? "; " : ", ") + header.second;
        else
            req.headers.insert(name, header.second);
    }
    req.body = request.body();

    const HttpReply reply = m_camera->handle(req);
    if (m_log)
        ConsoleOutput::line(
            QStringLiteral("cam %1 %2 %3 %4 %5")
                .arg(m_camera->index())
                .arg(m_camera->address().toString(), QString::fromLatin1(req.method), req.path,
                     reply.hang ? QStringLiteral("-") : QString::number(reply.status)));
    if (m_logRequests)
        logRequest(req, reply);
    // The socket stays open without an answer, so the client runs into its own timeout. The
    // request has been logged by now, with "-" in place of a status.
    if (reply.hang)
        return true;

    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + statusText(reply.status) + "\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    // The length in bytes marks the end of the answer, so the connection can serve further
    // requests.
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto &h : reply.headers)
        out += h.first + ": " + h.second + "\r\n";
    const bool close = req.headers.value("connection").toLower() == "close";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    out += reply.body;

    // The answer may be sent much later, when the socket or the camera could be gone. The lambda
    // therefore holds guarded pointers and its own copies of the text and flags.
    QPointer<QTcpSocket> guard(socket);
    QPointer<SimCamera> camera(m_camera);
    auto send = [guard, camera, out, close, down = reply.goDownAfterSent] {
        if (!guard)
            return;
        guard->write(out);
        // Hands the answer to the system before the connection is closed or the camera reboots.
        guard->flush();
        if (close)
            guard->disconnectFromHost();
        // Going down closes the connections gracefully, so the answer written above
        // still reaches the client, and no new connection is taken after it.
        if (down && camera)
            camera->reboot();
    };
    // The socket is the context of the timer, so a delayed answer is dropped if the socket is
    // destroyed first. Without a delay the answer is written before this method returns.
    const int delay = m_camera->faults().delayMs;
    if (delay > 0)
        QTimer::singleShot(delay, socket, send);
    else
        send();
    return true;
}

void WebApiServer::logRequest(const SimCamera::Request &request, const HttpReply &reply) const
{
    // The body is Base64, so binary data and line breaks still fit on one line of output. A
    // withheld answer is logged with status -1.
    const QJsonObject line{
        {QStringLiteral("cam"), m_camera->index()},
        {QStringLiteral("method"), QString::fromLatin1(request.method)},
        {QStringLiteral("path"), request.rawPath},
        {QStringLiteral("type"), QString::fromLatin1(request.headers.value("content-type"))},
        {QStringLiteral("body"), QString::fromLatin1(request.body.toBase64())},
        {QStringLiteral("status"), reply.hang ? -1 : reply.status}};
    ConsoleOutput::line(QStringLiteral("request ") +
                        QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)));
}

void WebApiServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    // Qt calls this for requests that handleRequest declines, and it declines none.
    socket->abort();
}
