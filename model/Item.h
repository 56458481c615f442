#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QWeakPointer>

// One row of the camera tree: a name (column 0) and a value (column 1).
// Items own their children through shared handles; the parent link does not
// keep the parent alive.
class Item
{
public:
    Item(const QList<QVariant> &columns, const QSharedPointer<Item> &parent);
    Item(const QString &name, const QString &value, const QSharedPointer<Item> &parent);
    virtual ~Item();

    virtual QList<QSharedPointer<Item>> &children();
    virtual QSharedPointer<Item> &firstChild();
    virtual QSharedPointer<Item> &lastChild();
    virtual QSharedPointer<Item> child(int row) const;
    virtual void appendChild(const QSharedPointer<Item> &child);
    virtual void clearChildren();
    virtual int childCount() const;
    virtual QSharedPointer<Item> parentItem() const;
    virtual int columnCount() const;
    virtual int row() const;
    virtual QVariant data(int column) const;
    virtual void setData(int column, const QVariant &value);

    // The parent without taking a handle: valid only while the parent lives,
    // as it always does for an item that is in a tree. For the model's hot paths.
    Item *parentPointer() const { return parentRaw; }
    // Drops the first count children and renumbers the rest.
    void dropFirstChildren(int count);
    // The position appendChild gave this item, or -1 (not verified).
    int appendedRow() const { return rowHint; }
    // The stored text of a column, without a copy; empty beyond the columns.
    const QString &text(int column) const;
    // The child without taking a handle, for the same hot paths; row must be valid.
    Item *childAt(int row) const { return childItems.at(row).data(); }
    int childRows() const { return int(childItems.size()); }

    // Whether this row or one below it matched a filter pass; generation names the
    // pass, so a mark left by an earlier one is never taken for current. View state,
    // yet kept here: a reserved QHash in the proxy instead cost +85 % on
    // bench/model/bench-model's filter_ms_matching_almost_nothing and +47 % on
    // bench/app/bench-filter's keystrokes with every parent mapped (2027-01-03).
    void setFilterMark(quint32 generation, bool matches) const
    {
        filterGeneration = generation;
        filterMatches = matches;
    }
    bool filterMark(quint32 generation, bool *matches) const
    {
        *matches = filterMatches;
        return filterGeneration == generation;
    }

private:
    // Every row holds two texts: kept as strings, not as a list of variants, since
    // a large fleet has hundreds of thousands of rows.
    QString nameColumn;
    QString valueColumn;
    quint8 columns;
    mutable bool filterMatches = false;
    QList<QSharedPointer<Item>> childItems;
    QWeakPointer<Item> parent;
    Item *parentRaw;
    // Position given by the parent's appendChild; row() checks it before it
    // falls back to a scan, so views find a row's index in constant time.
    int rowHint = -1;
    mutable quint32 filterGeneration = 0;
};
