#include "CameraFilterProxy.h"

#include "CameraModel.h"
#include "Item.h"

#include <QAtomicInteger>

#include <vector>

namespace {
// Beyond this many persistent indexes one layout change beats Qt's ranges.
const qsizetype manyPersistentIndexes = 256;

// Unique over every proxy, so one proxy never reads another's marks as its own.
quint32 nextGeneration()
{
    static QAtomicInteger<quint32> counter = 0;
    quint32 g = counter.fetchAndAddRelaxed(1) + 1;
    if (g == 0)
        g = counter.fetchAndAddRelaxed(1) + 1;
    return g;
}
} // namespace

CameraFilterProxy::CameraFilterProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    connect(this, &QSortFilterProxyModel::recursiveFilteringEnabledChanged, this,
            &CameraFilterProxy::recursionRequested);
}

bool CameraFilterProxy::isPlainText(const QString &pattern)
{
    static const QString special = QStringLiteral("\\^$.|?*+()[]{}");
    for (const QChar c : pattern) {
        if (special.contains(c))
            return false;
    }
    return true;
}

void CameraFilterProxy::setSourceModel(QAbstractItemModel *model)
{
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    dropMarks();
    cameraModel = qobject_cast<CameraModel *>(model);
    applyRecursion();
    // These come before the base class's own connections, so new and changed rows
    // carry their marks before it filters them.
    if (model) {
        connect(model, &QAbstractItemModel::rowsInserted, this,
                &CameraFilterProxy::markInsertedRows);
        connect(model, &QAbstractItemModel::dataChanged, this, &CameraFilterProxy::markChangedRows);
        connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
                &CameraFilterProxy::dropMarks);
        connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this,
                &CameraFilterProxy::dropMarks);
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
                &CameraFilterProxy::dropMarks);
    }
    QSortFilterProxyModel::setSourceModel(model);
    // These come after, so an ancestor is announced once the base class holds the
    // change below it.
    if (model) {
        connect(model, &QAbstractItemModel::rowsInserted, this,
                &CameraFilterProxy::announceFlippedAncestors);
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                &CameraFilterProxy::announceFlippedAncestors);
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft) { announceFlippedAncestors(topLeft.parent()); });
        connect(model, &QAbstractItemModel::rowsMoved, this, &CameraFilterProxy::refilterAfterMove);
        connect(model, &QAbstractItemModel::layoutChanged, this,
                &CameraFilterProxy::refilterAfterMove);
    }
}

void CameraFilterProxy::recursionRequested(bool recursive)
{
    if (adjustingRecursion)
        return;
    wantRecursive = recursive;
    applyRecursion();
}

void CameraFilterProxy::applyRecursion()
{
    const bool baseRecursive = wantRecursive && !cameraModel;
    if (isRecursiveFilteringEnabled() == baseRecursive)
        return;
    adjustingRecursion = true;
    setRecursiveFilteringEnabled(baseRecursive);
    adjustingRecursion = false;
}

void CameraFilterProxy::follow(const QRegularExpression &re) const
{
    if (following && re == followed)
        return;
    following = true;
    followed = re;
    marked = 0;
    const QString pattern = re.pattern();
    if (!cameraModel || filterRole() != Qt::DisplayRole)
        mode = Mode::Fallback;
    else if (pattern.isEmpty())
        mode = Mode::Everything;
    // Extended syntax gives blanks and "#" a meaning of their own.
    else if (isPlainText(pattern) &&
             !(re.patternOptions() & QRegularExpression::ExtendedPatternSyntaxOption))
        mode = Mode::Plain;
    else
        mode = Mode::Expression;
    if (mode == Mode::Plain)
        matcher = QStringMatcher(pattern,
                                 (re.patternOptions() & QRegularExpression::CaseInsensitiveOption)
                                     ? Qt::CaseInsensitive
                                     : Qt::CaseSensitive);
}

bool CameraFilterProxy::itemMatches(const Item &item) const
{
    const int key = filterKeyColumn();
    const int first = key < 0 ? 0 : key;
    const int last = key < 0 ? item.columnCount() - 1 : key;
    for (int c = first; c <= last; ++c) {
        const QString &text = item.text(c);
        const bool hit =
            mode == Mode::Plain ? matcher.indexIn(text) >= 0 : followed.match(text).hasMatch();
        if (hit)
            return true;
    }
    return false;
}

const Item *CameraFilterProxy::itemOf(const QModelIndex &sourceIndex) const
{
    return sourceIndex.isValid() ? static_cast<const Item *>(sourceIndex.internalPointer())
                                 : cameraModel->root().data();
}

bool CameraFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    follow(pending ? *pending : filterRegularExpression());
    if (mode == Mode::Fallback) {
        if (ownRecursion())
            return anyRowBelowAccepted(sourceRow, sourceParent);
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    }
    if (mode == Mode::Everything)
        return true;
    const Item *parent = itemOf(sourceParent);
    if (!parent || sourceRow < 0 || sourceRow >= parent->childCount())
        return false;
    const Item *item = parent->childAt(sourceRow);
    return wantRecursive ? subtreeMatches(item) : itemMatches(*item);
}

