#pragma once

#include "model/AccessEntry.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QString>

// Reads a camera's answer to an entries request: an array of entries, or an object
// holding one under "entries" (any other object counts as a single entry). At most
// a bound of entries is taken, so that one camera cannot fill the memory; texts
// that repeat from entry to entry (dates, times, weekdays) are kept once.
// Runs on any thread.
class AccessEntryReader
{
public:
    struct Reading
    {
        QList<AccessEntry> entries;
        qsizetype total = 0; // entries the answer held, taken or not
        QString error;       // why the answer is no entries document; empty when it is one
        bool complete() const { return error.isEmpty() && entries.size() == total; }
    };

    static constexpr int maxEntries = 100000;
    // Entries parsed together when an answer's bytes are read: a whole list parsed
    // at once would hold a document several times the size of its entries.
    static constexpr int batchEntries = 1000;

    // Entries beyond limit are counted only when the document holds them: an
    // answer cut by boundedDocument says "more" by its one entry past the bound.
    static Reading read(const QJsonDocument &doc, int limit = maxEntries);
    // The answer's JSON with its list of entries cut after limit entries, parsed;
    // what follows the cut is never parsed. Null for what is not JSON.
    static QJsonDocument boundedDocument(const QByteArray &body, int limit);
    // The same cut as text: what boundedDocument parses.
    static QByteArray boundedBody(const QByteArray &body, int limit);
    // The answer's bytes as they came; a body that is not JSON is an error. Reads
    // as read(boundedDocument(body, limit + 1), limit) does; a list of entries is
    // parsed batch by batch, so that no document of the whole list is made.
    static Reading read(const QByteArray &body, int limit = maxEntries);
};
