#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

// Paths and bodies of the requests that change a camera, as pure functions.
namespace WriteRequests {

// "/access/%0" and "/classifier/file/%0"; %0 is a name made into one path segment.
extern const QString accessListPath;
extern const QString classifierFilePath;

// A name from a camera or the user as exactly one path segment: every character but
// letters, digits and "-._~" percent-encoded, so "/", "?", "#" and "%" cannot leave it.
QString pathSegment(const QString &name);
// "." and ".." would name the parent or the same path, whatever the encoding.
bool isSendableName(const QString &name);

// Indented JSON of one access-list entry; without "always" it carries one schedule.
QByteArray entryBody(const QString &plate, bool always, const QDate &start, const QDate &end,
                     const QStringList &weekdays, const QTime &from, const QTime &to);
// Empty for an empty pattern, else {"pattern": pattern}.
QByteArray entryQueryBody(const QString &pattern);
// "index" when index >= 0, "pattern" when not empty; {} with neither.
QByteArray entryDeletionBody(int index, const QString &pattern);

} // namespace WriteRequests
