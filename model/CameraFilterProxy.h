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
    void markTree();
    void dropMarks() { marked = 0; }

    CameraModel *cameraModel = nullptr;
    mutable QRegularExpression followed;
    mutable bool following = false;
    mutable Mode mode = Mode::Everything;
    mutable QStringMatcher matcher;
    // Generation of the marks left by the last pass; 0 while there are none.
    mutable quint32 marked = 0;
    // The pattern being set, while the tree is re-filtered before the base class has it.
    const QRegularExpression *pending = nullptr;
};
