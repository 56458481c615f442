/*
 * Keeps plate entries as JSON objects and moves them between posted JSON, the array toJson returns
 * and a text file with one entry a line. validEntry decides what a JSON entry must hold, and
 * fromFile runs it on each element of a JSON file but checks the line form itself. toFile and
 * fromFile share one field order, so a change to one needs the same change in the other. On
 * failure, validEntry and fromFile return false with a message and leave the previous result as it
 * was.
 */
#include "simulator/AccessList.h"

#include <QDate>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTime>

namespace {
// The glob pattern (* and ?) as an anchored, case-insensitive expression.
QRegularExpression globExpression(const QString &pattern)
{
    // Everything except the two wildcards is escaped, so a dot or bracket in a pattern stands for
    // itself: "AB*1?" becomes "AB.*1.". No character grows to more than two, which the reserve
    // allows for.
    QString rx;
    rx.reserve(pattern.size() * 2 + 4);
    for (const QChar ch : pattern) {
        if (ch == QLatin1Char('*'))
            rx += QLatin1String(".*");
        else if (ch == QLatin1Char('?'))
            rx += QLatin1Char('.');
        else
            rx += QRegularExpression::escape(QString(ch));
    }
    // Anchoring makes the expression cover the whole plate: "AB*" finds "ab123" but not "XAB1".
    return QRegularExpression(QRegularExpression::anchoredPattern(rx),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::DotMatchesEverythingOption);
}
} // namespace

QList<int> AccessList::matching(const QString &pattern) const
{
    QList<int> out;
    const QRegularExpression re = globExpression(pattern);
    for (int i = 0; i < entries.size(); ++i) {
        // The empty pattern is tested first because its anchored expression would match only an
        // empty plate.
        if (pattern.isEmpty() ||
            re.match(entries.at(i).value(QLatin1String("plate")).toString()).hasMatch())
            out.append(i);
    }
    return out;
}

QJsonArray AccessList::toJson(const QString &pattern) const
{
    QJsonArray out;
    for (const int i : matching(pattern))
        out.append(entries.at(i));
    return out;
}

bool AccessList::validEntry(const QJsonObject &in, QJsonObject *out, QString *error)
{
    // Trimming serves the check only: a plate of blanks is refused like a missing one.
    const QJsonValue plate = in.value(QLatin1String("plate"));
    if (!plate.isString() || plate.toString().trimmed().isEmpty()) {
        *error = QStringLiteral("Entry needs a non-empty \"plate\"");
        return false;
    }
    // A missing "always" counts as true. An explicit null is not undefined, so it is refused like
    // a text or a number.
    const QJsonValue always = in.value(QLatin1String("always"));
    if (!always.isUndefined() && !always.isBool()) {
        *error = QStringLiteral("\"always\" must be true or false");
        return false;
    }
    // The entry is built afresh, so members other than these and "schedules" are dropped. An entry
    // that always applies loses any schedules it was posted with.
    QJsonObject entry{{QStringLiteral("plate"), plate.toString()},
                      {QStringLiteral("always"), always.toBool(true)}};
    if (!always.toBool(true)) {
        const QJsonValue schedules = in.value(QLatin1String("schedules"));
        if (!schedules.isArray() || schedules.toArray().isEmpty()) {
            *error = QStringLiteral("An entry that is not \"always\" needs \"schedules\"");
            return false;
        }
        // Only the presence and JSON type of the members are checked here, not date or time
        // formats or weekday names. toObject() gives an empty object for a wrong type, so the
        // nested lookups need no checks of their own.
        for (const QJsonValue &s : schedules.toArray()) {
            const QJsonObject o = s.toObject();
            const QJsonObject period = o.value(QLatin1String("period")).toObject();
            const QJsonObject span = o.value(QLatin1String("time-span")).toObject();
            if (!s.isObject() || !o.value(QLatin1String("weekdays")).isArray() ||
                !period.value(QLatin1String("start")).isString() ||
                !period.value(QLatin1String("end")).isString() ||
                !span.value(QLatin1String("from")).isString() ||
                !span.value(QLatin1String("to")).isString()) {
                *error = QStringLiteral(
                    "Each schedule needs \"period\" (start, end), \"time-span\" (from, to) "
                    "and \"weekdays\"");
                return false;
            }
        }
        entry.insert(QStringLiteral("schedules"), schedules);
    }
    *out = entry;
    return true;
}

