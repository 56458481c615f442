/*
 * Turns a camera's access-list JSON into entries and builds the key by which two rules are
 * compared. A document first becomes an array of values; each value is then split into plate,
 * always flag and first schedule, and what is left over is kept as compact JSON. Along the way one
 * flag gathers whether the tool could send the entry again. Odd input does not stop the reading:
 * it ends up as text in an entry that is not copyable.
 */
#include "model/AccessEntry.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QTime>

namespace {

// Gives every kind of JSON value a text, so that a value of the wrong type still shows in its
// column. The text no longer tells types apart (5 and "5" both read 5), so a caller that cares
// must check the value itself.
QString text(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isUndefined() || value.isNull())
        return QString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 15);
    return QString::fromUtf8(value.isArray()
                                 ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

// Reads the first schedule into entry; true when the schedule holds nothing else
// and its texts are dates, times and weekday strings the tool can send again.
bool readSchedule(const QJsonObject &schedule, AccessEntry *entry)
{
    const QJsonObject period = schedule.value(QLatin1String("period")).toObject();
    const QJsonObject span = schedule.value(QLatin1String("time-span")).toObject();
    entry->start = text(period.value(QLatin1String("start")));
    entry->end = text(period.value(QLatin1String("end")));
    entry->from = text(span.value(QLatin1String("from")));
    entry->to = text(span.value(QLatin1String("to")));
    bool sendable = true;
    for (const QJsonValue &day : schedule.value(QLatin1String("weekdays")).toArray()) {
        // Checked on the value, because a numeric day 1 would give the same text as "1".
        sendable = sendable && day.isString();
        entry->weekdays.append(text(day));
    }
    const auto known = {QLatin1String("period"), QLatin1String("time-span"),
                        QLatin1String("weekdays")};
    for (auto it = schedule.begin(); it != schedule.end(); ++it)
        sendable = sendable && std::find(known.begin(), known.end(), it.key()) != known.end();
    // Exactly two members with both texts valid means that neither object holds more than its
    // columns show. These texts need no type check: a number's text does not parse in these
    // formats, and neither does an impossible date such as 2024-02-30.
    return sendable && period.size() == 2 && span.size() == 2 &&
           QDate::fromString(entry->start, QStringLiteral("yyyy-MM-dd")).isValid() &&
           QDate::fromString(entry->end, QStringLiteral("yyyy-MM-dd")).isValid() &&
           QTime::fromString(entry->from, QStringLiteral("HH:mm")).isValid() &&
           QTime::fromString(entry->to, QStringLiteral("HH:mm")).isValid();
}

} // namespace

AccessEntry AccessEntry::fromJson(const QJsonValue &value, int position)
{
    AccessEntry entry;
    entry.position = position;
    if (!value.isObject()) {
        entry.other = text(value);
        return entry;
    }
    QJsonObject rest = value.toObject();
    // take() removes the members that have a column, so that what remains in rest at the end is
    // what goes into other.
    const QJsonValue plate = rest.take(QLatin1String("plate"));
    const QJsonValue always = rest.take(QLatin1String("always"));
    entry.plate = text(plate);
    entry.always = always.toBool();
    bool sendable = plate.isString() && !entry.plate.isEmpty() && always.isBool();

    const QJsonValue schedules = rest.value(QLatin1String("schedules"));
    const QJsonArray list = schedules.toArray();
    if (list.size() == 1 && list.first().isObject()) {
        const bool scheduleSendable = readSchedule(list.first().toObject(), &entry);
        // A schedule shown in its columns is not repeated as other text, unless
        // it holds more than they show.
        if (scheduleSendable)
            rest.remove(QLatin1String("schedules"));
        // For an always entry the times do not matter, so a schedule that cannot be sent leaves it
        // copyable.
        sendable = sendable && (entry.always || scheduleSendable);
    } else if (!schedules.isUndefined() || !entry.always) {
        // Reached with several schedules, with one that is no object, or with none at all on an
        // entry that is not always valid.
        sendable = false;
    }
    if (entry.always)
        rest.remove(QLatin1String("schedules"));
    if (!rest.isEmpty()) {
        entry.other = QString::fromUtf8(QJsonDocument(rest).toJson(QJsonDocument::Compact));
        sendable = false;
    }
    entry.copyable = sendable;
    return entry;
}

QJsonArray AccessEntry::entriesArray(const QJsonDocument &doc)
{
    QJsonArray array;
    if (doc.isArray()) {
        array = doc.array();
    } else if (doc.isObject()) {
        // An "entries" member that is no array does not count as the list; the whole object is
        // then one entry.
        const QJsonValue inner = doc.object().value(QLatin1String("entries"));
        if (inner.isArray())
            array = inner.toArray();
        else
            array.append(doc.object());
    }
    return array;
}

QList<AccessEntry> AccessEntry::listFromDocument(const QJsonDocument &doc)
{
    const QJsonArray array = entriesArray(doc);
    QList<AccessEntry> entries;
    entries.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i)
        entries.append(fromJson(array.at(i), int(i)));
    return entries;
}

// Position and copyable stay out, so the same rule matches wherever it stands in a list. An always
// entry with plate AB1 and no other text gives "3:AB1A0:"; its schedule is left out because it has
// no effect.
QString AccessEntry::ruleKey() const
{
    // Every text with its length in front, so that no two rules share a key; made
    // without JSON, since a sync builds one for every entry of every camera.
    QString key;
    key.reserve(plate.size() + other.size() + 64);
    const auto add = [&key](const QString &text) {
        key += QString::number(text.size());
        key += QLatin1Char(':');
        key += text;
    };
    add(plate);
    key += always ? QLatin1Char('A') : QLatin1Char('S');
    if (!always) {
        add(start);
        add(end);
        add(from);
        add(to);
        key += QString::number(weekdays.size());
        for (const QString &day : weekdays)
            add(day);
    }
    add(other);
    return key;
}
