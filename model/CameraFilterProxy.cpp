#include "model/CameraFilterProxy.h"

#include "model/CameraModel.h"
#include "model/Item.h"

#include <QAtomicInteger>

#include <vector>

namespace {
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
    // Connected before any view, so views see the flag set while the mappings are old.
    connect(this, &QAbstractItemModel::layoutAboutToBeChanged, this,
            [this] { layoutChanging = true; });
    connect(this, &QAbstractItemModel::layoutChanged, this, [this] { layoutChanging = false; });
}

bool CameraFilterProxy::isTakenAsText(const QString &text)
{
    return !QRegularExpression(text).isValid();
}

QRegularExpression CameraFilterProxy::filterExpression(const QString &text,
                                                       QRegularExpression::PatternOptions options)
{
    QRegularExpression re(text, options);
    if (!re.isValid())
        re.setPattern(QRegularExpression::escape(text));
    return re;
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
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { marksFollowed(); });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { marksFollowed(); });
        connect(model, &QAbstractItemModel::dataChanged, this, &CameraFilterProxy::markChangedRows);
        connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
                &CameraFilterProxy::treeReordering);
        connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this,
                &CameraFilterProxy::treeReordering);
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

// The base class keeps a mapping for every parent it is asked about, leaves too, and
// a reader of the whole tree (an export, an accessibility client) asks about every
// row: a leaf answered here costs no mapping to build, search and drop on re-filter.
int CameraFilterProxy::rowCount(const QModelIndex &parent) const
{
    if (cameraModel && parent.isValid() && parent.model() == this) {
        const QModelIndex source = mapToSource(parent);
        if (source.isValid() && itemOf(source)->childRows() == 0)
            return 0;
    }
    return QSortFilterProxyModel::rowCount(parent);
}

// A view asks this of every row it lays out, for the branch sign. The base class
// builds the row's mapping to answer, filtering every child; one matching child
// is enough, and the mapping waits until the row is expanded.
bool CameraFilterProxy::hasChildren(const QModelIndex &parent) const
{
    if (!answersWithoutMapping() || (parent.isValid() && parent.model() != this))
        return QSortFilterProxyModel::hasChildren(parent);
    const QModelIndex source = mapToSource(parent);
    if (parent.isValid() && !source.isValid())
        return false;
    return childMatches(itemOf(source));
}

