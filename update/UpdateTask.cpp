#include "update/UpdateTask.h"

#include "update/SecuredUpdateStream.h"
#include "update/SendQueue.h"
#include "update/SocketErrorText.h"
#include "update/TransferGate.h"
#include "update/UpdateKeyText.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <exception>

namespace {
// The socket is fed as it drains, never holding more than this, so that a run over a large
// fleet keeps a few mebibytes per camera whatever the file size.
constexpr qint64 pieceSize = 64 * 1024;
constexpr qint64 maxQueued = 256 * 1024;
// A status code is a few digits; anything longer is no answer.
constexpr qsizetype maxAnswer = 64;
// How often the kernel's send queue is looked at once everything has been written to it.
constexpr int drainPollMs = 20;
// How long a camera may take nothing before its task gives up its sending place, at most.
// A camera that never reads would otherwise hold a place for the whole transfer time-out
// (bench/update/bench-update-run --never-read guards this).
constexpr int maxStallMs = 1000;
} // namespace

UpdateTask::UpdateTask(const QSharedPointer<CameraItem> &target, const QString &updateFile,
                       quint16 updatePort, const QString &keyText)
    : camera(target), filename(updateFile), port(updatePort), key(keyText),
      serial(target->serial()), address(target->addressText())
{}

UpdateTask::~UpdateTask()
{
    leaveGate();
}

void UpdateTask::init()
{
    // Stopped before it began.
    if (finished)
        return;
    socket = new QTcpSocket(this);
    progress = new QTimer(this);
    progress->setSingleShot(true);
    // A coarse timer may fire up to 5 % early: a camera would be failed before its 30 s.
    progress->setTimerType(Qt::PreciseTimer);
    connect(progress, &QTimer::timeout, this, &UpdateTask::onNoProgress);
    drainPoll = new QTimer(this);
    connect(drainPoll, &QTimer::timeout, this, &UpdateTask::checkDrained);
    if (gate) {
        stall = new QTimer(this);
        stall->setSingleShot(true);
        connect(stall, &QTimer::timeout, this, &UpdateTask::onStall);
    }
    connect(socket, &QAbstractSocket::errorOccurred, this, &UpdateTask::onError);
    connect(socket, &QAbstractSocket::connected, this, &UpdateTask::sendFile);
    connect(socket, &QIODevice::readyRead, this, &UpdateTask::readStatus);
    connect(socket, &QIODevice::bytesWritten, this, &UpdateTask::feedSocket);
    if (stopRequested()) {
        endStopped();
        return;
    }
    if (!gate || gate->enter(this))
        passGate();
}

void UpdateTask::passGate()
{
    if (finished) {
        leaveGate();
        return;
    }
    if (stopRequested()) {
        endStopped();
        return;
    }
    if (yielded) {
        resume();
        return;
    }
    emit connecting();
    progress->start(transferTimeoutMs);
    restartStall();
    socket->connectToHost(camera->address(), port, QIODevice::ReadWrite);
}

void UpdateTask::leaveGate()
{
    if (gate)
        gate->leave(this);
}

void UpdateTask::restartStall()
{
    if (stall)
        stall->start(qMin(maxStallMs, transferTimeoutMs / 4));
}

void UpdateTask::onStall()
{
    if (finished || yielded)
        return;
    // Packaged: the place may have gone already.
    if (stream && stream->atEnd()) {
        leaveGate();
        return;
    }
    // Steps out holding no more than the socket's buffers and the stream's chunk; the transfer
    // time-out still runs.
    yielded = true;
    piece = QByteArray();
    leaveGate();
}

void UpdateTask::rejoin()
{
    if (rejoining)
        return;
    rejoining = true;
    if (gate->reenter(this))
        resume();
}

void UpdateTask::resume()
{
    yielded = false;
    rejoining = false;
    restartStall();
    if (!stream) {
        sendFile();
        return;
    }
    piece.resize(pieceSize);
    progress->start(transferTimeoutMs);
    feedSocket(0);
}

void UpdateTask::sendFile()
{
    if (finished)
        return;
    // Checked here as well as by stop(): that call may still be on its way to this thread.
    if (stopRequested()) {
        endStopped();
        return;
    }
    // Connected after giving its place up: packaging waits for the place, and the camera is
    // not to blame for that wait.
    if (yielded) {
        progress->stop();
        rejoin();
        return;
    }
    file = new QFile(filename, this);
    if (!file->open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Could not open update file."));
        return;
    }
    emit sendingUpdate();
    try {
        stream = std::make_unique<SecuredUpdateStream>(decodeUpdateKey(key), file);
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
        return;
    }
    wireSize = stream->wireSize();
    piece.resize(pieceSize);
    progress->start(transferTimeoutMs);
    restartStall();
    feedSocket(0);
}

void UpdateTask::feedSocket(qint64 accepted)
{
    if (finished || !stream)
        return;
    if (accepted > 0)
        noteAccepted(accepted);
    if (stopRequested()) {
        endStopped();
        return;
    }
    if (yielded) {
        // Everything given is taken; what waits now is the place, not the camera.
        if (rejoining && socket->bytesToWrite() == 0)
            progress->stop();
        return;
    }
    try {
        while (!stream->atEnd() && socket->bytesToWrite() + pieceSize <= maxQueued) {
            const qint64 count = stream->read(piece.data(), pieceSize);
            socket->write(piece.constData(), count);
        }
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
        return;
    }
    if (stream->atEnd() && stall && stall->isActive()) {
        // Packaged: what is left takes the camera's time, not the processor's.
        stall->stop();
        leaveGate();
    }
    if (stream->atEnd() && socket->bytesToWrite() == 0 && !drainPoll->isActive()) {
        drainPoll->start(drainPollMs);
        checkDrained();
    }
}

