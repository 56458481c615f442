#pragma once

#include <QString>
#include <QVariant>

#include <QtGlobal>

class QNetworkReply;

// The bound on what one answer of a camera may hold. A camera is outside input: without
// a bound the network thread reads on as fast as it sends and queues it all in memory.
namespace AnswerLimit {

// Downloads go to disk and are not bounded: far above any real document, far below what
// exhausts memory.
constexpr qint64 maxAnswerBytes = 64 * 1024 * 1024;

// Aborts reply once its answer would exceed maxAnswerBytes (nothing for a download).
void watch(QNetworkReply *reply, bool download);
// Why the client aborted reply itself, as a text for the user; invalid when it did not.
QVariant abortReason(const QNetworkReply *reply);
// Records why the client ends reply (a refused certificate, say): the reply then
// counts as failed and reports this text, whatever the network layer saw.
void setAbortReason(QNetworkReply *reply, const QString &reason);

} // namespace AnswerLimit
