/*
 * Builds request bodies from the arguments alone, keeping no state between calls: form text,
 * access-list JSON, or multipart uploads. Optional values are left out rather than sent as empty
 * or false. The JSON and form builders return finished bytes, while the upload builders return an
 * UploadBody filled part by part.
 */
#include "api/WriteRequests.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace WriteRequests {

QByteArray formBody(const QList<QPair<QString, QString>> &items)
{
    QByteArray body;
    for (const auto &item : items) {
        // A pair always adds at least "=", so only the first one finds the body empty: ("", "")
        // then ("a", "1") gives "=&a=1".
        if (!body.isEmpty())
            body += '&';
        // Escaping each half separately keeps "&" and "=" inside a value from acting as
        // separators: ("k", "a&b c") becomes k=a%26b%20c.
        body += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    return body;
}

QByteArray entryBody(const QString &plate, bool always, const QDate &start, const QDate &end,
                     const QStringList &weekdays, const QTime &from, const QTime &to)
{
    QJsonObject entry{{QStringLiteral("always"), always}, {QStringLiteral("plate"), plate}};
    // With always set, the dates, weekdays and times are ignored.
    if (!always) {
        // Seconds are dropped, so 07:30:59 goes out as "07:30"; an invalid date or time becomes an
        // empty string.
        const QJsonObject schedule{
            {QStringLiteral("period"),
             QJsonObject{{QStringLiteral("start"), start.toString(QStringLiteral("yyyy-MM-dd"))},
                         {QStringLiteral("end"), end.toString(QStringLiteral("yyyy-MM-dd"))}}},
            {QStringLiteral("time-span"),
             QJsonObject{{QStringLiteral("from"), from.toString(QStringLiteral("HH:mm"))},
                         {QStringLiteral("to"), to.toString(QStringLiteral("HH:mm"))}}},
            {QStringLiteral("weekdays"), QJsonArray::fromStringList(weekdays)}};
        entry.insert(QStringLiteral("schedules"), QJsonArray{schedule});
    }
    return QJsonDocument(entry).toJson(QJsonDocument::Indented);
}

QByteArray entryQueryBody(const QString &pattern)
{
    if (pattern.isEmpty())
        return QByteArray();
    return QJsonDocument(QJsonObject{{QStringLiteral("pattern"), pattern}})
        .toJson(QJsonDocument::Indented);
}

QByteArray entryDeletionBody(int index, const QString &pattern)
{
    QJsonObject body;
    // 0 is a usable index; a negative one such as -1 means none.
    if (index >= 0)
        body.insert(QStringLiteral("index"), index);
    if (!pattern.isEmpty())
        body.insert(QStringLiteral("pattern"), pattern);
    return QJsonDocument(body).toJson(QJsonDocument::Indented);
}

UploadBody classifierUpload(const QString &filename, bool overwrite)
{
    UploadBody body;
    // Without the flag the part is absent, not "false".
    if (overwrite)
        body.addData(QByteArrayLiteral("form-data; name=\"overwrite\""), QByteArrayLiteral("true"));
    body.addFile(QByteArrayLiteral("form-data; name=\"classifier\"; filename=\"classifier\""),
                 filename);
    return body;
}

UploadBody accessListUpload(const QString &filename)
{
    UploadBody body;
    body.addFile(QByteArrayLiteral("form-data; name=\"list\"; filename=\"list\""), filename);
    return body;
}

} // namespace WriteRequests
