/*
 * Flattens the camera tree into a table with one row per camera: fixed columns first, then columns
 * for chosen members of the System document. Source signals for a camera, or for one of its shown
 * descendants, are traced to its row by shownRowOf and gathered by rowChanged, and announceChanges
 * later emits them in merged ranges. Three vectors run parallel to the source's top-level rows
 * (cachedValues, cached and wasUnavailable), so every insertion, removal and reset must adjust all
 * three. The count in unavailable equals the number of set flags in wasUnavailable.
 */
#include "model/FleetOverviewModel.h"

#include "model/CameraModel.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QTimer>

#include <algorithm>
#include <chrono>

FleetOverviewModel::FleetOverviewModel(QObject *parent)
    : QAbstractProxyModel(parent), announceTimer(new QTimer(this))
{
    announceTimer->setSingleShot(true);
    announceTimer->setInterval(announceDelayMs);
    connect(announceTimer, &QTimer::timeout, this, &FleetOverviewModel::announceChanges);
}

QString FleetOverviewModel::availableText()
{
    return tr("\u2713 Available");
}

QString FleetOverviewModel::unavailableText()
{
    return tr("\u2717 Unavailable");
}

void FleetOverviewModel::setSourceModel(QAbstractItemModel *model)
{
    beginResetModel();
    // Must precede the base call, after which sourceModel() is already the new model.
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(model);
    // Null for a model of another type; rows are then still counted, but cameraItem finds no
    // camera and their cells stay empty.
    cameraModel = qobject_cast<CameraModel *>(model);
    if (model) {
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                &FleetOverviewModel::sourceRowsAboutToBeInserted);
        connect(model, &QAbstractItemModel::rowsInserted, this,
                &FleetOverviewModel::sourceRowsInserted);
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                &FleetOverviewModel::sourceRowsAboutToBeRemoved);
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                &FleetOverviewModel::sourceRowsRemoved);
        connect(model, &QAbstractItemModel::dataChanged, this,
                &FleetOverviewModel::sourceDataChanged);
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
                &FleetOverviewModel::sourceAboutToBeReset);
        connect(model, &QAbstractItemModel::modelReset, this, &FleetOverviewModel::sourceReset);
        // The camera list only grows and is cleared; a reordering is taken as a new start.
        connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
                &FleetOverviewModel::sourceAboutToBeReset);
        connect(model, &QAbstractItemModel::layoutChanged, this, &FleetOverviewModel::sourceReset);
    }
    rebuildRows();
    endResetModel();
}

void FleetOverviewModel::setPropertyColumns(const QStringList &keys)
{
    QStringList chosen;
    for (const QString &key : keys) {
        // Empty and repeated keys are skipped, and keys beyond maxPropertyColumns are dropped, so
        // the earliest ones win.
        if (!key.isEmpty() && !chosen.contains(key) && chosen.size() < maxPropertyColumns)
            chosen.append(key);
    }
    if (chosen == properties)
        return;
    beginResetModel();
    properties = chosen;
    // Cached texts are stored by position in properties, so they are worthless once the keys
    // change. Clearing the flags is enough, as propertyText then refills each row on demand.
    cached.fill(false);
    endResetModel();
}

// Gives a borrowed pointer for use within a call, null when the row is out of range or the child
// is no camera. cameraAt is the counterpart for callers that must keep the camera alive.
CameraItem *FleetOverviewModel::cameraItem(int row) const
{
    if (!cameraModel || row < 0)
        return nullptr;
    const Item *root = cameraModel->root().data();
    if (row >= root->childRows())
        return nullptr;
    return dynamic_cast<CameraItem *>(root->childAt(row));
}

QSharedPointer<CameraItem> FleetOverviewModel::cameraAt(int row) const
{
    if (!cameraModel || row < 0 || row >= rowCount())
        return {};
    return cameraModel->root()->children().at(row).dynamicCast<CameraItem>();
}

int FleetOverviewModel::cameraCount() const
{
    return rowCount();
}

void FleetOverviewModel::cameraChanged(const QSharedPointer<CameraItem> &camera)
{
    if (!camera || !cameraModel)
        return;
    const QModelIndex source = cameraModel->indexOf(camera.data(), 0);
    // A camera that has left the tree has no valid index and is ignored.
    if (source.isValid() && !source.parent().isValid())
        rowChanged(source.row());
}

