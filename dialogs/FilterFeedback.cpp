/*
 * Reports how many rows match a tree's filter text and opens the matching branches once typing has
 * paused. Each text change restarts a single-shot timer, whose timeout counts the matches, writes
 * the label and expands the tree. Counting, reading and expanding all have limits, so a broad
 * pattern cannot run on without end.
 */
#include "dialogs/FilterFeedback.h"

#include "model/CameraFilterProxy.h"

#include <QLabel>
#include <QTreeView>

#include <vector>

FilterFeedback::FilterFeedback(QTreeView *tree, CameraFilterProxy *proxy, QLabel *label)
    : QObject(tree), treeView(tree), filterProxy(proxy), countLabel(label)
{
    pause.setSingleShot(true);
    pause.setInterval(pauseMs);
    connect(&pause, &QTimer::timeout, this, &FilterFeedback::apply);
}

QString FilterFeedback::countText(int count, bool complete)
{
    // Tested first because an unfinished count is only a lower bound: 5 found so far reads "At
    // least 5 matching rows".
    if (!complete)
        return tr("At least %1 matching rows").arg(count);
    if (count > maxCounted)
        return tr("More than %1 matching rows").arg(maxCounted);
    if (count == 1)
        return tr("1 matching row");
    return tr("%1 matching rows").arg(count);
}

void FilterFeedback::textChanged(const QString &text)
{
    pattern = text;
    // Each keystroke stays as cheap as the filter itself; the count and the opening
    // wait until typing pauses.
    if (text.isEmpty()) {
        // Without the stop, a pass still waiting would run for a text that is already gone.
        pause.stop();
        countLabel->clear();
        return;
    }
    pause.start();
}

void FilterFeedback::apply()
{
    pause.stop();
    if (pattern.isEmpty()) {
        countLabel->clear();
        return;
    }
    bool complete = true;
    const int count = filterProxy->countMatches(maxCounted, maxRead, &complete);
    // A negative count shows no text, yet the branches still open; only exactly zero matches skips
    // that.
    countLabel->setText(count < 0 ? QString() : countText(count, complete));
    if (count != 0)
        expandMatches();
}

// Depth first in the view's order: the first cameras with matches open down to them,
// rather than every camera one level deep.
int FilterFeedback::expandMatches()
{
    emit expanding();
    int opened = 0;
    std::vector<QModelIndex> stack{QModelIndex()};
    while (!stack.empty() && opened < maxExpanded) {
        const QModelIndex parent = stack.back();
        stack.pop_back();
        if (parent.isValid()) {
            if (!treeView->isExpanded(parent))
                treeView->expand(parent);
            // Rows that were already open count towards the limit too; the invisible root does
            // not.
            ++opened;
        }
        const int rows = filterProxy->rowCount(parent);
        // Pushed last to first so that the top row is popped next: with A above B, A's whole
        // branch is handled before B.
        for (int r = rows - 1; r >= 0; --r) {
            const QModelIndex child = filterProxy->index(r, 0, parent);
            if (filterProxy->hasChildren(child))
                stack.push_back(child);
        }
    }
    emit expanded();
    return opened;
}
