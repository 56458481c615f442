#pragma once

#include <QSortFilterProxyModel>

// Shows the rows of a CameraList whose state is status. Dynamic filtering stays on,
// so a changed state moves a row in or out at once.
class StatusFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit StatusFilter(int status, QObject *parent = nullptr);

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex &source_parent) const override;

private:
    int status;
};
