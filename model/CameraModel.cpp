/*
 * Keeps discovered cameras as children of a root item and presents them as a two-column tree.
 * Answers come in one at a time or queued as a batch; each is matched by a key of serial and
 * folded address, then either refreshes the known record or joins a pending run that enters the
 * tree in one insertion. The root's mutex is held while the camera list changes, so that a
 * snapshot can be copied under the same lock. Once in the tree, records report changes through the
 * observer calls, which turn items into model indexes.
 */
#include "model/CameraModel.h"

#include <QBrush>
#include <QMutexLocker>
#include <QStringList>

#include <cstring>
#include <utility>

// A child that is no CameraItem gives a null handle instead of being skipped, so positions in the
// result match the rows under parent; callers must check for null.
QList<QSharedPointer<CameraItem>> allCameras(Item *parent)
{
    QList<QSharedPointer<CameraItem>> cameras;
    if (!parent)
        return cameras;
    const QList<QSharedPointer<Item>> &children = parent->children();
    cameras.reserve(children.size());
    for (const QSharedPointer<Item> &child : children)
        cameras.append(child.dynamicCast<CameraItem>());
    return cameras;
}

QList<QSharedPointer<CameraItem>> cameraSnapshot(const QSharedPointer<Item> &root)
{
    // The mutex belongs to RootItem, so another kind of item, or null, is read without a lock. The
    // lock covers the copying of the handles; the records behind them stay shared.
    auto *rootItem = dynamic_cast<RootItem *>(root.data());
    if (!rootItem)
        return allCameras(root.data());
    QMutexLocker locker(&rootItem->mutex());
    return allCameras(rootItem);
}

// Compares just the address field that kind selects. Keys of one serial whose kind is neither 4
// nor 6 are equal. qHash must go on using the same fields, or equal keys could land in different
// buckets.
bool operator==(const CameraModel::CameraKey &a, const CameraModel::CameraKey &b)
{
    if (a.address.kind != b.address.kind || a.serial != b.serial)
        return false;
    if (a.address.kind == 4)
        return a.address.ipv4 == b.address.ipv4;
    if (a.address.kind == 6)
        return std::memcmp(&a.address.ipv6, &b.address.ipv6, sizeof(Q_IPV6ADDR)) == 0;
    return true;
}

size_t qHash(const CameraModel::CameraKey &key, size_t seed)
{
    size_t h = qHashMulti(seed, key.serial, key.address.kind);
    if (key.address.kind == 4)
        h = qHash(key.address.ipv4, h);
    else if (key.address.kind == 6)
        h = qHashBits(&key.address.ipv6, sizeof(Q_IPV6ADDR), h);
    return h;
}

// Folds the different forms of one address into one key for the hash. exact tells find whether an
// equal key already proves an equal address or a tolerant comparison must follow.
CameraModel::CameraKey CameraModel::cameraKey(const QString &serial, const QHostAddress &address,
                                              bool *exact)
{
    // IPv4, plain IPv6 and the null address equal everything folded to their
    // key; an IPv6 address that converts to IPv4 (or Any) may not equal every
    // other IPv6 form of the same IPv4 address.
    bool plain = true;
    CameraKey key;
    key.serial = serial;
    switch (address.protocol()) {
    case QAbstractSocket::IPv4Protocol:
        key.address.kind = 4;
        key.address.ipv4 = address.toIPv4Address();
        break;
    case QAbstractSocket::AnyIPProtocol:
        key.address.kind = 4;
        plain = false;
        break;
    case QAbstractSocket::IPv6Protocol: {
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        const auto word = [&bytes](int at) {
            return quint32(bytes[at]) << 24 | quint32(bytes[at + 1]) << 16 |
                   quint32(bytes[at + 2]) << 8 | quint32(bytes[at + 3]);
        };
        // Bytes 8 to 11 decide whether the IPv6 address folds. For ::1, mid is 0 and low is 1, so
        // it gets the key of the IPv4 loopback, 0x7f000001.
        const quint32 mid = word(8);
        if (word(0) == 0 && word(4) == 0 && (mid == 0 || mid == 0xffff)) {
            // ::a.b.c.d, ::ffff:a.b.c.d, :: and ::1 all convert to IPv4
            const quint32 low = word(12);
            key.address.kind = 4;
            key.address.ipv4 = (mid == 0 && low == 1) ? 0x7f000001u : low;
            plain = false;
        } else {
            key.address.kind = 6;
            key.address.ipv6 = bytes;
        }
        break;
    }
    default:
        break;
    }
    if (exact)
        *exact = plain;
    return key;
}

