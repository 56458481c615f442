#pragma once

#include "model/AccessEntry.h"
#include "model/CameraItem.h"

#include <QList>
#include <QSharedPointer>

#include <vector>

class AccessEntryTable;

// What makes a set of cameras hold the same entries of one list: every entry that
// one of them has and another lacks goes to the one that lacks it. Nothing is
// ever taken away.
struct EntrySync
{
    struct Addition
    {
        QSharedPointer<CameraItem> cam;
        const AccessEntry *entry; // in one of sources
    };

    QList<Addition> additions; // camera by camera, in the cameras' order
    // The cameras' entries as planned from, held so that additions point into them
    // instead of copying a million entries.
    std::vector<QList<AccessEntry>> sources;
    int cameras = 0; // cameras that receive at least one entry
    // Entries some camera lacks that cannot be sent as an entry (several
    // schedules, members the tool does not know): left out.
    int leftOut = 0;

    // cams must all have their entries in table.
    static EntrySync plan(const QList<QSharedPointer<CameraItem>> &cams,
                          const AccessEntryTable &table);
};
