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
// Recursive filtering over a CameraModel is done here, not by the base class: its
// recursion walks every non-matching subtree under each mapped parent, however fast
// the answer per row. Whether a row or one below it matches is worked out when first
// asked, stopping at the first match, and kept as the row's mark; after a letter is
// typed or deleted, the previous pattern's marks settle many rows unread. The base
// class is left with recursion off and asks once per row. When the tree changes
// under a pattern the marks are kept right, and an ancestor whose answer flips is
// announced as changed so the base class shows or hides it.
//
// setFilterText, the window's path, re-filters as one layout change instead of
// announcing removals and insertions parent by parent, and views learn whether a
// row has children from the marks rather than from a mapping built for it.
// bench/app/bench-filter (keystrokes in the window) and bench/model/bench-model's
// filter figures guard this: measure there before going back to the base class.
// The marks live in the items, unlike the base class's private mappings: a side
// table here (reserved QHash) made a keystroke over 301,000 rows cost +85 %
// (bench-model) and +47 % (bench-filter, every parent mapped), 2027-01-03.
class CameraFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit CameraFilterProxy(QObject *parent = nullptr);

    // True when pattern has no character with a meaning in a regular expression.
    static bool isPlainText(const QString &pattern);
    // True when text is no valid regular expression: the filter then matches it as
    // plain text, and the field says so.
    static bool isTakenAsText(const QString &text);
    // The expression a filter of another proxy uses for text, on the same rule.
    static QRegularExpression filterExpression(const QString &text,
                                               QRegularExpression::PatternOptions options = {});

    void setSourceModel(QAbstractItemModel *model) override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;

    // Sets text as the filter pattern, keeping the pattern options (case).
    void setFilterText(const QString &text);

    // The rows of the tree whose own texts match the pattern, counted up to bound (a
    // result above bound means more) while at most budget rows are read; complete is
    // false when the budget ran out first. -1 when the pattern is matched otherwise
    // (empty, another role, or a source that is no CameraModel).
    int countMatches(int bound, int budget, bool *complete) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    enum class Mode { Everything, Plain, Expression, Fallback };
    // How the pattern relates to the one before it, whose marks can then tell.
    enum class Relation { Narrower, Wider };

    // Decides how the current expression (the one being set, else the base class's) is
    // matched; drops the marks when it changed.
    void follow() const;
    bool itemMatches(const Item &item) const;
    void relateTo(const QString &before, const QString &now, Qt::CaseSensitivity cs,
                  quint32 marksBefore) const;
    bool subtreeMatches(const Item *top) const;
    bool settled(const Item *item, bool *matches) const;
    bool childMatches(const Item *item) const;
    bool answerNow(const Item *item) const;
    bool anyRowBelowAccepted(int sourceRow, const QModelIndex &sourceParent) const;
    bool answersWithoutMapping() const;
    const Item *itemOf(const QModelIndex &sourceIndex) const;
    void dropMarks() { marked = previousMarks = 0; }
    // Whether rows are answered from the texts and kept as marks.
    bool marksApply() const { return mode == Mode::Plain || mode == Mode::Expression; }

    // Recursion is ours while the source is a CameraModel; the base class's flag
    // then stays off, whatever callers set.
    bool ownRecursion() const { return wantRecursive && cameraModel; }
    void recursionRequested(bool recursive);
    void applyRecursion();
    bool marksFollowed();
    void markChangedRows(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void announceFlippedAncestors(const QModelIndex &parent);
    void treeReordering();
    void refilterAfterMove();

    CameraModel *cameraModel = nullptr;
    mutable QRegularExpression followed;
    mutable bool following = false;
    mutable int followedColumn = 0;
    mutable int followedRole = Qt::DisplayRole;
    // Whether the followed pattern came through setFilterText; one set another way is
    // not answered from the marks alone (see answersWithoutMapping).
    mutable bool followedFromText = false;
    mutable Mode mode = Mode::Everything;
    mutable QStringMatcher matcher;
    // Generation of the current pattern's marks; 0 while there are none.
    mutable quint32 marked = 0;
    // Generation of the previous pattern's marks while they can tell, else 0.
    mutable quint32 previousMarks = 0;
    mutable Relation relation = Relation::Narrower;
    // The pattern being set, while the tree is re-filtered before the base class has it.
    const QRegularExpression *pending = nullptr;
    // Set while this proxy's layout, or the tree under it, is being rearranged and
    // the base class's mappings lag behind the marks.
    bool layoutChanging = false;
    bool sourceReordering = false;
    bool wantRecursive = false;
    bool adjustingRecursion = false;
    // Set while this proxy announces ancestors, so its own handlers skip them.
    bool announcing = false;
};
