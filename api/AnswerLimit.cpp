#include "api/AnswerLimit.h"

#include "api/ClientTexts.h"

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
    const auto tooLarge = [reply](qint64 size) {
        if (size <= maxAnswerBytes || abortReason(reply).isValid())
            return;
        setAbortReason(reply, ClientTexts::answerTooLargeText(maxAnswerBytes));
        // A body that ends just past the limit may have finished already, too late
        // to abort: the reason alone then makes the reply a failure.
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // An announced length bounds what is read. Without one the network thread reads
        // on as fast as the camera sends and queues it all for this thread; with a bound,
        // reading pauses a little past the limit (never less than one read short of the
        // bound, so the margin). Set only then: set on every request, it cost each one a
        // wake-up of the network thread (bench-api --cameras 10000 --thread-times).
        if (!length.isValid())
            reply->setReadBufferSize(maxAnswerBytes + 4 * 1024 * 1024);
        tooLarge(length.toLongLong());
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
