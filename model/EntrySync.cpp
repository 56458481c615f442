/*
 * Plans which entries each camera must receive so that all hold the union of their entries. A
 * first pass numbers the distinct rule keys, a second marks which numbers each camera holds, and a
 * third turns the gaps into additions. With A holding x, y and B holding y, z, the additions are z
 * to A and x to B.
 */
#include "model/EntrySync.h"

#include "model/AccessEntryTable.h"

#include <QHash>

#include <algorithm>
#include <vector>

EntrySync EntrySync::plan(const QList<QSharedPointer<CameraItem>> &cams,
                          const AccessEntryTable &table)
{
    // The union in first-seen order, camera by camera and entry by entry, as places
    // in one list: a sync of 400,000 entries compares numbers, not texts.
    EntrySync sync;
    std::vector<QList<AccessEntry>> &lists = sync.sources;
    lists.reserve(size_t(cams.size()));
    QHash<QString, qsizetype> placeOf;
    std::vector<const AccessEntry *> unionEntries;
    std::vector<std::vector<qsizetype>> held(size_t(cams.size()));
    for (qsizetype i = 0; i < cams.size(); ++i) {
        lists.push_back(table.entriesOf(cams.at(i).data()));
        const QList<AccessEntry> &list = lists.back();
        std::vector<qsizetype> &places = held[size_t(i)];
        places.reserve(size_t(list.size()));
        for (const AccessEntry &entry : list) {
            QString key = entry.ruleKey();
            auto found = placeOf.constFind(key);
            if (found == placeOf.cend()) {
                found = placeOf.insert(std::move(key), qsizetype(unionEntries.size()));
                // The first copy seen stands for the key, and its copyable flag decides for all
                // cameras. The pointer leads into the list's storage, which sources keeps alive.
                unionEntries.push_back(&entry);
            }
            places.push_back(found.value());
        }
    }

    std::vector<char> uncopyable(unionEntries.size(), 0);
    std::vector<std::vector<char>> holds(size_t(cams.size()));
    qsizetype missing = 0;
    for (qsizetype i = 0; i < cams.size(); ++i) {
        std::vector<char> &has = holds[size_t(i)];
        has.assign(unionEntries.size(), 0);
        for (const qsizetype place : held[size_t(i)])
            has[size_t(place)] = 1;
        // Counts uncopyable gaps too, so the reservation below may exceed what is appended.
        missing += qsizetype(std::count(has.begin(), has.end(), 0));
    }
    sync.additions.reserve(missing);
    for (qsizetype i = 0; i < cams.size(); ++i) {
        const std::vector<char> &has = holds[size_t(i)];
        bool receives = false;
        for (size_t place = 0; place < unionEntries.size(); ++place) {
            if (has[place])
                continue;
            const AccessEntry &entry = *unionEntries[place];
            if (!entry.copyable) {
                // A mark, not a counter: an entry that three cameras lack adds one to leftOut.
                uncopyable[place] = 1;
                continue;
            }
            sync.additions.append({cams.at(i), &entry});
            receives = true;
        }
        if (receives)
            ++sync.cameras;
    }
    sync.leftOut = int(std::count(uncopyable.begin(), uncopyable.end(), 1));
    return sync;
}
