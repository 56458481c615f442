/*
 * Shows the access entries of several cameras as one flat table and sorts them in place.
 * setEntries stores a camera's entries as a shared constant list, and addRows turns that list into
 * rows in portions, with a per-camera counter for the next entry due. A row is a camera pointer
 * plus a pointer into the stored list, so rows must be gone before their list is replaced. Cell
 * texts are built on demand by cellText, which both data and sort read. Sorting permutes the rows
 * and leaves the stored lists in the camera's order.
 */
#include "model/AccessEntryTable.h"

#include "model/CameraList.h"

#include <algorithm>

namespace {

// One row per column: its header; every reader takes the titles from here.
const char *const headers[AccessEntryTable::ColumnCount] = {
    "Camera", "Index", "Plate", "Always", "Start", "End", "From", "To", "Weekdays", "Other"};

QString capped(const QString &text)
{
    // A text of 256 units passes whole; one of 257 becomes its first 255 plus the ellipsis, so the
    // result is never longer than the limit.
    if (text.size() <= AccessEntryTable::maxCellLength)
        return text;
    return text.left(AccessEntryTable::maxCellLength - 1) + QChar(0x2026);
}

// Tool tips render anything that looks like markup as rich text; camera text goes
// in escaped, so that it shows as it came.
QString plainToolTip(const QString &text)
{
    return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(text.toHtmlEscaped());
}

} // namespace

AccessEntryTable::AccessEntryTable(QObject *parent) : QAbstractTableModel(parent) {}

void AccessEntryTable::clear()
{
    beginResetModel();
    rows.clear();
    loaded.clear();
    unfilled.clear();
    endResetModel();
}

void AccessEntryTable::setEntries(const QSharedPointer<CameraItem> &cam,
                                  const QList<AccessEntry> &entries, qsizetype rowsNow)
{
    if (!cam)
        return;
    // After a sort the camera's rows may lie scattered among others. With rows A B B A A, removing
    // A takes rows 3 to 4 first, then row 0, each run under its own begin and end pair.
    if (loaded.contains(cam.data())) {
        // Removed run by run from the bottom, so that the rows above keep their numbers.
        int last = int(rows.size()) - 1;
        while (last >= 0) {
            if (rows[size_t(last)].cam != cam) {
                --last;
                continue;
            }
            int first = last;
            while (first > 0 && rows[size_t(first - 1)].cam == cam)
                --first;
            beginRemoveRows(QModelIndex(), first, last);
            rows.erase(rows.begin() + first, rows.begin() + last + 1);
            endRemoveRows();
            last = first - 1;
        }
    }
    // Storing the new list lets go of the table's hold on the old one, which the rows removed
    // above pointed into; this must not move ahead of the removal.
    loaded.insert(cam.data(), QSharedPointer<const QList<AccessEntry>>::create(entries));
    unfilled.insert(cam.data(), 0);
    addRows(cam, rowsNow < 0 ? entries.size() : rowsNow);
}

qsizetype AccessEntryTable::addRows(const QSharedPointer<CameraItem> &cam, qsizetype count)
{
    // A camera that was never set and one whose entries are all rows both have no counter here,
    // and both give 0.
    const auto next = unfilled.find(cam.data());
    if (next == unfilled.end())
        return 0;
    const QList<AccessEntry> &stored = *loaded.value(cam.data());
    const qsizetype from = next.value();
    // A negative count adds nothing. With 2500 entries and 1000 asked for each time, the calls
    // return 1500, 500 and then 0.
    const qsizetype to = std::min(stored.size(), from + std::max<qsizetype>(count, 0));
    if (to > from) {
        // New rows go to the end even when the table was sorted before; they take their sorted
        // place at the next sort.
        const int first = int(rows.size());
        beginInsertRows(QModelIndex(), first, first + int(to - from) - 1);
        for (qsizetype i = from; i < to; ++i)
            rows.push_back(Row{cam, &stored.at(i)});
        endInsertRows();
    }
    // An empty list gets here at once, so its camera counts as fully loaded although it has no
    // rows.
    if (to == stored.size()) {
        unfilled.erase(next);
        return 0;
    }
    next.value() = to;
    return stored.size() - to;
}

QList<AccessEntry> AccessEntryTable::entriesOf(const CameraItem *cam) const
{
    const auto stored = loaded.value(cam);
    return stored ? *stored : QList<AccessEntry>();
}

int AccessEntryTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
}

int AccessEntryTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString AccessEntryTable::cellText(const Row &row, int column)
{
    const AccessEntry &e = *row.entry;
    switch (column) {
    case CameraColumn:
        return CameraList::cameraText(*row.cam);
    case IndexColumn:
        return QString::number(e.position);
    case PlateColumn:
        return e.plate;
    case AlwaysColumn:
        return e.always ? QStringLiteral("yes") : QStringLiteral("no");
    case StartColumn:
        return e.start;
    case EndColumn:
        return e.end;
    case FromColumn:
        return e.from;
    case ToColumn:
        return e.to;
    case WeekdaysColumn:
        return e.weekdays.join(QLatin1Char(','));
    case OtherColumn:
        return e.other;
    default:
        return QString();
    }
}

QVariant AccessEntryTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows.size()) || index.column() >= ColumnCount)
        return QVariant();
    const Row &row = rows[size_t(index.row())];
    if (role == Qt::DisplayRole)
        return capped(cellText(row, index.column()));
    if (role == Qt::ToolTipRole && index.column() == OtherColumn && !row.entry->other.isEmpty())
        return plainToolTip(capped(row.entry->other));
    return QVariant();
}

QVariant AccessEntryTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Row headers count from 1 and follow the present row order, unlike the Index column, which
    // shows the entry's zero-based position.
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= ColumnCount)
        return QVariant();
    return QString::fromLatin1(headers[section]);
}

namespace {

// A sort key that compares without touching the texts in most cases: the first
// eight UTF-16 units of a text, packed in order, or two numbers. Only keys equal
// there fall back to the whole texts. bench/listeditor/bench-listeditor's sort
// figures (200 cameras x 500 entries, 200 ms budget) guard it.
struct SortKey
{
    quint64 high = 0;
    quint64 low = 0;
    int row = 0;
};

// Packs four UTF-16 units, the first in the highest bits, so that comparing numbers compares
// texts. Missing units count as zero: "AB" gives 0x0041004200000000, which sorts before "ABC".
quint64 packed(const QString &text, qsizetype from)
{
    quint64 value = 0;
    for (qsizetype i = from; i < from + 4; ++i)
        value = (value << 16) | (i < text.size() ? text.at(i).unicode() : 0u);
    return value;
}

} // namespace

void AccessEntryTable::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount || rows.size() < 2)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const bool byText = column != CameraColumn && column != IndexColumn;
    std::vector<QString> texts;
    std::vector<SortKey> keys(rows.size());
    if (byText)
        texts.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        SortKey &key = keys[i];
        key.row = int(i);
        if (byText) {
            // The full text is used here, not the capped one, so cells that look alike after the
            // cut still sort by what follows it.
            texts.push_back(cellText(row, column));
            key.high = packed(texts.back(), 0);
            key.low = packed(texts.back(), 4);
        } else if (column == CameraColumn) {
            key.high = quint64(row.cam->number());
            // Rows of one camera follow the entry position, which is reversed along with the
            // camera number in descending order.
            key.low = quint64(row.entry->position);
        } else {
            key.high = quint64(row.entry->position);
        }
    }
    // Cells compare as texts (UTF-16 order, as QString does), cameras and positions
    // as numbers; equal cells keep their order in either direction.
    auto compare = [&](const SortKey &x, const SortKey &y) {
        if (x.high != y.high)
            return x.high < y.high ? -1 : 1;
        if (x.low != y.low)
            return x.low < y.low ? -1 : 1;
        return byText ? texts[size_t(x.row)].compare(texts[size_t(y.row)]) : 0;
    };
    const bool ascending = order == Qt::AscendingOrder;
    std::sort(keys.begin(), keys.end(), [&](const SortKey &x, const SortKey &y) {
        const int c = compare(x, y);
        if (c != 0)
            return ascending ? c < 0 : c > 0;
        // The original row number breaks ties in both directions. This makes the result stable
        // although std::sort is not.
        return x.row < y.row;
    });
    std::vector<int> byRow(rows.size());
    for (size_t i = 0; i < keys.size(); ++i)
        byRow[i] = keys[i].row;

    std::vector<Row> sorted;
    sorted.reserve(rows.size());
    // The inverse of byRow: it maps an old row to its new one. If byRow is {2, 0, 1}, old row 2
    // moves to 0, so newRowOf is {1, 2, 0}.
    std::vector<int> newRowOf(rows.size());
    for (size_t i = 0; i < byRow.size(); ++i) {
        newRowOf[size_t(byRow[i])] = int(i);
        sorted.push_back(std::move(rows[size_t(byRow[i])]));
    }
    rows.swap(sorted);

    // Selections and the current cell are held as persistent indexes; they must point to the new
    // rows before layoutChanged tells views to read again.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before)
        after.append(this->index(newRowOf[size_t(index.row())], index.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
