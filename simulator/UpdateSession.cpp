/*
 * Carries one update connection from its first byte to its close, feeding what arrives to a
 * verifier and answering with its verdict. Bytes come through readSome() or, with a rate limit,
 * through readRated(), and both end in consume(). A verdict, or silence for the idle time, leads
 * to conclude(), which logs it and lets the faults decide whether, when and how answer() runs. The
 * concluded flag keeps the log to one line per connection, and the session deletes itself when the
 * connection ends.
 */
#include "simulator/UpdateSession.h"

#include "simulator/ConsoleOutput.h"

#include <QTcpSocket>

#include <sys/socket.h>

#include <cerrno>

namespace {
// The most taken from the socket in one read, so a large backlog reaches the verifier in pieces.
constexpr qint64 readPiece = 256 * 1024;
// Ten ticks a second make the timer fire every 100 ms.
constexpr int rateTicksPerSecond = 10;
} // namespace

UpdateSession::UpdateSession(const Setup &setup) : m_setup(setup), verifier(setup.keys) {}

void UpdateSession::start(qintptr descriptor)
{
    // Created here and not in the constructor, so that the socket belongs to the worker thread
    // that runs start().
    socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        deleteLater();
        return;
    }
    connect(socket, &QTcpSocket::disconnected, this, &UpdateSession::onDisconnected);
    // Comes before the other faults: nothing is read, so no verdict, answer or byte count follows.
    if (m_setup.faults.neverRead) {
        stall();
        return;
    }
    idleTimer.setSingleShot(true);
    connect(&idleTimer, &QTimer::timeout, this, &UpdateSession::onIdle);
    idleTimer.start(m_setup.idleMs);
    if (m_setup.faults.readRate > 0) {
        // A small read buffer makes the kernel's window close, so the sender really slows down.
        socket->setReadBufferSize(qMax<qint64>(1, m_setup.faults.readRate / rateTicksPerSecond));
        connect(&rateTimer, &QTimer::timeout, this, &UpdateSession::readRated);
        rateTimer.start(1000 / rateTicksPerSecond);
    } else {
        connect(socket, &QTcpSocket::readyRead, this, &UpdateSession::readSome);
        readSome();
    }
}

