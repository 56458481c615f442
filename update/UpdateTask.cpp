#include "update/UpdateTask.h"

#include "update/SecuredUpdateStream.h"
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
// An answer may come in pieces; it is complete at a line end, when the camera closes, or once
// the camera has been silent this long after its first bytes.
constexpr int answerSilenceMs = 300;
// A status code is a few digits; anything longer is no answer.
constexpr qsizetype maxAnswer = 64;
} // namespace

UpdateTask::UpdateTask(const QSharedPointer<CameraItem> &target, const QString &updateFile,
                       quint16 updatePort, const QString &keyText)
    : camera(target), filename(updateFile), port(updatePort), key(keyText)
{}

UpdateTask::~UpdateTask()
{
    leaveGate();
}

void UpdateTask::init()
{
    socket = new QTcpSocket(this);
    silence = new QTimer(this);
    silence->setSingleShot(true);
    connect(silence, &QTimer::timeout, this, &UpdateTask::takeAnswer);
    connect(socket, &QAbstractSocket::errorOccurred, this, &UpdateTask::onError);
    connect(socket, &QAbstractSocket::connected, this, &UpdateTask::sendFile);
    connect(socket, &QIODevice::readyRead, this, &UpdateTask::readStatus);
    connect(socket, &QIODevice::bytesWritten, this, &UpdateTask::feedSocket);
    if (!gate || gate->enter(this))
        passGate();
}

void UpdateTask::passGate()
{
    if (finished) {
        leaveGate();
        return;
    }
    socket->connectToHost(camera->address(), port, QIODevice::ReadWrite);
}

void UpdateTask::leaveGate()
{
    if (gate)
        gate->leave(this);
}

void UpdateTask::sendFile()
{
    if (finished)
        return;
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
    piece.resize(pieceSize);
    feedSocket();
}

void UpdateTask::feedSocket()
{
    if (finished || !stream)
        return;
    try {
        while (!stream->atEnd() && socket->bytesToWrite() + pieceSize <= maxQueued) {
            const qint64 count = stream->read(piece.data(), pieceSize);
            socket->write(piece.constData(), count);
        }
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
        return;
    }
    if (!stream->atEnd())
        return;
    stream.reset();
    file->close();
    piece = QByteArray();
    socket->flush();
    applying = true;
    // Waiting for the answer costs no processor time: the next task may send.
    leaveGate();
    emit applyingUpdate();
}

void UpdateTask::readStatus()
{
    if (finished)
        return;
    answer += socket->read(maxAnswer + 1 - answer.size());
    if (answer.contains('\n') || answer.size() > maxAnswer)
        takeAnswer();
    else if (!answer.isEmpty())
        silence->start(answerSilenceMs);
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
    finished = true;
    silence->stop();
    stream.reset();
    leaveGate();
    socket->abort();
    int code = 0;
    if (!readStatusCode(answer, &code)) {
        emit error(QStringLiteral("Update status could not be gathered"));
        return;
    }
    // A camera that answers before the transfer ends has taken all it wants of it.
    if (!applying)
        emit applyingUpdate();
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

void UpdateTask::onError(QAbstractSocket::SocketError socketError)
{
    if (finished)
        return;
    // The camera closing the connection completes an answer that has begun.
    if (socketError == QAbstractSocket::RemoteHostClosedError) {
        answer += socket->read(maxAnswer + 1 - answer.size());
        if (!answer.isEmpty()) {
            takeAnswer();
            return;
        }
    }
    const QString text = socketErrorText(int(socketError));
    if (socket->isOpen())
        socket->abort();
    fail(QStringLiteral("Camera at %0: %1").arg(camera->addressText(), text));
}

void UpdateTask::fail(const QString &text)
{
    finished = true;
    leaveGate();
    stream.reset();
    if (silence)
        silence->stop();
    emit error(text);
}
