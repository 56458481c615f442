#include "model/AccessEntryReader.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

#include <algorithm>

namespace {

// One copy of each short text: a hundred thousand entries with the same dates
// then share four strings instead of holding four each.
class TextPool
{
public:
    void share(QString &text)
    {
        if (text.isEmpty() || text.size() > 32)
            return;
        const auto found = texts.constFind(text);
        if (found != texts.constEnd())
            text = *found;
        else
            texts.insert(text);
    }
    void share(QStringList &list)
    {
        if (list.isEmpty())
            return;
        for (QString &text : list)
            share(text);
        const QString key = list.join(QChar(0));
        const auto found = lists.constFind(key);
        if (found != lists.constEnd())
            list = *found;
        else if (lists.size() < 4096)
            lists.insert(key, list);
    }

private:
    QSet<QString> texts;
    QHash<QString, QStringList> lists;
};

const char notEntriesText[] = "the answer is not a JSON document of entries";

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The closing quote of the JSON string that opens at start (or size when it never closes):
// brackets and commas inside strings are text, not structure.
qsizetype stringEnd(const char *data, qsizetype size, qsizetype start)
{
    qsizetype i = start + 1;
    for (; i < size && data[i] != '"'; ++i) {
        if (data[i] == '\\')
            ++i;
    }
    return i;
}

// Where the list of entries is cut: the position of the separator after the
// limit-th element of the top-level array, or of an array member of a top-level
// object (the "entries" one, however its key is written), and the closing text
// that keeps the rest valid JSON. -1 when every list is short enough, or the
// text is no such JSON at all.
qsizetype cutPosition(const QByteArray &body, int limit, QByteArray *closing)
{
    const char *data = body.constData();
    const qsizetype size = body.size();
    qsizetype i = 0;
    while (i < size && isBlank(data[i]))
        ++i;
    if (i >= size || (data[i] != '[' && data[i] != '{'))
        return -1;
    const bool inObject = data[i] == '{';
    // The depth at which the list's elements are separated.
    const int listDepth = inObject ? 2 : 1;
    bool listOpen = !inObject;
    int depth = 0;
    qsizetype elements = 0;
    for (; i < size; ++i) {
        const char c = data[i];
        if (c == '"') {
            i = stringEnd(data, size, i);
        } else if (c == '[' || c == '{') {
            if (inObject && depth == 1 && c == '[') {
                listOpen = true;
                elements = 0;
            }
            ++depth;
        } else if (c == ']' || c == '}') {
            if (--depth <= 0)
                return -1;
            if (inObject && depth == 1)
                listOpen = false;
        } else if (c == ',' && depth == listDepth && listOpen && ++elements >= limit) {
            *closing = inObject ? "]}" : "]";
            return i;
        }
    }
    return -1;
}

// Takes entries into the reading in their compact form, numbered in order.
class EntryCollector
{
public:
    explicit EntryCollector(AccessEntryReader::Reading *into) : reading(into) {}

    void add(const QJsonValue &value)
    {
        AccessEntry entry = AccessEntry::fromJson(value, int(reading->entries.size()));
        pool.share(entry.start);
        pool.share(entry.end);
        pool.share(entry.from);
        pool.share(entry.to);
        pool.share(entry.weekdays);
        entry.plate.squeeze();
        entry.other.squeeze();
        reading->entries.append(std::move(entry));
    }

private:
    AccessEntryReader::Reading *reading;
    TextPool pool;
};

// Reads an answer that is one top-level list, a batch of elements at a time: the
// scanner finds the separators between the list's elements, each batch is parsed
// as a list of its own. Up to limit + 1 elements are parsed (the one past the
// bound says "more"), as far as the cut of boundedBody goes. Anything the scanner
// cannot vouch for (not a list, not closed, text after it, a batch that is not
// JSON or parses to another count) makes read() false, and the whole document
// is parsed instead, so that the verdict on a broken answer stays the parser's.
class ListScanner
{
public:
    ListScanner(const QByteArray &text, int bound, AccessEntryReader::Reading *into)
        : body(text), limit(bound), reading(into), collector(into)
    {}