CameraModel::CameraModel(QObject *parent)
    : QAbstractItemModel(parent), rootItem(QSharedPointer<RootItem>::create())
{}

CameraModel::~CameraModel()
{
    // Records may outlive the model in other handles; they must not call back.
    QMutexLocker locker(&rootItem->mutex());
    for (const QSharedPointer<CameraItem> &camera : allCameras(rootItem.data())) {
        if (camera)
            camera->setObserver(nullptr);
    }
}

void CameraModel::clear()
{
    QMutexLocker locker(&rootItem->mutex());
    beginResetModel();
    // Records may still be held elsewhere; without an observer their later changes no longer reach
    // a model they have left.
    for (const QSharedPointer<CameraItem> &camera : allCameras(rootItem.data())) {
        if (camera)
            camera->setObserver(nullptr);
    }
    // The lookup tables must go together with the rows: a camera left in the index would count as
    // known when it answers again and get no new row.
    cameraIndex.clear();
    camerasAtAddress.clear();
    limitAnnounced = false;
    rootItem->clearChildren();
    endResetModel();
    trimmer.rowsChanged(HeapTrim::rowThreshold);
}

// Applies to later additions; rows already present stay even if they exceed the new limit. A
// negative value becomes 0, which admits no new camera.
void CameraModel::setCameraLimit(int maxCameras)
{
    QMutexLocker locker(&rootItem->mutex());
    limit = qMax(0, maxCameras);
}

QSharedPointer<CameraItem> CameraModel::find(const QString &serial,
                                             const QHostAddress &address) const
{
    bool exact = false;
    const auto it = cameraIndex.constFind(cameraKey(serial, address, &exact));
    if (it == cameraIndex.constEnd())
        return {};
    const CamerasWithKey &entry = it.value();
    // Cameras whose addresses fold to one key without being equal share an entry: the first is
    // stored directly, others in more. An inexact key therefore needs the tolerant comparison
    // against each of them.
    if (exact || entry.first->address().isEqual(address, QHostAddress::TolerantConversion))
        return entry.first;
    for (const QSharedPointer<CameraItem> &camera : entry.more) {
        if (camera->address().isEqual(address, QHostAddress::TolerantConversion))
            return camera;
    }
    return {};
}

void CameraModel::addCamera(QHostAddress address, QMap<QString, QString> properties,
                            std::tm last_connection)
{
    // A single answer takes the same path as a batch, with a run of at most one camera.
    QMutexLocker locker(&rootItem->mutex());
    QList<QSharedPointer<CameraItem>> run;
    takeAnswer(address, properties, last_connection, run);
    insertRun(run);
}

void CameraModel::queueCamera(QHostAddress address, QMap<QString, QString> properties,
                              std::tm last_connection)
{
    // Only the answer that finds the queue empty posts the call; those that follow before it runs
    // join the same batch. The queue has no lock, so callers must be on the model's thread, where
    // addQueuedCameras runs.
    if (queuedAnswers.isEmpty())
        QMetaObject::invokeMethod(this, &CameraModel::addQueuedCameras, Qt::QueuedConnection);
    queuedAnswers.append({std::move(address), std::move(properties), last_connection});
}

