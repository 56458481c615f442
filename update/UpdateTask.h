#pragma once

#include "model/CameraItem.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>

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
// followed by error, which is always the last.
class UpdateTask : public QObject
{
    Q_OBJECT

public:
    // keyText: the administrator key text (deriveUpdateKey), derived once for the whole run.
    UpdateTask(const QSharedPointer<CameraItem> &target, const QString &updateFile,
               quint16 updatePort, const QString &keyText);
    ~UpdateTask() override;

    // The status code of a camera's answer: a decimal integer on its first line, blanks
    // around it allowed. False for anything else.
    static bool readStatusCode(const QByteArray &answer, int *code);

    // The run's gate, set before the task starts; without one the task never waits its turn.
    void setGate(TransferGate *transferGate) { gate = transferGate; }
    // Invoked by the gate, in the task's thread, once the task has a place.
    void passGate();

signals:
    void sendingUpdate();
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

private:
    void leaveGate();
    void feedSocket();
    void takeAnswer();
    void recordStatus(int code);
    void fail(const QString &text);

    QSharedPointer<CameraItem> camera;
    QTcpSocket *socket = nullptr;
    QString filename;
    quint16 port;
    QString key;
    TransferGate *gate = nullptr;

    QFile *file = nullptr;
    std::unique_ptr<SecuredUpdateStream> stream;
    QByteArray piece;
    QByteArray answer;
    QTimer *silence = nullptr;
    bool applying = false;
    bool finished = false;
};
