#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class QNetworkReply;

// Deletes a client's finished replies a batch at a time, in a later turn of the event
// loop: deleteLater posts an event, and so wakes the thread, for every reply (bench-api
// --cameras 10000 --thread-times).
class ReplyBin : public QObject
{
public:
    explicit ReplyBin(QObject *parent = nullptr);

    // Deletes reply, whose finished signal is under way, once control is back in the
    // event loop. A reply deleted before (with its manager) is skipped.
    void drop(QNetworkReply *reply);

private:
    void empty();

    std::vector<QPointer<QNetworkReply>> replies;
};
