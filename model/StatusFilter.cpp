/*
 * Accepts a row when the number under StateRole in its column 0 equals the status fixed at
 * construction: with status 1, state 2 is hidden.
 */
#include "model/StatusFilter.h"

#include "model/CameraList.h"

StatusFilter::StatusFilter(int shownStatus, QObject *parent)
    : QSortFilterProxyModel(parent), status(shownStatus)
{}

bool StatusFilter::filterAcceptsRow(int source_row, const QModelIndex &source_parent) const
{
    const QModelIndex index = sourceModel()->index(source_row, 0, source_parent);
    // A row without a state counts as state 0.
    return index.data(CameraList::StateRole).toInt() == status;
}
