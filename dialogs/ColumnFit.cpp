#include "dialogs/ColumnFit.h"

#include <QEvent>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <numeric>
#include <vector>

ColumnFit::ColumnFit(QTableView *view) : QObject(view), table(view)
{
    table->viewport()->installEventFilter(this);
    QAbstractItemModel *model = table->model();
    if (model) {
        connect(model, &QAbstractItemModel::modelReset, this, &ColumnFit::schedule);
        connect(model, &QAbstractItemModel::rowsInserted, this, &ColumnFit::rowsInserted);
        connect(model, &QAbstractItemModel::layoutChanged, this, &ColumnFit::schedule);
    }
    schedule();
}

bool ColumnFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == table->viewport() && event->type() == QEvent::Resize)
        schedule();
    return QObject::eventFilter(watched, event);
}

void ColumnFit::rowsInserted(const QModelIndex &parent, int first)
{
    // Rows that fill in below a full screen change nothing measured; a fit per slice
    // of a long list filling in would cost more than the slice.
    // bench/listeditor/bench-listeditor (200 cameras x 500 entries shown <= 1000 ms,
    // and its load mode's longest stall) guards it.
    if (!parent.isValid() && table->isVisible()) {
        const int lastShown = table->rowAt(table->viewport()->height() - 1);
        if (lastShown >= 0 && first > lastShown)
            return;
    }
    schedule();
}

void ColumnFit::schedule()
{
    if (scheduled)
        return;
    scheduled = true;
    QTimer::singleShot(0, this, [this] {
        scheduled = false;
        fit();
    });
}

bool ColumnFit::widenWindow(int wanted)
{
    QWidget *window = table->window();
    const QScreen *screen = window->screen();
    if (!screen || window == table)
        return false;
    const QRect available = screen->availableGeometry();
    const int frame = window->frameGeometry().width() - window->width();
    const int width = qMin(window->width() + wanted, available.width() - frame);
    if (width <= window->width())
        return false;
    window->resize(width, window->height());
    if (window->frameGeometry().right() > available.right())
        window->move(
            qMax(available.left(), available.right() + 1 - window->frameGeometry().width()),
            window->y());
    return true;
}

void ColumnFit::fit()
{
    QHeaderView *header = table->horizontalHeader();
    const int columns = header->count();
    // A hidden table would be measured on all its rows, and has no width yet.
    if (columns == 0 || !table->isVisible())
        return;
    // The table measures only the rows on screen, so this stays cheap for long lists.
    std::vector<int> least(columns), wanted(columns);
    for (int c = 0; c < columns; ++c) {
        least[c] = qMax(header->sectionSizeHint(c), header->minimumSectionSize());
        // Public in the base class; the table's own version measures the rows on screen.
        const int contents = static_cast<const QAbstractItemView *>(table)->sizeHintForColumn(c);
        wanted[c] = qMax(least[c], contents);
    }
    const int width = table->viewport()->width();
    const int wantedSum = std::accumulate(wanted.cbegin(), wanted.cend(), 0);
    const int leastSum = std::accumulate(least.cbegin(), least.cend(), 0);
    // The window widens first, as far as its screen allows; the new width fits again.
    if (wantedSum > width && widenWindow(wantedSum - width))
        return;
    std::vector<int> sizes = wanted;
    if (wantedSum > width && wantedSum > leastSum) {
        // The room above the headers' needs goes to the columns by their wishes.
        const double share = double(qMax(0, width - leastSum)) / (wantedSum - leastSum);
        for (int c = 0; c < columns; ++c)
            sizes[c] = least[c] + int((wanted[c] - least[c]) * share);
    }
    const bool stretch = header->stretchLastSection();
    header->setStretchLastSection(false);
    for (int c = 0; c < columns; ++c)
        header->resizeSection(c, sizes[c]);
    header->setStretchLastSection(stretch);
}
