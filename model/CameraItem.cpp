/*
 * Builds and updates the rows shown under one camera: five fixed rows for addresses, last
 * connection, update status and version, then one row per category. The constructor only stores
 * the record's data; buildCameraRows then creates the rows, and until it has run the updating
 * methods find null rows and skip them. Later changes go through setRowValue for a single text, or
 * through markSeen and setCategory for a whole set of child rows. Each change is announced to the
 * observer if there is one, and is made to the items either way. Names of properties and JSON keys
 * are also collected in registries as they arrive.
 */
#include "model/CameraItem.h"

#include "model/ItemObserver.h"
#include "model/JsonItem.h"
#include "model/JsonTree.h"
#include "model/KeyRegistries.h"
#include "model/WebScheme.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// The rows in front of the categories, whose labels come from the category table.
enum RowIndex { Ipv4Row, Ipv6Row, LastConnectionRow, UpdateStatusRow, VersionRow };

// Indexed by RowIndex, so the order here must match that enum.
const char *const fixedRowLabels[CameraItem::firstCategoryRow] = {
    "IPv4 Address", "IPv6 Address", "Last Connection", "Update Status", "Version"};

QString rowLabel(int row)
{
    if (row < CameraItem::firstCategoryRow)
        return QString::fromLatin1(fixedRowLabels[row]);
    // Category rows follow the fixed ones: row 5 takes the label of table entry 0, row 6 that of
    // entry 1.
    return QString::fromLatin1(categoryTable()[size_t(row - CameraItem::firstCategoryRow)].label);
}

// True for IPv4 and also for an IPv4-mapped IPv6 address, so a camera reached over a dual-stack
// socket still counts as IPv4.
bool convertsToIpv4(const QHostAddress &address)
{
    bool ok = false;
    address.toIPv4Address(&ok);
    return ok;
}

} // namespace

QString addressText(const QHostAddress &address)
{
    bool ok = false;
    const quint32 ipv4 = address.toIPv4Address(&ok);
    if (ok)
        return QHostAddress(ipv4).toString();
    return address.toString();
}

QString timeText(const std::tm &t)
{
    // Exactly fits the 19 characters of a four-digit year, such as 2027-01-03T10:20:30, plus the
    // terminating null.
    char buffer[20];
    // strftime reports 0 when the text does not fit (a year past 9999); the
    // buffer is then undefined, so nothing of it is read.
    const size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &t);
    return QString::fromUtf8(buffer, qsizetype(length));
}

CameraItem::CameraItem(int number, const QString &serial, const QHostAddress &address,
                       const std::tm &lastConnection, const QSharedPointer<Item> &root)
    : Item({QStringLiteral("Camera #%0").arg(number), serial}, root), cameraNumber(number),
      serialText(serial), hostAddress(address), lastConnectionTime(lastConnection)
{}

CameraItem::~CameraItem() = default;

// Static because the child rows take a shared pointer to their parent, which does not exist yet
// inside the constructor. Meant to run once per camera: a second call would append another full
// set of rows. Nothing is announced to an observer here.
void CameraItem::buildCameraRows(const QSharedPointer<CameraItem> &camera,
                                 const QMap<QString, QString> &properties)
{
    const QSharedPointer<Item> self = camera;
    const bool ipv4 = convertsToIpv4(camera->hostAddress);
    // One address row is filled and the other stays blank, depending on whether the address
    // converts to IPv4. The order is that of RowIndex.
    const QString values[VersionRow + 1] = {ipv4 ? ::addressText(camera->hostAddress) : QString(),
                                            ipv4 ? QString() : camera->hostAddress.toString(),
                                            timeText(camera->lastConnectionTime),
                                            QStringLiteral("Unknown"), QString()};

    for (int i = 0; i < rowTotal; ++i) {
        const QList<QVariant> columns{rowLabel(i), i <= VersionRow ? values[i] : QString()};
        QSharedPointer<Item> row;
        if (i <= VersionRow)
            row = QSharedPointer<Item>::create(columns, self);
        else
            row = QSharedPointer<JsonItem>::create(columns, self);
        // Kept by position as well as in the child list, so the setters reach a row without
        // searching for it.
        camera->rows[i] = row;
        camera->appendChild(row);
    }

    const QSharedPointer<Item> version = camera->rows[VersionRow];
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        version->appendChild(QSharedPointer<Item>::create(it.key(), it.value(), version));
        discoveryKeys().insert(it.key());
    }
}

