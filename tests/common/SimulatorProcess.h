#pragma once

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#ifndef CDAS_SIM_PATH
#error "CDAS_SIM_PATH must name the camera-sim executable (cdas_add_test defines it)"
#endif

// Runs camera-sim as a child process for a test: waits for its "ready" line, sends
// control commands on its standard input and collects its log lines. The process
// is ended when the object goes out of scope, so a failing test leaves nothing behind.
class SimulatorProcess
{
public:
    // One request as the simulator received it (needs --log-requests).
    struct Request
    {
        int camera = -1;
        QString method;
        QString path; // percent-encoding as sent
        QString contentType;
        QByteArray body;
        int status = 0; // -1 when the camera hung
    };

    SimulatorProcess() = default;
    SimulatorProcess(const SimulatorProcess &) = delete;
    SimulatorProcess &operator=(const SimulatorProcess &) = delete;
    ~SimulatorProcess() { stop(); }

    // CDAS_SIM names another build of the simulator, for a benchmark's figures
    // before and after a change to it.
    static QString program()
    {
        const QString other = qEnvironmentVariable("CDAS_SIM");
        return other.isEmpty() ? QStringLiteral(CDAS_SIM_PATH) : other;
    }

    // Launches the simulator with args and waits until it prints "ready N".
    bool start(const QStringList &args, int timeoutMs = 10000)
    {
        stop();
        m_buffer.clear();
        m_logLines.clear();
        m_requests.clear();
        m_answers.clear();
        m_readyLine.clear();
        m_process.setProgram(program());
        m_process.setArguments(args);
        m_process.setReadChannel(QProcess::StandardOutput);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(timeoutMs))
            return false;
        QDeadlineTimer deadline(timeoutMs);
        while (m_readyLine.isEmpty()) {
            if (m_process.state() != QProcess::Running)
                return false;
            const qint64 left = deadline.remainingTime();
            if (left == 0)
                return false;
            if (m_process.waitForReadyRead(int(qMin<qint64>(left, 100))) ||
                m_process.bytesAvailable() > 0)
                readOutput();
        }
        return true;
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 processId() const { return m_process.processId(); }

    // The "ready N" line the simulator printed, empty before it was seen.
    QString readyLine() const { return m_readyLine; }

    // Writes one control line and returns the answer ("ok" or "error <text>"),
    // or an empty string on a time-out.
    QString command(const QString &line, int timeoutMs = 5000)
    {
        if (!isRunning())
            return QString();
        readOutput();
        m_answers.clear();
        m_process.write(line.toUtf8() + '\n');
        m_process.waitForBytesWritten(timeoutMs);
        QDeadlineTimer deadline(timeoutMs);
        while (m_answers.isEmpty()) {
            if (!isRunning())
                return QString();
            const qint64 left = deadline.remainingTime();
            if (left == 0)
                return QString();
            m_process.waitForReadyRead(int(qMin<qint64>(left, 100)));
            readOutput();
        }
        return m_answers.takeFirst();
    }

    // The "cam I ADDRESS METHOD PATH STATUS" lines printed so far (needs --log).
    QStringList logLines()
    {
        if (isRunning())
            m_process.waitForReadyRead(0);
        readOutput();
        return m_logLines;
    }

    // Waits until a log line containing text arrives; true if one did.
    bool waitForLogLine(const QString &text, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            readOutput();
            for (const QString &line : std::as_const(m_logLines)) {
                if (line.contains(text))
                    return true;
            }
            const qint64 left = deadline.remainingTime();
            if (left == 0 || !isRunning())
                return false;
            m_process.waitForReadyRead(int(qMin<qint64>(left, 50)));
        }
    }

    void clearLogLines() { m_logLines.clear(); }

    // How many "cam I ADDRESS METHOD PATH STATUS" lines name this request (any status
    // when status is empty).
    int countLogLines(const QString &address, const QString &method, const QString &path,
                      const QString &status = QString())
    {
        int count = 0;
        for (const QString &line : logLines()) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() >= 6 && parts.at(2) == address && parts.at(3) == method &&
                parts.at(4) == path && (status.isEmpty() || parts.at(5) == status))
                ++count;
        }
        return count;
    }

    // The requests received so far, in arrival order (needs --log-requests).
    QList<Request> requests()
    {
        if (isRunning())
            m_process.waitForReadyRead(0);
        readOutput();
        return m_requests;
    }

    // The requests to one camera and path (as sent), in arrival order.
    QList<Request> requests(int camera, const QString &path)
    {
        QList<Request> out;
        for (const Request &r : requests())
            if (r.camera == camera && r.path == path)
                out.append(r);
        return out;
    }

    // Waits until at least count requests have arrived in all.
    bool waitForRequests(qsizetype count, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            readOutput();
            if (m_requests.size() >= count)
                return true;
            const qint64 left = deadline.remainingTime();
            if (left == 0 || !isRunning())
                return false;
            m_process.waitForReadyRead(int(qMin<qint64>(left, 50)));
        }
    }

    void clearRequests() { m_requests.clear(); }

    // Asks the simulator to quit and kills it if it does not within a few seconds.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        if (m_process.state() == QProcess::Running) {
            m_process.write("quit\n");
            m_process.waitForBytesWritten(1000);
            if (m_process.waitForFinished(3000))
                return;
        }
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    // Address of camera index for a fleet started with --address-base base.
    static QHostAddress address(int index, const QString &base = QStringLiteral("127.0.0.2"))
    {
        const QHostAddress first(base);
        return QHostAddress(first.toIPv4Address() + quint32(index));
    }

private:
    static Request parseRequest(const QString &json)
    {
        const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
        Request r;
        r.camera = o.value(QLatin1String("cam")).toInt(-1);
        r.method = o.value(QLatin1String("method")).toString();
        r.path = o.value(QLatin1String("path")).toString();
        r.contentType = o.value(QLatin1String("type")).toString();
        r.body = QByteArray::fromBase64(o.value(QLatin1String("body")).toString().toLatin1());
        r.status = o.value(QLatin1String("status")).toInt();
        return r;
    }

    void readOutput()
    {
        m_buffer += m_process.readAllStandardOutput();
        for (;;) {
            const qsizetype end = m_buffer.indexOf('\n');
            if (end < 0)
                break;
            QString line = QString::fromUtf8(m_buffer.left(end)).trimmed();
            m_buffer.remove(0, end + 1);
            if (line.startsWith(QLatin1String("cam ")))
                m_logLines.append(line);
            else if (line.startsWith(QLatin1String("request ")))
                m_requests.append(parseRequest(line.mid(8)));
            else if (line.startsWith(QLatin1String("ready")))
                m_readyLine = line;
            else if (line == QLatin1String("ok") || line.startsWith(QLatin1String("error")))
                m_answers.append(line);
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_logLines;
    QList<Request> m_requests;
    QStringList m_answers;
    QString m_readyLine;
};
