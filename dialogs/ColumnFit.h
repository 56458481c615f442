#pragma once

#include <QModelIndex>
#include <QObject>

class QTableView;

// Sizes the columns of a table to their contents within the table's width, so that
// every column shows without scrolling sideways: each column wants room for its
// header and for the rows on screen. When the wishes add up to more than the width,
// the window grows as far as its screen allows, and beyond that each column gets its
// share of the width, never less than its header needs.
// Re-fitted, at most once per turn of the event loop, when the rows or the width change.
class ColumnFit : public QObject
{
    Q_OBJECT

public:
    explicit ColumnFit(QTableView *table);

    // Fits the columns now.
    void fit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rowsInserted(const QModelIndex &parent, int first);
    void schedule();
    // Widens the table's window by up to wanted pixels; false when it cannot grow.
    bool widenWindow(int wanted);

    QTableView *table;
    bool scheduled = false;
};
