#include "model/EntrySync.h"

#include "model/AccessEntryTable.h"

#include <QHash>
#include <QSet>

EntrySync EntrySync::plan(const QList<QSharedPointer<CameraItem>> &cams,
                          const AccessEntryTable &table)
{
    // The union in first-seen order: camera by camera, entry by entry.
    QList<QString> order;
    QHash<QString, AccessEntry> union_;
    QList<QSet<QString>> held;
    held.reserve(cams.size());
    for (const QSharedPointer<CameraItem> &cam : cams) {
        QSet<QString> keys;
        for (const AccessEntry &entry : table.entriesOf(cam.data())) {
            const QString key = entry.ruleKey();
            keys.insert(key);
            if (!union_.contains(key)) {
                union_.insert(key, entry);
                order.append(key);
            }
        }
        held.append(keys);
    }

    EntrySync sync;
    QSet<QString> uncopyable;
    for (qsizetype i = 0; i < cams.size(); ++i) {
        bool receives = false;
        for (const QString &key : std::as_const(order)) {
            if (held.at(i).contains(key))
                continue;
            const AccessEntry &entry = union_[key];
            if (!entry.copyable) {
                uncopyable.insert(key);
                continue;
            }
            sync.additions.append({cams.at(i), entry});
            receives = true;
        }
        if (receives)
            ++sync.cameras;
    }
    sync.leftOut = int(uncopyable.size());
    return sync;
}