// Compares pointers, so a row further down, such as a property under Version, gives -1.
int CameraItem::fixedRowOf(const Item *row) const
{
    for (int i = 0; i < rowTotal; ++i) {
        if (rows[i].data() == row)
            return i;
    }
    return -1;
}

QString CameraItem::addressText() const
{
    return ::addressText(hostAddress);
}

QUrl CameraItem::url(const QString &path) const
{
    if (convertsToIpv4(hostAddress))
        return QUrl(QStringLiteral("%0://%1%2")
                        .arg(WebScheme::urlScheme(), ::addressText(hostAddress), path),
                    QUrl::TolerantMode);
    // The zone of a link-local address ("%eth0") is written "%25" in a URL;
    // left bare, a zone that starts with two hex digits would be decoded.
    QString host = ::addressText(hostAddress);
    host.replace(QLatin1Char('%'), QLatin1String("%25"));
    // All three values go into one arg() call, which substitutes them in a single pass. Chained
    // calls could take the "%25" of the host or an escape in the path for a place marker.
    return QUrl(QStringLiteral("%0://[%1]%2").arg(WebScheme::urlScheme(), host, path),
                QUrl::TolerantMode);
}

void CameraItem::setRowValue(int rowIndex, const QString &text)
{
    const QSharedPointer<Item> &row = rows[rowIndex];
    if (!row)
        return;
    // The text changes before the announcement, so an observer that reads the row back gets the
    // new value.
    row->setData(1, text);
    if (itemObserver)
        itemObserver->itemChanged(row.data(), {Qt::DisplayRole});
}

void CameraItem::setLastConnection(const std::tm &t)
{
    // Answers come several times a second; within the same second the row
    // text stays as it is, and an announcement would cost every view a search.
    const bool sameText =
        t.tm_sec == lastConnectionTime.tm_sec && t.tm_min == lastConnectionTime.tm_min &&
        t.tm_hour == lastConnectionTime.tm_hour && t.tm_mday == lastConnectionTime.tm_mday &&
        t.tm_mon == lastConnectionTime.tm_mon && t.tm_year == lastConnectionTime.tm_year;
    // Stored even when the text is the same, because the comparison leaves out fields such as
    // tm_isdst.
    lastConnectionTime = t;
    if (!sameText)
        setRowValue(LastConnectionRow, timeText(t));
}

void CameraItem::markNotYetSeen()
{
    unseen = true;
    setRowValue(LastConnectionRow, QStringLiteral("not yet seen"));
}

void CameraItem::markSeen(const QMap<QString, QString> &properties, const std::tm &t)
{
    unseen = false;
    lastConnectionTime = t;
    // Written directly, not through setLastConnection: that skips the row when the second is
    // unchanged, which could leave "not yet seen" standing.
    setRowValue(LastConnectionRow, timeText(t));
    const QSharedPointer<Item> &version = rows[VersionRow];
    if (!version)
        return;
    // As in setCategory: the new rows go in before the old ones leave.
    const int oldCount = version->childCount();
    // With 3 old rows and 2 new ones, rows 3 to 4 are inserted and then rows 0 to 2 removed. Empty
    // properties announce no insertion, since the range would end before it starts.
    const int newCount = int(properties.size());
    if (itemObserver && newCount > 0)
        itemObserver->beginInsertChildren(version.data(), oldCount, oldCount + newCount - 1);
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        version->appendChild(QSharedPointer<Item>::create(it.key(), it.value(), version));
        discoveryKeys().insert(it.key());
    }
    if (itemObserver && newCount > 0)
        itemObserver->endInsertChildren();
    if (oldCount > 0) {
        if (itemObserver)
            itemObserver->beginRemoveChildren(version.data(), 0, oldCount - 1);
        version->dropFirstChildren(oldCount);
        if (itemObserver)
            itemObserver->endRemoveChildren();
    }
}

