/*
 * Presents the camera model as a sortable table widget. Data passes from the CameraModel through
 * table and then sorted, which orders it, to the view; on the way out, view rows are mapped back
 * through sorted, so callers deal in camera model rows only. The column menu is rebuilt at each
 * opening, and a choice made in it goes to table first and is announced afterwards.
 */
#include "dialogs/FleetOverview.h"

#include "model/CameraModel.h"
#include "model/KeyRegistries.h"
#include "ui_fleetoverview.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QMenu>

#include <algorithm>

FleetOverview::FleetOverview(QWidget *parent)
    : QWidget(parent), form(new Ui::FleetOverview), table(this), sorted(this)
{
    form->setupUi(this);
    sorted.setSourceModel(&table);
    sorted.setSortRole(FleetOverviewModel::SortRole);
    sorted.setSortCaseSensitivity(Qt::CaseInsensitive);
    QTableView *tableView = form->tvOverview;
    tableView->setModel(&sorted);
    // Fixed row heights: a view of thousands of rows never measures them.
    tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fitting a column to its contents looks at about 100 rows, not at the whole fleet.
    tableView->horizontalHeader()->setResizeContentsPrecision(100);
    tableView->sortByColumn(FleetOverviewModel::Number, Qt::AscendingOrder);

    columnMenu = new QMenu(this);
    form->pbOverviewColumns->setMenu(columnMenu);
    connect(columnMenu, &QMenu::aboutToShow, this, &FleetOverview::fillColumnMenu);
    connect(&table, &FleetOverviewModel::countsChanged, this, &FleetOverview::showCounts);
    connect(tableView, &QAbstractItemView::activated, this, &FleetOverview::rowActivated);
    // The label needs a text before the first countsChanged arrives.
    showCounts();
}

FleetOverview::~FleetOverview()
{
    // The form only holds pointers; the widgets are children of this one and go with it.
    delete form;
}

void FleetOverview::setCameraModel(CameraModel *model)
{
    table.setSourceModel(model);
}

QTableView *FleetOverview::view() const
{
    return form->tvOverview;
}

void FleetOverview::setPropertyColumns(const QStringList &keys)
{
    table.setPropertyColumns(keys);
}

QString FleetOverview::countText(int cameras, int unavailable)
{
    return tr("%1 cameras, %2 unavailable").arg(cameras).arg(unavailable);
}

void FleetOverview::showCounts()
{
    form->lbOverviewCount->setText(countText(table.cameraCount(), table.unavailableCount()));
}

// The keys any camera's System document had so far, in name order; a key chosen
// earlier stays offered while no camera has it yet.
void FleetOverview::fillColumnMenu()
{
    // Clearing deletes the actions of the previous opening, and their connections to
    // toggleProperty go with them.
    columnMenu->clear();
    QStringList keys;
    for (const QString &key : std::as_const(systemKeys())) {
        if (!excludedSystemKeys().contains(key))
            keys.append(key);
    }
    // Chosen keys skip the exclusion test above: a column that is shown must stay in the menu, or
    // it could not be switched off.
    for (const QString &key : table.propertyColumns()) {
        if (!keys.contains(key))
            keys.append(key);
    }
    std::sort(keys.begin(), keys.end());
    if (keys.isEmpty()) {
        columnMenu->addAction(tr("No System properties read yet"))->setEnabled(false);
        return;
    }
    const QStringList chosen = table.propertyColumns();
    const bool full = chosen.size() >= FleetOverviewModel::maxPropertyColumns;
    for (const QString &key : std::as_const(keys)) {
        QAction *action = columnMenu->addAction(key);
        action->setCheckable(true);
        action->setChecked(chosen.contains(key));
        // At the column limit only checked keys stay enabled, so one has to be dropped before
        // another can be added.
        action->setEnabled(action->isChecked() || !full);
        // Connected after setChecked: the other way round, filling the menu would call
        // toggleProperty for each chosen key and append it a second time.
        connect(action, &QAction::toggled, this,
                [this, key](bool shown) { toggleProperty(key, shown); });
    }
}

void FleetOverview::toggleProperty(const QString &key, bool shown)
{
    QStringList keys = table.propertyColumns();
    if (shown)
        keys.append(key);
    else
        keys.removeAll(key);
    table.setPropertyColumns(keys);
    // Announces what the table holds after the change, not the list it was asked for.
    emit propertyColumnsChosen(table.propertyColumns());
}

QItemSelection FleetOverview::rowRanges(const QAbstractItemModel *model, QList<int> rows,
                                        const QModelIndex &parent)
{
    // One range per run of neighbouring rows: a selection of thousands of single rows
    // costs its model a walk of them all at every change.
    std::sort(rows.begin(), rows.end());
    const int lastColumn = model->columnCount(parent) - 1;
    QItemSelection ranges;
    // Rows 7, 3, 4, 4 are sorted to 3, 4, 4, 7 and give the ranges 3 to 4 and 7 to 7. The test
    // accepts an equal row too, so duplicates stay within one run.
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows.at(j + 1) <= rows.at(j) + 1)
            ++j;
        ranges.append(QItemSelectionRange(model->index(rows.at(i), 0, parent),
                                          model->index(rows.at(j), lastColumn, parent)));
        i = j + 1;
    }
    return ranges;
}

QList<int> FleetOverview::selectedCameraRows() const
{
    QList<int> rows;
    const QItemSelectionModel *selection = form->tvOverview->selectionModel();
    if (!selection)
        return rows;
    for (const QModelIndex &index : selection->selectedRows(0)) {
        const QModelIndex source = sorted.mapToSource(index);
        if (source.isValid())
            rows.append(source.row());
    }
    // The selection follows the view, whose order is that of the sorted column.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void FleetOverview::selectCameraRows(const QList<int> &rows)
{
    QItemSelectionModel *selection = form->tvOverview->selectionModel();
    if (!selection)
        return;
    QList<int> viewRows;
    viewRows.reserve(rows.size());
    for (const int row : rows) {
        const QModelIndex index = sorted.mapFromSource(table.index(row, 0));
        if (index.isValid())
            viewRows.append(index.row());
    }
    // The ranges already span whole rows, so no Rows flag is needed. An empty list clears the
    // selection.
    selection->select(rowRanges(&sorted, viewRows), QItemSelectionModel::ClearAndSelect);
}

void FleetOverview::rowActivated(const QModelIndex &index)
{
    const QModelIndex source = sorted.mapToSource(index);
    if (source.isValid())
        emit cameraActivated(source.row());
}