void UpdateTask::noteAccepted(qint64 accepted)
{
    progress->start(transferTimeoutMs);
    written += accepted;
    unacknowledged = unacknowledgedBytes(socket->socketDescriptor());
    showProgress();
    // The camera takes data again: a task that stepped out asks for its place back.
    if (yielded)
        rejoin();
    else
        restartStall();
}

void UpdateTask::showProgress()
{
    const qint64 taken = written - unacknowledged;
    const int now = wireSize > 0 ? int(taken * 100 / wireSize) : 100;
    if (now != percent) {
        percent = now;
        emit sendProgress(percent);
    }
}

void UpdateTask::checkDrained()
{
    if (finished || applying || !stream)
        return;
    // The update has gone out once the camera has acknowledged its last byte, not when that
    // byte was queued: a camera that stops reading leaves the rest here and times out.
    const qint64 left = unacknowledgedBytes(socket->socketDescriptor());
    if (left < unacknowledged)
        progress->start(transferTimeoutMs);
    unacknowledged = left;
    showProgress();
    if (left > 0)
        return;
    drainPoll->stop();
    stream.reset();
    file->close();
    piece = QByteArray();
    progress->stop();
    applying = true;
    // Waiting for the answer costs no processor time, and may take long: the next task may send.
    leaveGate();
    emit applyingUpdate();
}

void UpdateTask::onNoProgress()
{
    if (finished)
        return;
    // A begun answer that neither ends nor closes is taken as it stands.
    if (!answer.isEmpty()) {
        takeAnswer();
        return;
    }
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        fail(socketErrorText(int(QAbstractSocket::SocketTimeoutError)));
        return;
    }
    socket->abort();
    fail(QStringLiteral("The transfer timed out: the camera took no data for %1 s")
             .arg(transferTimeoutMs / 1000.0));
}

void UpdateTask::readStatus()
{
    if (finished)
        return;
    answer += socket->read(maxAnswer + 1 - answer.size());
    if (answer.isEmpty())
        return;
    // The answer may come with the acknowledgement of the last bytes, before the next look.
    if (socket->bytesToWrite() == 0)
        checkDrained();
    if (!applying || answer.contains('\n') || answer.size() > maxAnswer)
        takeAnswer();
    else if (!progress->isActive())
        progress->start(transferTimeoutMs);
}

bool UpdateTask::readStatusCode(const QByteArray &answer, int *code)
{
    const qsizetype end = answer.indexOf('\n');
    bool ok = false;
    *code = (end < 0 ? answer : answer.left(end)).trimmed().toInt(&ok, 10);
    return ok;
}

void UpdateTask::takeAnswer()
{
    if (finished)
        return;
    // Whatever the camera says before it has the whole message is no verdict on the update.
    if (!applying) {
        socket->abort();
        fail(QStringLiteral("The camera answered before the update was sent"));
        return;
    }
    finished = true;
    endTransfer();
    socket->abort();
    int code = 0;
    if (!readStatusCode(answer, &code)) {
        fail(QStringLiteral("Update status could not be gathered"));
        return;
    }
    recordStatus(code);
    emit updateStatus();
}

void UpdateTask::recordStatus(int code)
{
    // Posted before updateStatus is emitted, so the row shows the answer before the step counts.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [target = camera, code] { target->setUpdateStatus(code); }, Qt::QueuedConnection);
}

void UpdateTask::recordText(const QString &text)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [target = camera, text] { target->setUpdateOutcome(text); }, Qt::QueuedConnection);
}

void UpdateTask::onError(QAbstractSocket::SocketError socketError)
{
    if (finished)
        return;
    // The camera closing the connection completes an answer that has begun.
    if (socketError == QAbstractSocket::RemoteHostClosedError) {
        answer += socket->read(maxAnswer + 1 - answer.size());
        if (!answer.isEmpty()) {
            if (socket->bytesToWrite() == 0)
                checkDrained();
            takeAnswer();
            return;
        }
    }
    // A camera that closes once it has the whole update has had it.
    if (stream && stream->atEnd() && socket->bytesToWrite() == 0)
        checkDrained();
    const QString text = socketErrorText(int(socketError));
    if (socket->isOpen())
        socket->abort();
    fail(text);
}

void UpdateTask::stop()
{
    // Every task hears of every stop; only those of the stopped run end. One that gave its place
    // up for a stalled camera has begun: it is cut like any other sending task.
    if (finished || applying || !stopRequested())
        return;
    endStopped();
}

void UpdateTask::endStopped()
{
    finished = true;
    endTransfer();
    if (socket)
        socket->abort();
    recordText(QStringLiteral("Stopped"));
    emit stopped();
}

void UpdateTask::endTransfer()
{
    leaveGate();
    stream.reset();
    if (progress)
        progress->stop();
    if (stall)
        stall->stop();
    if (drainPoll)
        drainPoll->stop();
}

void UpdateTask::fail(const QString &reason)
{
    finished = true;
    endTransfer();
    recordText(reason);
    emit error(QStringLiteral("Camera %0 at %1: %2").arg(serial, address, reason));
}
