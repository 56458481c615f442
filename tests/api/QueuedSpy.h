#pragma once

#include <QList>
#include <QObject>
#include <QVariant>

// Records the emissions of one signal, like QSignalSpy, for a sender in another
// thread: each emission is queued to the context object's thread (the test thread)
// and appended there, so that only that thread ever touches the list.
class QueuedSpy : public QList<QList<QVariant>>
{
public:
    template <typename Sender, typename... Args>
    QueuedSpy(Sender *sender, void (Sender::*signal)(Args...), QObject *context)
    {
        QObject::connect(sender, signal, context, [this](Args... args) {
            append(QList<QVariant>{QVariant::fromValue(args)...});
        });
    }

    QueuedSpy(const QueuedSpy &) = delete;
    QueuedSpy &operator=(const QueuedSpy &) = delete;
};