// Uses idleTimer for polling, which is free because start() returns before connecting it to
// onIdle().
void UpdateSession::stall()
{
    // A small kernel buffer, and none in Qt: the sender soon finds the connection full, as with
    // a camera whose update service hangs after accepting.
    const int small = 4096;
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // 1 and not 0, since 0 means an unlimited buffer to Qt.
    socket->setReadBufferSize(1);
    concluded = true;
    if (m_setup.log)
        ConsoleOutput::line(QStringLiteral("cam %1 %2 UPDATE - - stall")
                                .arg(m_setup.cameraIndex)
                                .arg(m_setup.address));
    // Qt reads nothing more, so it sees no end either: the kernel is asked once a second
    // whether the sender has gone.
    connect(&idleTimer, &QTimer::timeout, this, [this] {
        char byte;
        const ssize_t n =
            ::recv(int(socket->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        // 0 means the peer has closed and nothing is left to read; the two excluded errors only
        // mean that no data is waiting. Peeking leaves a waiting byte in the queue.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            deleteLater();
    });
    idleTimer.setSingleShot(false);
    idleTimer.start(1000);
}

void UpdateSession::readSome()
{
    while (socket->bytesAvailable() > 0)
        consume(socket->read(readPiece));
}

void UpdateSession::readRated()
{
    // A rate of 5000 gives 500 bytes per tick. Below 10 the division gives 0, which the lower
    // bound turns into 1.
    consume(socket->read(qMax<qint64>(1, m_setup.faults.readRate / rateTicksPerSecond)));
}

void UpdateSession::consume(const QByteArray &bytes)
{
    // A tick that found nothing must not restart the idle timer below, or a silent client would
    // not time out.
    if (bytes.isEmpty())
        return;
    received += bytes.size();
    // Pieces can jump past the limit: with 1000 and pieces of 600 bytes, the second one brings
    // 1200 and triggers the reset. That piece is not verified. Bytes after the verdict count too.
    if (m_setup.faults.resetAfter >= 0 && received >= m_setup.faults.resetAfter) {
        resetConnection();
        return;
    }
    // Once decided, whatever else the client sends is read and dropped, so that closing the
    // connection does not turn into a reset that could overtake the answer.
    if (!verifier.decided()) {
        idleTimer.start(m_setup.idleMs);
        verifier.feed(bytes.constData(), bytes.size());
        if (verifier.decided())
            conclude();
    }
}

// The client went silent but is still connected, so it gets an answer, unlike in onDisconnected().
void UpdateSession::onIdle()
{
    if (verifier.decided())
        return;
    verifier.end();
    conclude();
}

void UpdateSession::onDisconnected()
{
    if (!verifier.decided())
        verifier.end();
    // Reached without conclude() when the client leaves early; the verdict is then only logged.
    if (!concluded && m_setup.log)
        ConsoleOutput::line(QStringLiteral("cam %1 %2 UPDATE - - %3")
                                .arg(m_setup.cameraIndex)
                                .arg(m_setup.address)
                                .arg(verifier.verdict()));
    concluded = true;
    rateTimer.stop();
    // Deferred, because this runs inside a signal of the socket, which the session owns. Deleting
    // the session also cancels an answer still waiting on a timer.
    deleteLater();
}

// Logs the verifier's own verdict, even where a fault makes the client see something else or
// nothing.
void UpdateSession::conclude()
{
    concluded = true;
    idleTimer.stop();
    if (m_setup.log) {
        const bool ok = verifier.verdict() == UpdateVerifier::valid;
        ConsoleOutput::line(
            QStringLiteral("cam %1 %2 UPDATE %3 %4 %5")
                .arg(m_setup.cameraIndex)
                .arg(m_setup.address,
                     ok ? QString::number(verifier.fileSize()) : QStringLiteral("-"),
                     ok ? QString::fromLatin1(verifier.sha256().toHex()) : QStringLiteral("-"))
                .arg(verifier.verdict()));
    }
    const UpdateFaults &faults = m_setup.faults;
    // The session stays until the client disconnects. This fault wins over closeSilently, and both
    // win over a pause.
    if (faults.neverAnswer)
        return;
    if (faults.closeSilently) {
        socket->disconnectFromHost();
        return;
    }
    if (faults.pauseMs > 0)
        QTimer::singleShot(faults.pauseMs, this, &UpdateSession::answer);
    else
        answer();
}

// A letters fault wins over a given code, and that over the verdict.
void UpdateSession::answer()
{
    const UpdateFaults &faults = m_setup.faults;
    QByteArray text = faults.letters       ? QByteArray("Update accepted")
                      : faults.answerGiven ? QByteArray::number(faults.answerCode)
                                           : QByteArray::number(verifier.verdict());
    // A single character cannot be split and goes out whole.
    if (faults.splitMs < 0 || text.size() < 2) {
        sendText(text);
        // Closes only after the pending bytes have been written; onDisconnected() then cleans up.
        socket->disconnectFromHost();
        return;
    }
    // "-201" becomes "-2" and "01", "100" becomes "1" and "00".
    const qsizetype half = text.size() / 2;
    sendText(text.left(half));
    QTimer::singleShot(faults.splitMs, this, [this, rest = text.mid(half)] {
        sendText(rest);
        socket->disconnectFromHost();
    });
}

void UpdateSession::sendText(const QByteArray &text)
{
    socket->write(text);
    // Pushes the bytes out now, so the first half does not wait in Qt's buffer for the second.
    socket->flush();
}

void UpdateSession::resetConnection()
{
    // No lingering: the close sends a reset instead of an orderly end.
    const struct linger abortive = {1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                 sizeof abortive);
    // Set before abort(), which can call onDisconnected() at once and would otherwise log a second
    // line.
    concluded = true;
    if (m_setup.log)
        ConsoleOutput::line(QStringLiteral("cam %1 %2 UPDATE - - reset")
                                .arg(m_setup.cameraIndex)
                                .arg(m_setup.address));
    rateTimer.stop();
    socket->abort();
    deleteLater();
}
