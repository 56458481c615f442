#include "api/ReplyBin.h"

#include <QMetaObject>
#include <QNetworkReply>

#include <utility>

ReplyBin::ReplyBin(QObject *parent) : QObject(parent) {}

void ReplyBin::drop(QNetworkReply *reply)
{
    if (replies.empty())
        QMetaObject::invokeMethod(this, &ReplyBin::empty, Qt::QueuedConnection);
    replies.emplace_back(reply);
}

void ReplyBin::empty()
{
    for (const QPointer<QNetworkReply> &reply : std::exchange(replies, {}))
        delete reply.data();
}
