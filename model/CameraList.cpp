#include "CameraList.h"

#include <algorithm>

CameraList::CameraList(QObject *parent) : QAbstractListModel(parent) {}

void CameraList::setList(QList<CameraEntry> *list)
{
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
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Runs of consecutive rows, each changed and announced as one range.
    qsizetype start = 0;
    while (start < rows.size()) {
        qsizetype end = start;
        while (end + 1 < rows.size() && rows.at(end + 1) == rows.at(end) + 1)
            ++end;
        const int first = rows.at(start);
        const int last = rows.at(end);
        start = end + 1;
        if (first >= entries->size() || last < 0)
            continue;
        const int from = std::max(first, 0);
        const int to = std::min(last, int(entries->size()) - 1);
        for (int row = from; row <= to; ++row)
            (*entries)[row].first = state;
        emit dataChanged(index(from, 0), index(to, 0), {});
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
