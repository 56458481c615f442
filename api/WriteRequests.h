#pragma once

#include "api/UploadBody.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTime>

// Bodies of the requests that change a camera, as pure functions (their paths are in
// Routes).
namespace WriteRequests {

// application/x-www-form-urlencoded body; every reserved character, "+" included,
// is percent-encoded so that the camera decodes exactly what was given.
QByteArray formBody(const QList<QPair<QString, QString>> &items);
// Indented JSON of one access-list entry; without "always" it carries one schedule.
QByteArray entryBody(const QString &plate, bool always, const QDate &start, const QDate &end,
                     const QStringList &weekdays, const QTime &from, const QTime &to);
// Empty for an empty pattern, else {"pattern": pattern}.
QByteArray entryQueryBody(const QString &pattern);
// "index" when index >= 0, "pattern" when not empty; {} with neither.
QByteArray entryDeletionBody(int index, const QString &pattern);
// The multipart body of a classifier upload ("overwrite" first when set) and of an
// access-list upload, each with the file read when the body is built.
UploadBody classifierUpload(const QString &filename, bool overwrite);
UploadBody accessListUpload(const QString &filename);

} // namespace WriteRequests