void CameraModel::addQueuedCameras()
{
    // The queue is emptied before the work starts, so an answer queued by a slot during the batch
    // posts a call of its own.
    const QList<Answer> answers = std::exchange(queuedAnswers, {});
    QMutexLocker locker(&rootItem->mutex());
    QList<QSharedPointer<CameraItem>> run;
    for (const Answer &answer : answers)
        takeAnswer(answer.address, answer.properties, answer.lastConnection, run);
    insertRun(run);
}

// The caller holds the root's mutex and passes run to insertRun afterwards. A new camera enters
// the index here, before it is in the tree, so a second answer from it in the same batch finds it
// and adds no second row.
void CameraModel::takeAnswer(const QHostAddress &address, const QMap<QString, QString> &properties,
                             const std::tm &last_connection, QList<QSharedPointer<CameraItem>> &run)
{
    QString serial = properties.value(QStringLiteral("S/N"), QStringLiteral("Serial not found"));
    const auto uname = properties.constFind(QStringLiteral("uname"));
    // Keeps cameras without a serial apart by name: "N/A" with the uname "cam7" becomes "N/A -
    // cam7".
    if (serial == QLatin1String("N/A") && uname != properties.constEnd())
        serial = QStringLiteral("%0 - %1").arg(serial, uname.value());

    const int rows = rootItem->childCount();
    if (const QSharedPointer<CameraItem> known = find(serial, address)) {
        // A record made by addUnseenCamera has not been announced by newCamera yet; its first
        // answer does that, and later answers only refresh the time.
        if (known->notYetSeen()) {
            known->markSeen(properties, last_connection);
            emit newCamera(known);
            return;
        }
        // One in the tree announces its changed Last Connection row itself; one
        // of the pending run has no observer yet and shows the value once added.
        known->setLastConnection(last_connection);
        return;
    }

    // Answers are outside input: a flood of made-up serials must not grow the
    // list (and the logins and reads behind each row) without bound.
    const int n = rows + int(run.size());
    if (n >= limit) {
        // The pending run goes into the tree first, so that listeners to the signal find the full
        // list. The flag keeps further answers from repeating the signal until clear() resets it.
        if (!std::exchange(limitAnnounced, true)) {
            insertRun(run);
            emit cameraLimitReached(limit);
        }
        return;
    }
    // A key without a serial counts the cameras at one address together, whatever serials they
    // report. At the cap the answer is dropped without a signal.
    int &atAddress = camerasAtAddress[cameraKey(QString(), address)];
    if (atAddress >= maxCamerasPerAddress)
        return;
    ++atAddress;

    // Counts the pending cameras too: with 10 rows in the tree and 3 in the run, n is 13, so the
    // camera becomes number 14 and lands at row 13. indexOf relies on this relation.
    auto camera =
        QSharedPointer<CameraItem>::create(n + 1, serial, address, last_connection, rootItem);
    CameraItem::buildCameraRows(camera, properties);
    CamerasWithKey &entry = cameraIndex[cameraKey(serial, address)];
    if (entry.first)
        entry.more.append(camera);
    else
        entry.first = camera;
    run.append(camera);
}

// Returns false for a camera already known, a full list or a full address. serial must have the
// form takeAnswer builds, such as "N/A - cam7", or the camera's first answer would not find this
// record.
bool CameraModel::addUnseenCamera(const QString &serial, const QHostAddress &address,
                                  const QString &uname)
{
    QMutexLocker locker(&rootItem->mutex());
    if (find(serial, address))
        return false;
    const int rows = rootItem->childCount();
    if (rows >= limit)
        return false;
    int &atAddress = camerasAtAddress[cameraKey(QString(), address)];
    if (atAddress >= maxCamerasPerAddress)
        return false;
    ++atAddress;
    QMap<QString, QString> properties{{QStringLiteral("S/N"), serial}};
    if (!uname.isEmpty())
        properties.insert(QStringLiteral("uname"), uname);
    auto camera =
        QSharedPointer<CameraItem>::create(rows + 1, serial, address, std::tm{}, rootItem);
    CameraItem::buildCameraRows(camera, properties);
    // Marked before the insertion is announced, so that no listener to it takes the record for a
    // camera that has answered.
    camera->markNotYetSeen();
    CamerasWithKey &entry = cameraIndex[cameraKey(serial, address)];
    if (entry.first)
        entry.more.append(camera);
    else
        entry.first = camera;
    beginInsertRows(QModelIndex(), rows, rows);
    rootItem->appendChild(camera);
    camera->setObserver(this);
    endInsertRows();
    return true;
}

