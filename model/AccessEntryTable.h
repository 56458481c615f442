#pragma once

#include "model/AccessEntry.h"
#include "model/CameraItem.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <vector>

// The access-list entries of several cameras as one table: a row per entry and
// camera, with the camera, the entry's position and its members in columns.
// Sorted by the table itself, so that a view sorts 100,000 rows at once.
class AccessEntryTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        CameraColumn,
        IndexColumn,
        PlateColumn,
        AlwaysColumn,
        StartColumn,
        EndColumn,
        FromColumn,
        ToColumn,
        WeekdaysColumn,
        OtherColumn,
        ColumnCount
    };

    explicit AccessEntryTable(QObject *parent = nullptr);

    void clear();
    // Replaces the rows of cam with its entries (in their order, at the end). Only
    // rowsNow of them become rows at once (all when negative); addRows adds the rest.
    void setEntries(const QSharedPointer<CameraItem> &cam, const QList<AccessEntry> &entries,
                    qsizetype rowsNow = -1);
    // Makes up to count more of cam's entries rows; returns how many are still to come.
    qsizetype addRows(const QSharedPointer<CameraItem> &cam, qsizetype count);
    // True once every entry of cam is a row.
    bool hasEntries(const CameraItem *cam) const
    {
        return loaded.contains(cam) && !unfilled.contains(cam);
    }
    QList<AccessEntry> entriesOf(const CameraItem *cam) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Longest text a cell shows; a camera's longer texts are cut with "…".
    static constexpr int maxCellLength = 256;

private:
    // Small, so that sorting moves little: the entry stays in its camera's list.
    struct Row
    {
        QSharedPointer<CameraItem> cam;
        const AccessEntry *entry;
    };
    static QString cellText(const Row &row, int column);

    std::vector<Row> rows;
    // Each camera's entries, never changed once stored: rows point into them.
    QHash<const CameraItem *, QSharedPointer<const QList<AccessEntry>>> loaded;
    // Cameras whose entries are not all rows yet: the next entry to add.
    QHash<const CameraItem *, qsizetype> unfilled;
};