void CameraItem::setUpdateStatus(int code)
{
    updateStatusCode = code;
    // The row text is made from this stored time, so updateStatusTime() agrees with what the row
    // shows.
    updateStatusSetAt = QDateTime::currentDateTime();
    setRowValue(UpdateStatusRow,
                QStringLiteral("%0 (at %1)")
                    .arg(updateStatusText(code),
                         updateStatusSetAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
}

void CameraItem::setUpdateOutcome(const QString &text)
{
    updateStatusSetAt = QDateTime::currentDateTime();
    setRowValue(UpdateStatusRow,
                QStringLiteral("%0 (at %1)")
                    .arg(text, updateStatusSetAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
}

std::shared_ptr<void> CameraItem::markLoginUnderWay(const QSharedPointer<CameraItem> &cam)
{
    cam->loginsUnderWay.fetch_add(1);
    // A shared_ptr runs its deleter even for a null pointer, once the last copy is gone. The mark
    // therefore tests as false while it still counts. The lambda holds cam, so the record outlives
    // every mark.
    return std::shared_ptr<void>(nullptr, [cam](void *) { cam->loginsUnderWay.fetch_sub(1); });
}

void CameraItem::setUnavailable(bool value)
{
    // The availability check repeats every few seconds; only a change is news.
    if (unavailable == value)
        return;
    unavailable = value;
    if (itemObserver)
        itemObserver->itemChanged(this, {Qt::BackgroundRole});
}

void CameraItem::setCategory(Category category, const QJsonDocument &doc)
{
    // A null document leaves the old rows alone, while an empty object or array goes on and clears
    // them.
    if (doc.isNull())
        return;
    const QSharedPointer<Item> &row = rows[firstCategoryRow + int(category)];
    if (!row)
        return;

    const int oldCount = row->childCount();
    // The range is announced before the rows exist, so this count must equal the number of rows
    // buildJsonTree appends directly under row.
    const int newCount = int(doc.isObject() ? doc.object().size() : doc.array().size());
    // The new rows go in after the old ones before those leave: a camera that
    // matches a filter only through this category then never drops out of the
    // filtered view, which would collapse it and lose its selection.
    if (itemObserver && newCount > 0)
        itemObserver->beginInsertChildren(row.data(), oldCount, oldCount + newCount - 1);
    buildJsonTree(doc, row, 1); // depth 1: appends, keeps the old rows
    if (itemObserver && newCount > 0)
        itemObserver->endInsertChildren();
    if (auto *json = dynamic_cast<JsonItem *>(row.data()))
        json->setDocument(doc);
    // The old rows still lead the list, so they are dropped from the front: with 4 old and 3 new,
    // rows 0 to 3 go.
    if (oldCount > 0) {
        if (itemObserver)
            itemObserver->beginRemoveChildren(row.data(), 0, oldCount - 1);
        row->dropFirstChildren(oldCount);
        if (itemObserver)
            itemObserver->endRemoveChildren();
    }

    // A category without a registry ends here, with its rows already replaced.
    const auto registryOf = categoryInfo(category).registry;
    if (!registryOf)
        return;
    QSet<QString> *registry = &registryOf();
    if (doc.isObject()) {
        const QJsonObject object = doc.object();
        // Only the top-level keys are registered, not those of nested objects.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            registry->insert(it.key());
    } else {
        const QJsonArray array = doc.array();
        for (const QJsonValue &element : array)
            registry->insert(element.toString());
    }
}
