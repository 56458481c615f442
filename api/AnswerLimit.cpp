#include "api/AnswerLimit.h"

#include "api/ClientTexts.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {
// The text of a reply the client aborted itself.
const char abortReasonProperty[] = "abort.reason";
} // namespace

void AnswerLimit::watch(QNetworkReply *reply, bool download)
{
    // Downloads stream to disk; every other answer is held whole until it is parsed.
    if (download)
        return;
    // Without a bound the network thread reads on as fast as the camera sends and
    // queues it all for this thread; with it, reading pauses a little past the limit
    // (never less than one read short of the bound, so the margin).
    constexpr qint64 bound = maxAnswerBytes + 4 * 1024 * 1024;
    reply->setReadBufferSize(bound);
    // A request with a body starts in the next turn of the event loop, and a bound set
    // before it starts never reaches the network thread: set it again then. A plain GET
    // starts at once and needs no second turn.
    if (reply->operation() != QNetworkAccessManager::GetOperation)
        QMetaObject::invokeMethod(
            reply, [reply] { reply->setReadBufferSize(bound); }, Qt::QueuedConnection);
    const auto tooLarge = [reply](qint64 size) {
        if (size <= maxAnswerBytes || abortReason(reply).isValid())
            return;
        setAbortReason(reply, ClientTexts::answerTooLargeText(maxAnswerBytes));
        // A body that ends just past the limit may have finished already, too late
        // to abort: the reason alone then makes the reply a failure.
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge] {
        tooLarge(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    // Nothing reads these answers before they finish, so what is available is all
    // that came. Progress signals would not do: they are thinned out, and the last one
    // before reading pauses may never come.
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, tooLarge] { tooLarge(reply->bytesAvailable()); });
}

QVariant AnswerLimit::abortReason(const QNetworkReply *reply)
{
    return reply->property(abortReasonProperty);
}

void AnswerLimit::setAbortReason(QNetworkReply *reply, const QString &reason)
{
    reply->setProperty(abortReasonProperty, reason);
}
