/*
 * Keeps one entry per camera row, three counters of ended rows and the range of rows changed since
 * the last announcement. setProgress and setOutcome write an entry and pass its row to changed,
 * which widens that range and starts a timer; flush then announces the whole range with one
 * dataChanged. A row that has reached an outcome stays as it is until reset replaces the table,
 * which keeps the counters in step with the rows.
 */
#include "update/UpdateRunModel.h"

#include "model/CameraListExport.h"

namespace {
// Often enough to look live, seldom enough that a thousand cameras cost a few repaints.
constexpr int flushIntervalMs = 150;
} // namespace

UpdateRunModel::UpdateRunModel(QObject *parent) : QAbstractTableModel(parent)
{
    flushTimer.setSingleShot(true);
    connect(&flushTimer, &QTimer::timeout, this, &UpdateRunModel::flush);
}

void UpdateRunModel::reset(const QList<QPair<QString, QString>> &serialsAndAddresses)
{
    beginResetModel();
    entries.clear();
    entries.reserve(serialsAndAddresses.size());
    for (const auto &camera : serialsAndAddresses)
        entries.append(Entry{camera.first, camera.second, State::Waiting, 0, QString()});
    countUpdated = countFailed = countStopped = 0;
    // The pending range belongs to the old rows and may reach past the end of the new table, so it
    // goes together with its timer.
    firstDirty = lastDirty = -1;
    flushTimer.stop();
    endResetModel();
}

bool UpdateRunModel::ended(State state)
{
    return state == State::Updated || state == State::Failed || state == State::Stopped;
}

void UpdateRunModel::setProgress(int row, State state, int percent)
{
    // Progress that arrives after a camera's end is ignored, and an end state is refused here
    // because only setOutcome counts it.
    if (row < 0 || row >= entries.size() || ended(entries[row].state) || ended(state))
        return;
    Entry &entry = entries[row];
    if (entry.state == state && entry.percent == percent)
        return;
    entry.state = state;
    entry.percent = percent;
    changed(row);
}

void UpdateRunModel::setOutcome(int row, State state, const QString &text)
{
    // The first outcome wins. A second one would count the row twice, and allEnded compares the
    // sum of the counters with the number of rows.
    if (row < 0 || row >= entries.size() || ended(entries[row].state) || !ended(state))
        return;
    Entry &entry = entries[row];
    entry.state = state;
    entry.result = text;
    ++(state == State::Updated  ? countUpdated
       : state == State::Failed ? countFailed
                                : countStopped);
    changed(row);
}

void UpdateRunModel::changed(int row)
{
    // -1 stands for no pending change. Changes to rows 7, 3 and 12 give the range 3 to 12, so the
    // unchanged rows between are announced too.
    firstDirty = firstDirty < 0 ? row : qMin(firstDirty, row);
    lastDirty = qMax(lastDirty, row);
    // A running timer is left alone; restarting it at each change would put the announcement off
    // for as long as changes keep coming.
    if (!flushTimer.isActive())
        flushTimer.start(flushIntervalMs);
}

void UpdateRunModel::flush()
{
    flushTimer.stop();
    if (firstDirty < 0)
        return;
    // The range is cleared before the signals go out, so a change made by a connected slot starts
    // a new range and is not lost.
    const int first = firstDirty;
    const int last = lastDirty;
    firstDirty = lastDirty = -1;
    emit dataChanged(index(first, 0), index(last, ColumnCount - 1), {Qt::DisplayRole});
    emit flushed();
}

QList<int> UpdateRunModel::unfinishedRows() const
{
    QList<int> rows;
    for (int row = 0; row < entries.size(); ++row) {
        if (entries[row].state == State::Failed || entries[row].state == State::Stopped)
            rows.append(row);
    }
    return rows;
}

QString UpdateRunModel::outcomeText() const
{
    QString text = tr("%1 updated, %2 failed").arg(countUpdated).arg(countFailed);
    if (countStopped > 0)
        text += tr(", %1 stopped").arg(countStopped);
    return text;
}

QByteArray UpdateRunModel::failedCsv() const
{
    QString csv =
        QStringLiteral("Serial,Address,State,Reason") + QLatin1String(CameraListExport::lineEnd());
    for (int row : unfinishedRows()) {
        const Entry &entry = entries[row];
        csv += CameraListExport::field(entry.serial) + QLatin1Char(',') +
               CameraListExport::field(entry.address) + QLatin1Char(',') +
               stateText(entry.state, 0) + QLatin1Char(',') +
               CameraListExport::field(entry.result) + QLatin1String(CameraListExport::lineEnd());
    }
    return csv.toUtf8();
}

QString UpdateRunModel::stateText(State state, int percent)
{
    switch (state) {
    case State::Waiting:
        return tr("waiting");
    case State::Connecting:
        return tr("connecting");
    case State::Sending:
        // With percent 45 this gives "sending 45 %"; the last percent sign has no digit after it,
        // so arg leaves it.
        return tr("sending %1 %").arg(percent);
    case State::Applying:
        return tr("applying");
    case State::Updated:
        return tr("updated");
    case State::Failed:
        return tr("failed");
    case State::Stopped:
        return tr("stopped");
    }
    return QString();
}

int UpdateRunModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : int(entries.size());
}

int UpdateRunModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant UpdateRunModel::data(const QModelIndex &index, int role) const
{
    // checkIndex also refuses rows out of range, which keeps entries.at below within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole)
        return QVariant();
    const Entry &entry = entries.at(index.row());
    switch (index.column()) {
    case SerialColumn:
        return entry.serial;
    case AddressColumn:
        return entry.address;
    case StateColumn:
        return stateText(entry.state, entry.percent);
    case ResultColumn:
        return entry.result;
    }
    return QVariant();
}

QVariant UpdateRunModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case SerialColumn:
        return tr("Serial");
    case AddressColumn:
        return tr("Address");
    case StateColumn:
        return tr("State");
    case ResultColumn:
        return tr("Result");
    }
    return QVariant();
}
