#pragma once

#include "model/CameraItem.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <memory>

class QFile;
class QTcpSocket;
class QTimer;
class SecuredUpdateStream;
class TransferGate;

// Carries one update file to one camera: one connection, one transfer, one answer. Lives in an
// update thread, which it may share with other tasks; the camera record is touched only on
// the GUI thread.
//
// Signals come in the order sendingUpdate, applyingUpdate, updateStatus, or a prefix of it
// followed by error or stopped, one of which is always the last.
class UpdateTask : public QObject
{
    Q_OBJECT

public:
    // How long a connection may take, and a transfer or a begun answer may make no progress.
    static constexpr int defaultTransferTimeoutMs = 30000;

    // keyText: the administrator key text (deriveUpdateKey), derived once for the whole run.
    UpdateTask(const QSharedPointer<CameraItem> &target, const QString &updateFile,
               quint16 updatePort, const QString &keyText);
    ~UpdateTask() override;

    // The status code of a camera's answer: a decimal integer on its first line, blanks
    // around it allowed. False for anything else.
    static bool readStatusCode(const QByteArray &answer, int *code);

    // The run's gate, set before the task starts; without one the task never waits its turn.
    void setGate(TransferGate *transferGate) { gate = transferGate; }
    // Set before the task starts.
    void setTransferTimeout(int ms) { transferTimeoutMs = ms; }
    // The run's stop flag, set before the task starts: once raised, the task sends nothing more.
    void setStopFlag(std::shared_ptr<const std::atomic_bool> flag) { stopFlag = std::move(flag); }
    // Invoked by the gate, in the task's thread, once the task has a place.
    void passGate();

signals:
    // The task has its place and connects.
    void connecting();
    void sendingUpdate();
    // Percent of the wire bytes the connection has taken, at each whole percent.
    void sendProgress(int percent);
    void applyingUpdate();
    void updateStatus();
    void error(QString msg);
    // The run was stopped before this task's file had gone out; the task ends without an
    // answer, and its camera, short of a complete message, applies nothing.
    void stopped();

public slots:
    void init();
    void sendFile();
    void readStatus();
    void onError(QAbstractSocket::SocketError socketError);
    // Ends the task unless its file has gone out; one waiting for its answer goes on, and one
    // out of the gate for a camera that stopped taking data is cut as sending.
    void stop();

private:
    bool stopRequested() const { return stopFlag && stopFlag->load(); }
    void leaveGate();
    void restartStall();
    void onStall();
    void rejoin();
    void resume();
    void feedSocket(qint64 accepted);
    void noteAccepted(qint64 accepted);
    void showProgress();
    void checkDrained();
    void onNoProgress();
    void takeAnswer();
    void recordStatus(int code);
    void recordText(const QString &text);
    void fail(const QString &reason);
    void endStopped();
    void endTransfer();

    QSharedPointer<CameraItem> camera;
    QTcpSocket *socket = nullptr;
    QString filename;
    quint16 port;
    QString key;
    TransferGate *gate = nullptr;
    // Taken on the GUI thread, for the texts that name the camera.
    QString serial;
    QString address;
    int transferTimeoutMs = defaultTransferTimeoutMs;
    std::shared_ptr<const std::atomic_bool> stopFlag;

    QFile *file = nullptr;
    std::unique_ptr<SecuredUpdateStream> stream;
    QByteArray piece;
    QByteArray answer;
    // Restarted whenever the connection takes bytes; also bounds connecting and a split answer.
    QTimer *progress = nullptr;
    // Restarted likewise, with a gate only: once it runs out the task gives its place up.
    QTimer *stall = nullptr;
    // Polls the kernel's send queue once every byte has been written to it.
    QTimer *drainPoll = nullptr;
    qint64 wireSize = 0;
    qint64 written = 0;
    qint64 unacknowledged = 0;
    int percent = -1;
    bool applying = false;
    bool finished = false;
    // Out of the gate while connecting or sending, for a camera that took nothing for a while;
    // rejoining once it has asked back in.
    bool yielded = false;
    bool rejoining = false;
};
