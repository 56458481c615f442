/*
 * Shows the state of a CameraList entry as a check box and writes clicks back through
 * CameraList::setState, while other roles pass through to the list unchanged.
 */
#include "model/ChosenCameraList.h"

#include "model/CameraList.h"

ChosenCameraList::ChosenCameraList(CameraList *list, QObject *parent)
    : QIdentityProxyModel(parent), cameras(list)
{
    setSourceModel(list);
}

QVariant ChosenCameraList::data(const QModelIndex &index, int role) const
{
    if (role != Qt::CheckStateRole)
        return QIdentityProxyModel::data(index, role);
    if (!index.isValid())
        return QVariant();
    // A state other than chosenState shows as unchecked.
    const bool chosen =
        QIdentityProxyModel::data(index, CameraList::StateRole).toInt() == chosenState;
    return chosen ? Qt::Checked : Qt::Unchecked;
}

bool ChosenCameraList::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid())
        return QIdentityProxyModel::setData(index, value, role);
    const int state = value.toInt() == Qt::Checked ? chosenState : leftOutState;
    // setState counts rows of the source list, hence the mapping.
    cameras->setState(mapToSource(index).row(), state);
    return true;
}

Qt::ItemFlags ChosenCameraList::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without this flag the standard delegates ignore clicks on the box.
    return QIdentityProxyModel::flags(index) | Qt::ItemIsUserCheckable;
}
