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
            for (++i; i < size && data[i] != '"'; ++i) {
                if (data[i] == '\\')
                    ++i;
            }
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
    TextPool pool;
    for (qsizetype i = 0; i < taken; ++i) {
        AccessEntry entry = AccessEntry::fromJson(array.at(i), int(i));
        pool.share(entry.start);
        pool.share(entry.end);
        pool.share(entry.from);
        pool.share(entry.to);
        pool.share(entry.weekdays);
        entry.plate.squeeze();
        entry.other.squeeze();
        reading.entries.append(std::move(entry));
    }
    return reading;
}

QJsonDocument AccessEntryReader::boundedDocument(const QByteArray &body, int limit)
{
    QByteArray closing;
    const qsizetype cut = cutPosition(body, std::max(limit, 1), &closing);
    if (cut < 0)
        return QJsonDocument::fromJson(body);
    return QJsonDocument::fromJson(body.left(cut) + closing);
}

AccessEntryReader::Reading AccessEntryReader::read(const QByteArray &body, int limit)
{
    return read(boundedDocument(body, limit + 1), limit);
}
