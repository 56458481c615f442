/*
 * Turns CSV bytes into records in one forward pass, checking the format as it reads. Each pass of
 * the outer loop consumes a whole quoted field, a comma, a line end or one plain character, with
 * atFieldStart deciding whether a quote may open a field. Errors go through fail(), which ends the
 * parse at once.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A strict RFC 4180 reader for tests that read written files back. Records end
// with LF or CR LF; a field is either plain (no comma, quote, CR or LF) or quoted
// with doubled quotes inside. Anything else is an error, reported with its offset.
class CsvReader
{
public:
    // Parses all of data; every record, the last included, must be terminated.
    static bool parse(const QByteArray &data, QList<QStringList> *records, QString *error)
    {
        // Offsets in error texts count UTF-16 units of this decoded text, not bytes of data.
        const QString text = QString::fromUtf8(data);
        // Records finished before an error stay in the list; error is written only on failure.
        // Empty data gives no records and succeeds.
        records->clear();
        QStringList record;
        QString field;
        qsizetype i = 0;
        const qsizetype n = text.size();
        bool atFieldStart = true;
        while (i < n) {
            const QChar c = text.at(i);
            if (atFieldStart && c == QLatin1Char('"')) {
                ++i;
                for (;;) {
                    if (i >= n)
                        return fail(error, i, "unterminated quoted field");
                    if (text.at(i) == QLatin1Char('"')) {
                        // A doubled quote adds one quote and stays inside the field: "a""b" gives
                        // a"b.
                        if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                            field += QLatin1Char('"');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    field += text.at(i++);
                }
                // Reaching the end of the text here is left to the check after the loop.
                if (i < n && !isEnd(text, i))
                    return fail(error, i, "text after a closing quote");
                atFieldStart = false;
                continue;
            }
            if (c == QLatin1Char(',')) {
                record.append(field);
                field.clear();
                atFieldStart = true;
                ++i;
                continue;
            }
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                if (c == QLatin1Char('\r')) {
                    if (i + 1 >= n || text.at(i + 1) != QLatin1Char('\n'))
                        return fail(error, i, "CR without LF outside quotes");
                    ++i;
                }
                ++i;
                // An empty line gives a record with one empty field.
                record.append(field);
                field.clear();
                records->append(record);
                record.clear();
                atFieldStart = true;
                continue;
            }
            if (c == QLatin1Char('"'))
                return fail(error, i, "quote inside a plain field");
            field += c;
            atFieldStart = false;
            ++i;
        }
        // Text ending in a,b, "" or a, fails here: the first two leave atFieldStart false, the
        // last leaves a field in record.
        if (!atFieldStart || !record.isEmpty() || !field.isEmpty())
            return fail(error, i, "last record not terminated");
        return true;
    }

private:
    static bool isEnd(const QString &text, qsizetype i)
    {
        const QChar c = text.at(i);
        return c == QLatin1Char(',') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
    }

    static bool fail(QString *error, qsizetype offset, const char *what)
    {
        *error = QStringLiteral("%1 at offset %2").arg(QLatin1String(what)).arg(offset);
        return false;
    }
};