    bool read()
    {
        const char *data = body.constData();
        const qsizetype size = body.size();
        qsizetype i = 0;
        while (i < size && isBlank(data[i]))
            ++i;
        if (i >= size || data[i] != '[')
            return false;
        batchStart = ++i;
        const qsizetype wanted = qsizetype(limit) + 1;
        int depth = 0;
        for (; i < size; ++i) {
            const char c = data[i];
            if (c == '"') {
                i = stringEnd(data, size, i);
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if ((c == ']' || c == '}') && depth > 0) {
                --depth;
            } else if (c == ']' || c == '}') {
                return c == ']' && closed(i);
            } else if (c == ',' && depth == 0) {
                ++inBatch;
                if (seen + inBatch == wanted)
                    return flush(i); // cut here: the rest is never parsed
                if (inBatch == AccessEntryReader::batchEntries && !flush(i))
                    return false;
            }
        }
        return false;
    }

private:
    // The list ends at end: only blanks may follow, and its last element is there.
    bool closed(qsizetype end)
    {
        const char *data = body.constData();
        for (qsizetype j = end + 1; j < body.size(); ++j) {
            if (!isBlank(data[j]))
                return false;
        }
        const bool blank = std::all_of(data + batchStart, data + end, isBlank);
        if (blank)
            return seen == 0 && inBatch == 0; // "[]"; a blank after a comma is the parser's
        ++inBatch;
        return flush(end);
    }

    // Parses the elements from batchStart up to the separator or end at end.
    bool flush(qsizetype end)
    {
        QByteArray text;
        text.reserve(end - batchStart + 2);
        text.append('[');
        text.append(body.constData() + batchStart, end - batchStart);
        text.append(']');
        const QJsonDocument batch = QJsonDocument::fromJson(text);
        const QJsonArray elements = batch.array();
        if (!batch.isArray() || elements.size() != inBatch)
            return false;
        for (const QJsonValue &element : elements) {
            if (reading->entries.size() < limit)
                collector.add(element);
        }
        seen += inBatch;
        reading->total = seen;
        batchStart = end + 1;
        inBatch = 0;
        return true;
    }

    const QByteArray &body;
    const int limit;
    AccessEntryReader::Reading *reading;
    EntryCollector collector;
    qsizetype batchStart = 0;
    int inBatch = 0;    // elements since batchStart whose end was found
    qsizetype seen = 0; // elements parsed in earlier batches
};

} // namespace

AccessEntryReader::Reading AccessEntryReader::read(const QJsonDocument &doc, int limit)
{
    Reading reading;
    if (!doc.isArray() && !doc.isObject()) {
        reading.error = QString::fromLatin1(notEntriesText);
        return reading;
    }
    const QJsonArray array = AccessEntry::entriesArray(doc);
    reading.total = array.size();
    const qsizetype taken = std::min<qsizetype>(array.size(), std::max(limit, 0));
    reading.entries.reserve(taken);
    EntryCollector collector(&reading);
    for (qsizetype i = 0; i < taken; ++i)
        collector.add(array.at(i));
    return reading;
}

QByteArray AccessEntryReader::boundedBody(const QByteArray &body, int limit)
{
    QByteArray closing;
    const qsizetype cut = cutPosition(body, std::max(limit, 1), &closing);
    if (cut < 0)
        return body;
    QByteArray bounded;
    bounded.reserve(cut + closing.size());
    bounded.append(body.constData(), cut);
    bounded.append(closing);
    return bounded;
}

QJsonDocument AccessEntryReader::boundedDocument(const QByteArray &body, int limit)
{
    return QJsonDocument::fromJson(boundedBody(body, limit));
}

AccessEntryReader::Reading AccessEntryReader::read(const QByteArray &body, int limit)
{
    {
        Reading reading;
        if (ListScanner(body, std::max(limit, 0), &reading).read()) {
            reading.entries.squeeze();
            return reading;
        }
    }
    // Not a plain list, or something in it is not JSON: the whole document decides,
    // as the parser would have on the whole answer.
    return read(boundedDocument(body, std::max(limit, 0) + 1), limit);
}
