#pragma once

#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringMatcher>

class CameraModel;
class Item;

// The camera tree's filter. Behaves as QSortFilterProxyModel with a regular
// expression, recursively, but one keystroke over a large fleet tests every row,
// so over a CameraModel it reads the items' stored texts in place, matches a
// pattern without any regular-expression syntax (what people type) as plain text,
// and decides which of the two a pattern is once, not once per row.
//
// setFilterText, the window's path, also marks in one pass over the tree which
// rows or their descendants match, so the proxy's own walk of the tree finds each
// answer ready; and when views hold many persistent indexes it re-filters as one
// layout change instead of announcing removals and insertions parent by parent.
//
// Recursive filtering over a CameraModel is done here, not by the base class: its
// recursion walks every non-matching subtree under each mapped parent, however fast
// the answer per row. Each row's mark says whether it or a row below it matches, so
// the base class is left with recursion off and asks once per row. When the tree
// changes under a pattern the marks are kept right, and an ancestor whose answer
// flips is announced as changed so the base class shows or hides it.
class CameraFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit CameraFilterProxy(QObject *parent = nullptr);

    // True when pattern has no character with a meaning in a regular expression.
    static bool isPlainText(const QString &pattern);

    void setSourceModel(QAbstractItemModel *model) override;

    // Sets text as the filter pattern, keeping the pattern options (case).
    void setFilterText(const QString &text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    enum class Mode { Everything, Plain, Expression, Fallback };

    // Decides how the current expression is matched; drops the marks when it changed.
    void follow(const QRegularExpression &re) const;
    bool itemMatches(const Item &item) const;
    void markTree() const;
    bool markSubtree(const Item *top, quint32 generation) const;
    bool subtreeMatches(const Item *item) const;
    bool childMatches(const Item *item) const;
    bool anyRowBelowAccepted(int sourceRow, const QModelIndex &sourceParent) const;
    const Item *itemOf(const QModelIndex &sourceIndex) const;
    void dropMarks() { marked = 0; }

    // Recursion is ours while the source is a CameraModel; the base class's flag
    // then stays off, whatever callers set.
    bool ownRecursion() const { return wantRecursive && cameraModel; }
    void recursionRequested(bool recursive);
    void applyRecursion();
    bool marksFollowed();
    void markInsertedRows(const QModelIndex &parent, int first, int last);
    void markChangedRows(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void announceFlippedAncestors(const QModelIndex &parent);
    void refilterAfterMove();

    CameraModel *cameraModel = nullptr;
    mutable QRegularExpression followed;
    mutable bool following = false;
    mutable Mode mode = Mode::Everything;
    mutable QStringMatcher matcher;
    // Generation of the marks left by the last pass; 0 while there are none.
    mutable quint32 marked = 0;
    // The pattern being set, while the tree is re-filtered before the base class has it.
    const QRegularExpression *pending = nullptr;
    bool wantRecursive = false;
    bool adjustingRecursion = false;
    // Set while this proxy announces ancestors, so its own handlers skip them.
    bool announcing = false;
};
