#pragma once

#include <QObject>

class QSocketNotifier;

// Reads control commands, one a line, from standard input without blocking the
// event loop.
class ControlChannel : public QObject
{
    Q_OBJECT
public:
    explicit ControlChannel(QObject *parent = nullptr);

    // True when standard input is a pipe or socket: its end then means the
    // controlling process has gone.
    static bool inputIsPipe();

signals:
    void lineReceived(const QString &line);
    void endOfInput();

private:
    void readInput();

    QSocketNotifier *m_notifier;
    QByteArray m_buffer;
};
