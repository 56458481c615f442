/*
 * Shows a dialog's camera entries as a flat list that it reads in place and doesn't own. The list
 * given to setList must therefore outlive its use here. State changes go through setStates, which
 * writes them into the entries and announces them; views and filters then fetch text and state
 * again through data().
 */
#include "model/CameraList.h"

#include <algorithm>

CameraList::CameraList(QObject *parent) : QAbstractListModel(parent) {}

void CameraList::setList(QList<CameraEntry> *list)
{
    // The reset makes views drop their indexes into the former list; a null list is allowed and
    // gives a model without rows.
    beginResetModel();
    entries = list;
    endResetModel();
}

QSharedPointer<CameraItem> &CameraList::cameraAt(int row)
{
    return (*entries)[row].second;
}

void CameraList::setState(int row, int state)
{
    setStates({row}, state);
}

void CameraList::setStates(QList<int> rows, int state)
{
    if (!entries)
        return;
    // Sorted rows without duplicates let the loop below compare with the last run alone: 5, 3, 4,
    // 4, 9 become the runs 3 to 5 and 9 to 9.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [this](int row) { return row < 0 || row >= entries->size(); }),
               rows.end());
    // Runs of consecutive rows, each changed and announced as one range.
    QList<QPair<int, int>> runs;
    for (int row : std::as_const(rows)) {
        if (!runs.isEmpty() && runs.last().second + 1 == row)
            runs.last().second = row;
        else
            runs.append({row, row});
    }
    if (runs.size() > maxAnnouncedRuns) {
        // Each run costs a filter over the list a pass over all its rows; past a few
        // runs, one new layout lets each filter evaluate every row once instead.
        emit layoutAboutToBeChanged();
        // Rows keep their places, so persistent indexes need no update between the two signals.
        for (int row : std::as_const(rows))
            (*entries)[row].first = state;
        emit layoutChanged();
        return;
    }
    for (const auto &run : std::as_const(runs)) {
        for (int row = run.first; row <= run.second; ++row)
            (*entries)[row].first = state;
        emit dataChanged(index(run.first, 0), index(run.second, 0), {});
    }
}

int CameraList::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !entries)
        return 0;
    return int(entries->size());
}

QVariant CameraList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !entries || index.row() >= entries->size())
        return QVariant();
    const CameraEntry &entry = entries->at(index.row());
    if (role == Qt::DisplayRole && entry.second)
        return cameraText(*entry.second);
    if (role == StateRole)
        return entry.first;
    return QVariant();
}

QVariant CameraList::headerData(int, Qt::Orientation, int) const
{
    return QString();
}

QString CameraList::cameraText(const CameraItem &cam)
{
    return QStringLiteral("Cam. %0 @ %1").arg(cam.serial(), cam.addressText());
}