QByteArray AccessList::toFile() const
{
    // The heading starts with #, which fromFile skips as a comment.
    QByteArray out = "# plate;start;end;weekdays;from;to (a plate alone applies always)\n";
    for (const QJsonObject &e : entries) {
        QString line = e.value(QLatin1String("plate")).toString();
        if (!e.value(QLatin1String("always")).toBool(true)) {
            // A line has room for one schedule, so the first is taken.
            const QJsonObject s = e.value(QLatin1String("schedules")).toArray().first().toObject();
            const QJsonObject period = s.value(QLatin1String("period")).toObject();
            const QJsonObject span = s.value(QLatin1String("time-span")).toObject();
            QStringList days;
            for (const QJsonValue &d : s.value(QLatin1String("weekdays")).toArray())
                days << d.toString();
            // The empty first element puts a semicolon between the plate and the start date, as in
            // AB123;2024-01-01;2024-12-31;Mo,Tu;08:00;18:00.
            line += QStringList{QString(),
                                period.value(QLatin1String("start")).toString(),
                                period.value(QLatin1String("end")).toString(),
                                days.join(QLatin1Char(',')),
                                span.value(QLatin1String("from")).toString(),
                                span.value(QLatin1String("to")).toString()}
                        .join(QLatin1Char(';'));
        }
        out += line.toUtf8() + '\n';
    }
    return out;
}

bool AccessList::fromFile(const QByteArray &data, QString *error)
{
    // Entries collect here and replace the member only once the whole input has been accepted, so
    // a bad line or element changes nothing.
    QList<QJsonObject> parsed;
    const QByteArray trimmed = data.trimmed();
    // An opening bracket after any leading white space selects the JSON form; anything else is
    // read as lines. Empty data has no entries and clears the list.
    if (trimmed.startsWith('[')) {
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(trimmed, &pe);
        if (!doc.isArray()) {
            *error = QStringLiteral("Invalid JSON list: %1").arg(pe.errorString());
            return false;
        }
        for (const QJsonValue &v : doc.array()) {
            QJsonObject entry;
            // An element that is not an object arrives as an empty one and fails for want of a
            // plate.
            if (!validEntry(v.toObject(), &entry, error))
                return false;
            parsed.append(entry);
        }
        entries = parsed;
        return true;
    }
    // The untrimmed data is split, so leading blank lines still count and the line number in an
    // error matches the file.
    const QList<QByteArray> lines = data.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        const QString line = QString::fromUtf8(lines.at(n)).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char(';'));
        if (f.size() == 1) {
            parsed.append(QJsonObject{{QStringLiteral("plate"), f.at(0).trimmed()},
                                      {QStringLiteral("always"), true}});
            continue;
        }
        // value() gives an empty text for a field that is not there, so a short line yields
        // invalid dates and times and is refused below; at() would need the size checked first.
        const QDate start = QDate::fromString(f.value(1).trimmed(), QStringLiteral("yyyy-MM-dd"));
        const QDate end = QDate::fromString(f.value(2).trimmed(), QStringLiteral("yyyy-MM-dd"));
        const QTime from = QTime::fromString(f.value(4).trimmed(), QStringLiteral("HH:mm"));
        const QTime to = QTime::fromString(f.value(5).trimmed(), QStringLiteral("HH:mm"));
        if (f.size() != 6 || f.at(0).trimmed().isEmpty() || !start.isValid() || !end.isValid() ||
            !from.isValid() || !to.isValid()) {
            *error = QStringLiteral("Line %1 is not plate;yyyy-MM-dd;yyyy-MM-dd;Mo,Tu;HH:mm;HH:mm")
                         .arg(n + 1);
            return false;
        }
        QJsonArray days;
        // Empty parts are skipped: "Mo,,Tu" gives two days, and an empty field gives an empty
        // array, which is accepted.
        for (const QString &d : f.at(3).split(QLatin1Char(','), Qt::SkipEmptyParts))
            days.append(d.trimmed());
        // The same nesting that validEntry demands and toFile reads back.
        const QJsonObject schedule{
            {QStringLiteral("period"), QJsonObject{{QStringLiteral("start"), f.at(1).trimmed()},
                                                   {QStringLiteral("end"), f.at(2).trimmed()}}},
            {QStringLiteral("time-span"), QJsonObject{{QStringLiteral("from"), f.at(4).trimmed()},
                                                      {QStringLiteral("to"), f.at(5).trimmed()}}},
            {QStringLiteral("weekdays"), days}};
        parsed.append(QJsonObject{{QStringLiteral("plate"), f.at(0).trimmed()},
                                  {QStringLiteral("always"), false},
                                  {QStringLiteral("schedules"), QJsonArray{schedule}}});
    }
    entries = parsed;
    return true;
}