QModelIndex FleetOverviewModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!sourceModel() || !proxyIndex.isValid() || proxyIndex.model() != this)
        return {};
    // The source has no counterpart for most columns: Serial maps to its column 1, and every other
    // column to its column 0. Mapping back therefore yields only Serial or Number.
    return sourceModel()->index(proxyIndex.row(), proxyIndex.column() == Serial ? 1 : 0);
}

QModelIndex FleetOverviewModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.parent().isValid())
        return {};
    return index(sourceIndex.row(), sourceIndex.column() == 1 ? int(Serial) : int(Number));
}

QModelIndex FleetOverviewModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex FleetOverviewModel::parent(const QModelIndex &) const
{
    return {};
}

QModelIndex FleetOverviewModel::sibling(int row, int column, const QModelIndex &idx) const
{
    return idx.isValid() ? index(row, column) : QModelIndex();
}

int FleetOverviewModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !sourceModel())
        return 0;
    return sourceModel()->rowCount();
}

int FleetOverviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(fixedColumns) + int(properties.size());
}

bool FleetOverviewModel::hasChildren(const QModelIndex &parent) const
{
    // Camera rows have children in the source but are leaves here, so only the invisible root may
    // report any.
    return !parent.isValid() && rowCount() > 0;
}

Qt::ItemFlags FleetOverviewModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QMap<int, QVariant> FleetOverviewModel::itemData(const QModelIndex &index) const
{
    // Gathers the roles through this class's own data, so that each column yields its own values
    // and not those of the source column it maps to.
    return QAbstractItemModel::itemData(index);
}

namespace {

QString loginText(std::chrono::system_clock::time_point t)
{
    // A default time point, the clock's epoch, stands for no login yet.
    if (t == std::chrono::system_clock::time_point{})
        return FleetOverviewModel::tr("Never");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

std::chrono::system_clock::time_point loginOf(CameraItem *camera)
{
    // Held just long enough to copy the time; formatting and comparing happen without the lock.
    QMutexLocker lock(&camera->mutex);
    return camera->lastLogin();
}

// IPv4 before IPv6, each in numeric order.
QString addressKey(const QHostAddress &address)
{
    bool ipv4 = false;
    const quint32 four = address.toIPv4Address(&ipv4);
    if (ipv4)
        return QStringLiteral("4%1").arg(four, 8, 16, QLatin1Char('0'));
    const Q_IPV6ADDR six = address.toIPv6Address();
    return QLatin1Char('6') +
           QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(six.c), 16).toHex()) +
           address.scopeId();
}

} // namespace

QString FleetOverviewModel::propertyText(int row, int property) const
{
    // The cache may be shorter than the source's row count while a change is under way; such a row
    // reads as empty.
    if (cachedValues.size() <= row)
        return {};
    // One walk over the System rows fills all property columns of the row, so sorting or painting
    // does not repeat the walk for each cell. rowChanged clears the flag when the members change.
    if (!cached.at(row)) {
        QStringList values(properties.size());
        if (CameraItem *camera = cameraItem(row)) {
            const Item *system = camera->systemRow().data();
            // While a new document replaces the old one both sets of rows are there;
            // the last row of a key is the newest.
            for (int r = 0; system && r < system->childRows(); ++r) {
                const Item *member = system->childAt(r);
                const qsizetype at = properties.indexOf(member->text(0));
                if (at >= 0)
                    values[at] = member->text(1);
            }
        }
        cachedValues[row] = values;
        cached[row] = true;
    }
    // value() gives an empty text for a position beyond the chosen keys.
    return cachedValues.at(row).value(property);
}

// Returns a typed key where the displayed text would sort wrongly. Columns without a case of their
// own, such as Serial, fall through to the display text.
QVariant FleetOverviewModel::sortValue(int row, int column) const
{
    CameraItem *camera = cameraItem(row);
    if (!camera)
        return {};
    switch (column) {
    case Number:
        return camera->number();
    case Address:
        return addressKey(camera->address());
    case Availability:
        return camera->isUnavailable() ? 1 : 0;
    case LastLogin:
        // Raw clock ticks; a camera without a login has 0 and sorts before those with a later
        // time.
        return qlonglong(loginOf(camera).time_since_epoch().count());
    case UpdateStatus:
        return camera->updateStatusRow()->text(1);
    default:
        break;
    }
    if (column >= fixedColumns) {
        const QString text = propertyText(row, column - fixedColumns);
        bool number = false;
        // Numeric texts compare as numbers, so 9 comes before 10; a text that does not parse in
        // full, such as 10 km, stays a string.
        const double value = text.toDouble(&number);
        if (number)
            return value;
        return text;
    }
    return data(index(row, column), Qt::DisplayRole);
}

