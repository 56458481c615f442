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

CameraFilterProxy::CameraFilterProxy(QObject *parent) : QSortFilterProxyModel(parent) {}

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
    // Any change to the tree may change which rows have matching descendants. These
    // connections come before the base class's own, so the marks are gone before
    // it filters the changed rows.
    if (model) {
        for (const auto signal : {&QAbstractItemModel::rowsAboutToBeInserted,
                                  &QAbstractItemModel::rowsAboutToBeRemoved})
            connect(model, signal, this, &CameraFilterProxy::dropMarks);
        connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this,
                &CameraFilterProxy::dropMarks);
        connect(model, &QAbstractItemModel::dataChanged, this, &CameraFilterProxy::dropMarks);
        connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
                &CameraFilterProxy::dropMarks);
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
                &CameraFilterProxy::dropMarks);
    }
    QSortFilterProxyModel::setSourceModel(model);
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

bool CameraFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    follow(pending ? *pending : filterRegularExpression());
    if (mode == Mode::Fallback)
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    if (mode == Mode::Everything)
        return true;
    const Item *parent = sourceParent.isValid()
                             ? static_cast<const Item *>(sourceParent.internalPointer())
                             : cameraModel->root().data();
    if (!parent || sourceRow < 0 || sourceRow >= parent->childCount())
        return false;
    const Item *item = parent->childAt(sourceRow);
    bool matches = false;
    if (marked && item->filterMark(marked, &matches))
        return matches;
    return itemMatches(*item);
}

void CameraFilterProxy::markTree()
{
    marked = 0;
    if (mode != Mode::Plain && mode != Mode::Expression)
        return;
    const quint32 generation = nextGeneration();
    // Depth first with an explicit stack (documents may nest deeply); a row is
    // marked once all of its children are, so it knows whether one of them matched.
    struct Frame
    {
        const Item *item;
        int next;
        bool matches;
    };
    std::vector<Frame> stack;
    const Item *root = cameraModel->root().data();
    stack.push_back({root, 0, false});
    while (!stack.empty()) {
        Frame &top = stack.back();
        if (top.next < top.item->childCount()) {
            const Item *child = top.item->childAt(top.next++);
            stack.push_back({child, 0, itemMatches(*child)});
            continue;
        }
        const Frame done = top;
        stack.pop_back();
        done.item->setFilterMark(generation, done.matches);
        if (!stack.empty() && done.matches)
            stack.back().matches = true;
    }
    marked = generation;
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