void CameraModel::insertRun(QList<QSharedPointer<CameraItem>> &run)
{
    if (run.isEmpty())
        return;
    const int first = rootItem->childCount();
    // The range is inclusive: 3 cameras after 10 existing rows are announced as rows 10 to 12.
    beginInsertRows(QModelIndex(), first, first + int(run.size()) - 1);
    for (const QSharedPointer<CameraItem> &camera : std::as_const(run)) {
        rootItem->appendChild(camera);
        // Set once the camera is in the tree, since the change calls need an index that indexOf
        // cannot give before.
        camera->setObserver(this);
    }
    endInsertRows();
    // run is emptied before the signals go out, so a caller that continues with it inserts nothing
    // twice. The signals follow endInsertRows so that slots find the camera's row; they are
    // emitted with the root's mutex still held.
    const QList<QSharedPointer<CameraItem>> added = std::exchange(run, {});
    for (const QSharedPointer<CameraItem> &camera : added)
        emit newCamera(camera);
}

QModelIndex CameraModel::indexOf(const QSharedPointer<Item> &item, int column) const
{
    return indexOf(item.data(), column);
}

// Takes the likely row from what the parent's kind allows, then checks it against the actual
// children, and searches with row() only if that fails. This keeps the usual lookup short in long
// lists. The root has no index of its own.
QModelIndex CameraModel::indexOf(Item *item, int column) const
{
    if (!item || item == rootItem.data() || column < 0 || column >= 2)
        return {};
    Item *parent = item->parentPointer();
    if (!parent)
        return {};
    int row;
    if (parent == rootItem.data()) {
        // cameras are appended and only ever cleared together
        auto *camera = dynamic_cast<CameraItem *>(item);
        row = camera ? camera->number() - 1 : item->row();
    } else if (auto *camera = dynamic_cast<CameraItem *>(parent)) {
        row = camera->fixedRowOf(item);
    } else {
        row = item->appendedRow();
    }
    const QList<QSharedPointer<Item>> &siblings = parent->children();
    if (row < 0 || row >= siblings.size() || siblings.at(row).data() != item)
        row = item->row(); // the list was changed by hand: search it
    // an item that left the tree (or was never in it) has no index
    if (row < 0 || row >= siblings.size() || siblings.at(row).data() != item)
        return {};
    return createIndex(row, column, item);
}

QModelIndex CameraModel::index(int row, int column, const QModelIndex &parent) const
{
    // hasIndex checks row and column against rowCount and columnCount, so the at() below stays
    // within the children.
    if (!hasIndex(row, column, parent))
        return {};
    Item *parentItem =
        parent.isValid() ? static_cast<Item *>(parent.internalPointer()) : rootItem.data();
    if (!parentItem)
        return {};
    // Views call this for every cell they touch: no handle copy here.
    Item *child = parentItem->children().at(row).data();
    if (!child)
        return {};
    // The index carries a bare pointer that keeps nothing alive; rows must therefore be announced
    // as removed before their items go.
    return createIndex(row, column, child);
}

QModelIndex CameraModel::parent(const QModelIndex &index) const
{
    if (!index.isValid() || !index.internalPointer())
        return {};
    auto *item = static_cast<Item *>(index.internalPointer());
    Item *parentItem = item->parentPointer();
    if (!parentItem || parentItem == rootItem.data())
        return {};
    return indexOf(parentItem, 0);
}