// The recursion the base class would make, for patterns not matched on the texts.
bool CameraFilterProxy::anyRowBelowAccepted(int sourceRow, const QModelIndex &sourceParent) const
{
    if (QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent))
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const int rows = sourceModel()->rowCount(index);
    for (int r = 0; r < rows; ++r) {
        if (anyRowBelowAccepted(r, index))
            return true;
    }
    return false;
}

bool CameraFilterProxy::subtreeMatches(const Item *item) const
{
    if (!marked)
        markTree();
    bool matches = false;
    if (item->filterMark(marked, &matches))
        return matches;
    return markSubtree(item, marked);
}

bool CameraFilterProxy::childMatches(const Item *item) const
{
    for (int r = 0; r < item->childCount(); ++r) {
        if (subtreeMatches(item->childAt(r)))
            return true;
    }
    return false;
}

void CameraFilterProxy::markTree() const
{
    marked = 0;
    if (mode != Mode::Plain && mode != Mode::Expression)
        return;
    const quint32 generation = nextGeneration();
    markSubtree(cameraModel->root().data(), generation);
    marked = generation;
}

bool CameraFilterProxy::markSubtree(const Item *top, quint32 generation) const
{
    // Depth first with an explicit stack (documents may nest deeply); a row is
    // marked once all of its children are, so it knows whether one of them matched.
    struct Frame
    {
        const Item *item;
        int next;
        bool matches;
    };
    std::vector<Frame> stack;
    stack.push_back({top, 0, itemMatches(*top)});
    bool result = false;
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next < frame.item->childCount()) {
            const Item *child = frame.item->childAt(frame.next++);
            stack.push_back({child, 0, itemMatches(*child)});
            continue;
        }
        const Frame done = frame;
        stack.pop_back();
        done.item->setFilterMark(generation, done.matches);
        if (!stack.empty() && done.matches)
            stack.back().matches = true;
        result = done.matches;
    }
    return result;
}

bool CameraFilterProxy::marksFollowed()
{
    if (!ownRecursion() || announcing)
        return false;
    follow(filterRegularExpression());
    return marked && (mode == Mode::Plain || mode == Mode::Expression);
}

void CameraFilterProxy::markInsertedRows(const QModelIndex &parent, int first, int last)
{
    if (!marksFollowed())
        return;
    const Item *item = itemOf(parent);
    for (int r = first; r <= last && r < item->childCount(); ++r)
        markSubtree(item->childAt(r), marked);
}

void CameraFilterProxy::markChangedRows(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    if (!marksFollowed() || !topLeft.isValid())
        return;
    const Item *parent = itemOf(topLeft.parent());
    for (int r = topLeft.row(); r <= bottomRight.row() && r < parent->childCount(); ++r) {
        const Item *item = parent->childAt(r);
        item->setFilterMark(marked, itemMatches(*item) || childMatches(item));
    }
}

// Walks up from parent while the rows' answers flip, announcing each flipped row as
// changed: the base class, with recursion off, re-filters only the rows it is told of.
void CameraFilterProxy::announceFlippedAncestors(const QModelIndex &parent)
{
    if (!ownRecursion() || announcing)
        return;
    follow(filterRegularExpression());
    if (mode == Mode::Everything)
        return;
    const bool everyAncestor = mode == Mode::Fallback;
    if (!everyAncestor && !marked)
        return;
    announcing = true;
    const int lastColumn = sourceModel()->columnCount() - 1;
    for (QModelIndex index = parent; index.isValid(); index = index.parent()) {
        if (!everyAncestor) {
            const Item *item = itemOf(index);
            bool was = false;
            const bool known = item->filterMark(marked, &was);
            const bool now = itemMatches(*item) || childMatches(item);
            if (known && now == was)
                break;
            item->setFilterMark(marked, now);
        }
        emit sourceModel()->dataChanged(index, index.siblingAtColumn(lastColumn));
    }
    announcing = false;
}

void CameraFilterProxy::refilterAfterMove()
{
    if (ownRecursion())
        invalidateFilter();
}

void CameraFilterProxy::setFilterText(const QString &text)
{
    const QRegularExpression re(text, filterRegularExpression().patternOptions());
    if (re == filterRegularExpression())
        return;
    // The marks must describe the new pattern while the base class walks the tree.
    follow(re);
    if (!cameraModel) {
        setFilterRegularExpression(re);
        return;
    }
    markTree();
    // Setting the pattern makes the base class announce removals and insertions
    // range by range in every mapped parent, and each announcement costs whoever
    // holds persistent indexes (the view's expanded rows, an accessibility client's
    // cells) a walk of them all. When many are held, the tree is re-filtered first
    // as one layout change: every mapping is dropped and only what is held is mapped
    // again, under the new pattern; setting the pattern then finds nothing to change.
    if (persistentIndexList().size() >= manyPersistentIndexes) {
        pending = &re;
        invalidate();
        pending = nullptr;
    }
    setFilterRegularExpression(re);
}
