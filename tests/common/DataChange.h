#pragma once

#include <QList>
#include <QModelIndex>
#include <QVariant>

// One dataChanged of a model as a spy recorded it, with its arguments by name.
struct DataChange
{
    QModelIndex topLeft;
    QModelIndex bottomRight;
    QList<int> roles;
};

// One recorded emission, such as spy.at(0) of a QSignalSpy on dataChanged.
inline DataChange dataChange(const QList<QVariant> &args)
{
    return {args.at(0).toModelIndex(), args.at(1).toModelIndex(), args.at(2).value<QList<int>>()};
}