int CameraModel::rowCount(const QModelIndex &parent) const
{
    // Children hang under column 0 alone, as Qt's views expect. An invalid index has column -1 and
    // passes on to the root's count.
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return rootItem->childCount();
    auto *item = static_cast<Item *>(parent.internalPointer());
    return item ? item->childCount() : 0;
}

int CameraModel::columnCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return rootItem->columnCount();
    auto *item = static_cast<Item *>(parent.internalPointer());
    return item ? item->columnCount() : 0;
}

QVariant CameraModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !index.internalPointer())
        return {};
    auto *item = static_cast<Item *>(index.internalPointer());
    if (role == Qt::DisplayRole) {
        // credentials may be null; names then appear without the mark, and there is no tooltip.
        if (index.column() == 0 && credentials) {
            auto *camera = dynamic_cast<CameraItem *>(item);
            if (camera && credentials->hasAny(*camera))
                return tr("%0 (own credentials)").arg(item->data(0).toString());
        }
        return item->data(index.column());
    }
    if (role == Qt::ToolTipRole && index.column() == 0 && credentials)
        return ownCredentialsTip(item);
    if (role == Qt::BackgroundRole) {
        auto *camera = dynamic_cast<CameraItem *>(item);
        if (camera && camera->isUnavailable())
            return QVariant::fromValue(QBrush(Qt::red, Qt::SolidPattern));
    }
    return {};
}

// data() calls this only with credentials set. With both kinds stored the tip reads like: Own
// credentials: Web-API as "a", updates as "b". A kind with an empty user name is left out.
QVariant CameraModel::ownCredentialsTip(Item *item) const
{
    auto *camera = dynamic_cast<CameraItem *>(item);
    if (!camera || !credentials->hasAny(*camera))
        return {};
    QStringList parts;
    const QString web = credentials->userOf(CameraCredentials::Kind::WebApi, *camera);
    if (!web.isEmpty())
        parts.append(tr("Web-API as \"%0\"").arg(web));
    const QString update = credentials->userOf(CameraCredentials::Kind::Update, *camera);
    if (!update.isEmpty())
        parts.append(tr("updates as \"%0\"").arg(update));
    return tr("Own credentials: %0").arg(parts.join(QStringLiteral(", ")));
}

void CameraModel::credentialsChanged(const QSharedPointer<CameraItem> &camera)
{
    const QModelIndex row = indexOf(camera.data(), 0);
    // The mark and the tooltip belong to column 0, so that one cell is announced. A camera outside
    // the tree has no index and causes no signal.
    if (row.isValid())
        emit dataChanged(row, row, {Qt::DisplayRole, Qt::ToolTipRole});
}

QVariant CameraModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return rootItem->data(section);
    return {};
}

// To be called before the children change, with endRemoveChildren after it, as Qt requires. first
// and last are inclusive: rows 2 to 4 count as 3 for the trimmer. For the root, indexOf gives the
// invalid index that stands for the top level.
void CameraModel::beginRemoveChildren(Item *parent, int first, int last)
{
    trimmer.rowsChanged(last - first + 1);
    beginRemoveRows(indexOf(parent, 0), first, last);
}

void CameraModel::endRemoveChildren()
{
    endRemoveRows();
}

// Pairs with endInsertChildren around the insertion; first and last are the rows the new children
// will have.
void CameraModel::beginInsertChildren(Item *parent, int first, int last)
{
    trimmer.rowsChanged(last - first + 1);
    beginInsertRows(indexOf(parent, 0), first, last);
}

void CameraModel::endInsertChildren()
{
    endInsertRows();
}

// Announces both columns of the item's row; an item that is not in the tree is passed over.
void CameraModel::itemChanged(Item *item, const QList<int> &roles)
{
    const QModelIndex first = indexOf(item, 0);
    if (!first.isValid())
        return;
    emit dataChanged(first, first.siblingAtColumn(1), roles);
}