QVariant FleetOverviewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return {};
    const int row = index.row();
    const int column = index.column();
    CameraItem *camera = cameraItem(row);
    if (!camera)
        return {};
    if (role == SortRole)
        return sortValue(row, column);
    // The row colour comes from the source's first column for every cell, so the whole row is
    // tinted alike.
    if (role == Qt::BackgroundRole)
        return sourceModel()->data(sourceModel()->index(row, 0), role);
    if (role == Qt::ToolTipRole && column == Availability)
        return camera->isUnavailable()
                   ? tr("The camera did not answer its last availability check.")
                   : tr("The camera answered its last availability check.");
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case Number:
        return camera->number();
    case Serial:
        return camera->serial();
    case Address:
        return camera->addressText();
    case Availability:
        return camera->isUnavailable() ? unavailableText() : availableText();
    case LastLogin:
        return loginText(loginOf(camera));
    case UpdateStatus:
        return camera->updateStatusRow()->text(1);
    default:
        return propertyText(row, column - fixedColumns);
    }
}

QVariant FleetOverviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Numbers the position in this model, starting at 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case Number:
        return tr("No.");
    case Serial:
        return tr("Serial");
    case Address:
        return tr("Address");
    case Availability:
        return tr("Availability");
    case LastLogin:
        return tr("Last Login");
    case UpdateStatus:
        return tr("Update Status");
    default:
        return properties.value(section - fixedColumns);
    }
}

// Only the camera row itself, its Update Status row and the System document's members
// are shown; the other categories change far more rows and none of the columns.
int FleetOverviewModel::shownRowOf(const Item *item, bool rowsBelowChanged) const
{
    // With rowsBelowChanged, item is the parent whose children were inserted or removed; without
    // it, item itself changed. The result is -1 when no shown column can be affected, which
    // rowChanged ignores.
    if (!item || !cameraModel)
        return -1;
    const Item *root = cameraModel->root().data();
    const Item *parent = item->parentPointer();
    // Cameras are appended and only cleared together: a camera's row is its number - 1.
    const auto rowOf = [root](const Item *camera) {
        // Goes straight to the row instead of searching the root: number 7 means row 6. The
        // comparison with the child found there rejects a camera that is no longer at that place.
        const int row = static_cast<const CameraItem *>(camera)->number() - 1;
        return row >= 0 && row < root->childRows() && root->childAt(row) == camera ? row : -1;
    };
    if (parent == root)
        return !rowsBelowChanged && dynamic_cast<const CameraItem *>(item) ? rowOf(item) : -1;
    if (!parent)
        return -1;
    if (auto *camera = dynamic_cast<const CameraItem *>(parent)) {
        // Rows coming or going under a camera's child matter only for the System row, and only
        // while property columns are chosen.
        if (rowsBelowChanged)
            return item == camera->systemRow().data() && !properties.isEmpty() ? rowOf(camera) : -1;
        return item == camera->updateStatusRow().data() ? rowOf(camera) : -1;
    }
    // A member of the System document changed its value.
    if (rowsBelowChanged || properties.isEmpty())
        return -1;
    // Here item lies two levels below a camera, so its grandparent must be the camera and its
    // parent that camera's System row.
    if (auto *camera = dynamic_cast<const CameraItem *>(parent->parentPointer())) {
        if (parent == camera->systemRow().data())
            return rowOf(camera);
    }
    return -1;
}

void FleetOverviewModel::rowChanged(int row)
{
    // Takes the -1 of shownRowOf as nothing to do, and also skips rows the caches do not cover.
    if (row < 0 || row >= cached.size())
        return;
    cached[row] = false;
    // Done at once, so the counts do not wait for the timer.
    noteAvailability(row, row);
    changedRows.append(row);
    // A running timer is not restarted; otherwise a steady stream of changes could postpone the
    // announcement without end.
    if (!announceTimer->isActive())
        announceTimer->start();
}

