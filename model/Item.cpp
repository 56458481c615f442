/*
 * Links the camera tree: a parent holds its children by shared handles, while a child has only a
 * weak handle and a raw pointer to its parent. appendChild() links downwards only; the upward link
 * comes from the constructor, so both must be given the same parent. Appending also leaves a
 * position in the child, which row() tries first and dropFirstChildren() renews.
 */
#include "model/Item.h"

#include <algorithm>

namespace {
const QString noText;
} // namespace

// A list of one text gives one column: column 1 then reads as empty and setData() on it does
// nothing. Texts past the second are dropped.
Item::Item(const QList<QVariant> &texts, const QSharedPointer<Item> &parentItem)
    : nameColumn(texts.value(0).toString()), valueColumn(texts.value(1).toString()),
      columns(quint8(std::min<qsizetype>(texts.size(), 2))), parent(parentItem),
      parentRaw(parentItem.data())
{}

Item::Item(const QString &nameText, const QString &valueText,
           const QSharedPointer<Item> &parentItem)
    : nameColumn(nameText), valueColumn(valueText), columns(2), parent(parentItem),
      parentRaw(parentItem.data())
{}

Item::~Item() = default;

QList<QSharedPointer<Item>> &Item::children()
{
    return childItems;
}

QSharedPointer<Item> &Item::firstChild()
{
    return childItems.first();
}

QSharedPointer<Item> &Item::lastChild()
{
    return childItems.last();
}

QSharedPointer<Item> Item::child(int row) const
{
    if (row < 0 || row >= childItems.size())
        return {};
    return childItems.at(row);
}

void Item::appendChild(const QSharedPointer<Item> &child)
{
    if (child)
        child->rowHint = int(childItems.size());
    childItems.append(child);
}

void Item::dropFirstChildren(int count)
{
    // With five children, a count of 2 leaves three, renumbered 0 to 2 below; a count of 9 is cut
    // to 5 and empties the list.
    count = qBound(0, count, int(childItems.size()));
    // Released outside the list, as in clearChildren.
    const QList<QSharedPointer<Item>> dropped = childItems.mid(0, count);
    childItems.erase(childItems.begin(), childItems.begin() + count);
    for (int i = 0; i < childItems.size(); ++i)
        childItems.at(i)->rowHint = i;
}

void Item::clearChildren()
{
    // Release the rows outside the list so that a destructor reaching back
    // into this item finds it already empty.
    QList<QSharedPointer<Item>> dropped;
    dropped.swap(childItems);
}

int Item::childCount() const
{
    return int(childItems.size());
}

QSharedPointer<Item> Item::parentItem() const
{
    return parent.toStrongRef();
}

int Item::columnCount() const
{
    return columns;
}

int Item::row() const
{
    const QSharedPointer<Item> p = parent.toStrongRef();
    if (!p)
        return 0;
    const QList<QSharedPointer<Item>> &siblings = p->childItems;
    // The hint can be stale, since children() lets callers change the list directly, so it counts
    // only if this item is still at that place.
    if (rowHint >= 0 && rowHint < siblings.size() && siblings.at(rowHint).data() == this)
        return rowHint;
    for (qsizetype i = 0; i < siblings.size(); ++i) {
        if (siblings.at(i).data() == this)
            return int(i);
    }
    return 0;
}

const QString &Item::text(int column) const
{
    if (column < 0 || column >= columns)
        return noText;
    return column == 0 ? nameColumn : valueColumn;
}

QVariant Item::data(int column) const
{
    if (column < 0 || column >= columns)
        return {};
    return column == 0 ? nameColumn : valueColumn;
}

void Item::setData(int column, const QVariant &text)
{
    if (column < 0 || column >= columns)
        return;
    (column == 0 ? nameColumn : valueColumn) = text.toString();
}
