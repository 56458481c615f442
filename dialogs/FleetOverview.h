#pragma once

#include "model/FleetOverviewModel.h"

#include <QItemSelection>
#include <QList>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QWidget>

class CameraModel;
class QMenu;
class QTableView;

namespace Ui {
class FleetOverview;
}

// The fleet as a sortable table, one row per camera, beside the camera tree and over
// the same model. Selections are handed over as the cameras' rows in that model.
class FleetOverview : public QWidget
{
    Q_OBJECT

public:
    explicit FleetOverview(QWidget *parent = nullptr);
    ~FleetOverview() override;

    void setCameraModel(CameraModel *model);
    FleetOverviewModel *overviewModel() { return &table; }
    QSortFilterProxyModel *sortedModel() { return &sorted; }
    QTableView *view() const;

    // The System keys shown as columns; set without announcing them again.
    void setPropertyColumns(const QStringList &keys);
    QStringList propertyColumns() const { return table.propertyColumns(); }

    // The selected cameras as rows of the camera model, ascending.
    QList<int> selectedCameraRows() const;
    // Selects exactly these rows of the camera model.
    void selectCameraRows(const QList<int> &rows);

    // Rows of model under parent as a selection of whole rows, neighbours in one range.
    static QItemSelection rowRanges(const QAbstractItemModel *model, QList<int> rows,
                                    const QModelIndex &parent = QModelIndex());

    // "%1 cameras, %2 unavailable"
    static QString countText(int cameras, int unavailable);

signals:
    void propertyColumnsChosen(QStringList keys);
    // A row was activated (double-click, Enter): the camera's row in the camera model.
    void cameraActivated(int cameraRow);

private:
    void fillColumnMenu();
    void toggleProperty(const QString &key, bool shown);
    void showCounts();
    void rowActivated(const QModelIndex &index);

    Ui::FleetOverview *form;
    FleetOverviewModel table;
    QSortFilterProxyModel sorted;
    QMenu *columnMenu = nullptr;
};
