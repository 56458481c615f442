#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal delivered in the event loop, so that a
// session logout, `kill` or Ctrl+C ends the tool as File > Close does instead of
// killing it with its settings unsaved. The handler only writes a byte into a socket
// pair; a socket notifier reads it on the main thread, where anything may be done.
// One instance at a time: the handler reaches it through a process-wide descriptor.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    // Puts the previous handlers back.
    ~TerminationSignals() override;

signals:
    // Once per signal that arrived; signalNumber is SIGTERM or SIGINT.
    void received(int signalNumber);

private:
    void drain();

    int sockets[2] = {-1, -1};
    QSocketNotifier *notifier = nullptr;
    struct sigaction previousTerm = {};
    struct sigaction previousInt = {};
};