// The marks give the answer the base class's mappings hold once they are up to date:
// after setFilterText, and not while a re-filter announces its changes range by range.
bool CameraFilterProxy::answersWithoutMapping() const
{
    if (!ownRecursion() || layoutChanging || sourceReordering)
        return false;
    follow();
    return marksApply() && followedFromText;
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

void CameraFilterProxy::follow() const
{
    const QRegularExpression &re = pending ? *pending : filterRegularExpression();
    const bool sameKey = filterKeyColumn() == followedColumn && filterRole() == followedRole;
    if (following && re == followed && sameKey)
        return;
    const bool wasPlain = following && mode == Mode::Plain && sameKey;
    const QString before = wasPlain ? followed.pattern() : QString();
    const quint32 marksBefore = marked;
    following = true;
    followed = re;
    followedColumn = filterKeyColumn();
    followedRole = filterRole();
    followedFromText = pending && re == *pending;
    marked = 0;
    previousMarks = 0;
    const QString pattern = re.pattern();
    if (!cameraModel || filterRole() != Qt::DisplayRole)
        mode = Mode::Fallback;
    else if (pattern.isEmpty())
        mode = Mode::Everything;
    // A half-typed expression such as "(" is meant as text: matched as it stands
    // rather than hiding every row.
    else if (!re.isValid())
        mode = Mode::Plain;
    // Extended syntax gives blanks and "#" a meaning of their own.
    else if (isPlainText(pattern) &&
             !(re.patternOptions() & QRegularExpression::ExtendedPatternSyntaxOption))
        mode = Mode::Plain;
    else
        mode = Mode::Expression;
    if (mode != Mode::Plain)
        return;
    const Qt::CaseSensitivity cs = (re.patternOptions() & QRegularExpression::CaseInsensitiveOption)
                                       ? Qt::CaseInsensitive
                                       : Qt::CaseSensitive;
    if (wasPlain && marksBefore && matcher.caseSensitivity() == cs)
        relateTo(before, pattern, cs, marksBefore);
    matcher = QStringMatcher(pattern, cs);
}

// A text holding the longer of two patterns holds the shorter one too: after a
// letter is typed, rows below which nothing matched still match nothing, and after
// one is deleted, rows that matched still match. The previous marks tell those.
void CameraFilterProxy::relateTo(const QString &before, const QString &now, Qt::CaseSensitivity cs,
                                 quint32 marksBefore) const
{
    const auto folded = [cs](const QString &text) {
        return cs == Qt::CaseInsensitive ? text.toCaseFolded() : text;
    };
    const QString oldText = folded(before);
    const QString newText = folded(now);
    if (newText.contains(oldText))
        relation = Relation::Narrower;
    else if (oldText.contains(newText))
        relation = Relation::Wider;
    else
        return;
    previousMarks = marksBefore;
}

bool CameraFilterProxy::itemMatches(const Item &item) const
{
    const int key = filterKeyColumn();
    const int first = key < 0 ? 0 : key;
    const int last = key < 0 ? item.columnCount() - 1 : key;
    for (int c = first; c <= last; ++c) {
        const QString &text = item.text(c);
        const bool hit = mode == Mode::Plain        ? matcher.indexIn(text) >= 0
                         : mode == Mode::Expression ? followed.match(text).hasMatch()
                                                    : false;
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
    follow();
    if (mode == Mode::Fallback) {
        if (ownRecursion())
            return anyRowBelowAccepted(sourceRow, sourceParent);
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    }
    if (mode == Mode::Everything)
        return true;
    const Item *parent = itemOf(sourceParent);
    if (!parent || sourceRow < 0 || sourceRow >= parent->childRows())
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

// Whether item or a row below it matches. Answers are worked out when first asked
// and kept as marks until the pattern or the tree changes; the walk below a row
// stops at the first match, since one is enough for the row and all above it.
bool CameraFilterProxy::subtreeMatches(const Item *top) const
{
    if (!marked)
        marked = nextGeneration();
    bool matches = false;
    if (settled(top, &matches))
        return matches;
    // Depth first with an explicit stack, as documents may nest deeply.
    struct Frame
    {
        const Item *item;
        int next;
    };
    std::vector<Frame> stack{{top, 0}};
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next == frame.item->childRows()) {
            frame.item->setFilterMark(marked, false);
            stack.pop_back();
            continue;
        }
        const Item *child = frame.item->childAt(frame.next++);
        if (!settled(child, &matches)) {
            stack.push_back({child, 0});
        } else if (matches) {
            for (const Frame &open : stack)
                open.item->setFilterMark(marked, true);
            return true;
        }
    }
    return false;
}

// Answers for item without looking below it, when its mark, the previous pattern's
// mark or its own texts tell; the answer is then kept as its mark.
bool CameraFilterProxy::settled(const Item *item, bool *matches) const
{
    if (item->filterMark(marked, matches))
        return true;
    bool before = false;
    if (previousMarks && item->filterMark(previousMarks, &before) &&
        before == (relation == Relation::Wider))
        *matches = before;
    else if (itemMatches(*item))
        *matches = true;
    else
        return false;
    item->setFilterMark(marked, *matches);
    return true;
}

bool CameraFilterProxy::childMatches(const Item *item) const
{
    for (int r = 0; r < item->childRows(); ++r) {
        if (subtreeMatches(item->childAt(r)))
            return true;
    }
    return false;
}

// The row's answer worked out again, for a row whose texts or children changed.
bool CameraFilterProxy::answerNow(const Item *item) const
{
    return itemMatches(*item) || childMatches(item);
}

bool CameraFilterProxy::marksFollowed()
{
    if (!ownRecursion() || announcing)
        return false;
    follow();
    // The previous pattern's marks are not kept right as the tree changes.
    previousMarks = 0;
    return marked && marksApply();
}

void CameraFilterProxy::markChangedRows(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    if (!marksFollowed() || !topLeft.isValid())
        return;
    const Item *parent = itemOf(topLeft.parent());
    for (int r = topLeft.row(); r <= bottomRight.row() && r < parent->childRows(); ++r) {
        const Item *item = parent->childAt(r);
        item->setFilterMark(marked, answerNow(item));
    }
}

// Walks up from parent while the rows' answers flip, announcing each flipped row as
// changed: the base class, with recursion off, re-filters only the rows it is told of.
void CameraFilterProxy::announceFlippedAncestors(const QModelIndex &parent)
{
    if (!ownRecursion() || announcing)
        return;
    follow();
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
            const bool now = answerNow(item);
            if (known && now == was)
                break;
            item->setFilterMark(marked, now);
        }
        emit sourceModel()->dataChanged(index, index.siblingAtColumn(lastColumn));
    }
    announcing = false;
}

void CameraFilterProxy::treeReordering()
{
    dropMarks();
    sourceReordering = true;
}

void CameraFilterProxy::refilterAfterMove()
{
    if (ownRecursion())
        invalidateFilter();
    sourceReordering = false;
}

void CameraFilterProxy::setFilterText(const QString &text)
{
    const QRegularExpression re(text, filterRegularExpression().patternOptions());
    if (re == filterRegularExpression())
        return;
    if (!cameraModel) {
        setFilterRegularExpression(re);
        return;
    }
    // Setting the pattern alone makes the base class re-filter every mapped parent
    // and announce removals and insertions range by range: with a pattern that
    // matches every second row, hundreds of thousands of announcements, each also
    // costing whoever holds persistent indexes (the view's expanded rows, an
    // accessibility client's cells) a walk of them all. Instead the tree is
    // re-filtered as one layout change: every mapping is dropped and only what is
    // held is mapped again, under the new pattern; setting the pattern then finds
    // nothing to change.
    pending = &re;
    follow();
    invalidate();
    pending = nullptr;
    setFilterRegularExpression(re);
}

// Only subtrees that hold a match are entered; their marks are those the filter uses.
int CameraFilterProxy::countMatches(int bound, int budget, bool *complete) const
{
    *complete = true;
    if (!ownRecursion())
        return -1;
    follow();
    if (!marksApply())
        return -1;
    int count = 0;
    int read = 0;
    std::vector<const Item *> stack{cameraModel->root().data()};
    while (!stack.empty()) {
        const Item *item = stack.back();
        stack.pop_back();
        for (int r = item->childRows() - 1; r >= 0; --r) {
            if (++read > budget) {
                *complete = false;
                return count;
            }
            const Item *child = item->childAt(r);
            if (!subtreeMatches(child))
                continue;
            if (itemMatches(*child) && ++count > bound)
                return count;
            stack.push_back(child);
        }
    }
    return count;
}