void FleetOverviewModel::announceChanges()
{
    announceTimer->stop();
    // Emptied before emitting, so a change that a receiver causes meanwhile goes into a fresh list
    // and is not lost.
    QVector<int> rows = std::exchange(changedRows, {});
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const int last = columnCount() - 1;
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        // Joins neighbouring rows into one signal: 5, 3, 4, 9, 4 becomes 3, 4, 5, 9 after sorting
        // and is sent as 3 to 5 and 9 to 9.
        while (j + 1 < rows.size() && rows.at(j + 1) == rows.at(j) + 1)
            ++j;
        if (rows.at(j) < rowCount())
            emit dataChanged(index(rows.at(i), 0), index(rows.at(j), last));
        i = j + 1;
    }
}

void FleetOverviewModel::noteAvailability(int first, int last)
{
    bool changed = false;
    for (int row = first; row <= last && row < wasUnavailable.size(); ++row) {
        CameraItem *camera = cameraItem(row);
        const bool now = camera && camera->isUnavailable();
        // Only a flip against the last counted state moves the total, so repeated reports of the
        // same state cannot count a camera twice.
        if (now == wasUnavailable.at(row))
            continue;
        wasUnavailable[row] = now;
        unavailable += now ? 1 : -1;
        changed = true;
    }
    if (changed)
        announceCounts();
}

// Counts change with every answer of a scan; one announcement per event-loop turn
// is all a label needs.
void FleetOverviewModel::announceCounts()
{
    if (countsPending)
        return;
    // Set until the queued call runs; further changes before then are covered by that same signal.
    countsPending = true;
    QTimer::singleShot(0, this, [this] {
        countsPending = false;
        emit countsChanged();
    });
}

void FleetOverviewModel::sourceRowsAboutToBeInserted(const QModelIndex &parent, int first, int last)
{
    if (!parent.isValid())
        beginInsertRows(QModelIndex(), first, last);
}

void FleetOverviewModel::sourceRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid()) {
        // Children gained by a camera or a category are no rows here; at most they change the
        // texts of the camera's own row.
        rowChanged(shownRowOf(static_cast<const Item *>(parent.internalPointer()), true));
        return;
    }
    const int count = last - first + 1;
    // The caches grow before endInsertRows, because views may ask for the new rows' data from
    // within it.
    cachedValues.insert(first, count, QStringList());
    cached.insert(first, count, false);
    wasUnavailable.insert(first, count, false);
    endInsertRows();
    // New rows start as available; this pass counts those that are not.
    noteAvailability(first, last);
    announceCounts();
}

void FleetOverviewModel::sourceRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    beginRemoveRows(QModelIndex(), first, last);
    // The flags must be subtracted before they are removed below, or the total would keep counting
    // cameras that are gone.
    for (int row = first; row <= last && row < wasUnavailable.size(); ++row)
        unavailable -= wasUnavailable.at(row) ? 1 : 0;
    const int count = last - first + 1;
    // Recorded row numbers would point at other cameras once the rows move up.
    changedRows.clear();
    cachedValues.remove(first, count);
    cached.remove(first, count);
    wasUnavailable.remove(first, count);
}

void FleetOverviewModel::sourceRowsRemoved(const QModelIndex &parent, int, int)
{
    if (parent.isValid()) {
        rowChanged(shownRowOf(static_cast<const Item *>(parent.internalPointer()), true));
        return;
    }
    endRemoveRows();
    announceCounts();
}

void FleetOverviewModel::sourceDataChanged(const QModelIndex &topLeft,
                                           const QModelIndex &bottomRight)
{
    if (!topLeft.isValid())
        return;
    if (!topLeft.parent().isValid()) {
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
            rowChanged(row);
        return;
    }
    // Below a camera, the item at topLeft alone decides which row is affected.
    rowChanged(shownRowOf(static_cast<const Item *>(topLeft.internalPointer()), false));
}

void FleetOverviewModel::sourceAboutToBeReset()
{
    beginResetModel();
}

void FleetOverviewModel::sourceReset()
{
    // Runs inside the reset, so views see the new row count and the matching caches together.
    rebuildRows();
    endResetModel();
}

// Expects to run between beginResetModel and endResetModel, with the source already holding its
// new rows. An empty source leaves empty vectors and a count of zero.
void FleetOverviewModel::rebuildRows()
{
    changedRows.clear();
    const int rows = rowCount();
    cachedValues = QVector<QStringList>(rows);
    cached = QVector<bool>(rows, false);
    wasUnavailable = QVector<bool>(rows, false);
    unavailable = 0;
    noteAvailability(0, rows - 1);
    // Needed even when no camera is unavailable, since the number of cameras may have changed.
    announceCounts();
}
