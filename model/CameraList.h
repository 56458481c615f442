#pragma once

#include "model/CameraItem.h"

#include <QAbstractListModel>
#include <QList>
#include <QPair>
#include <QSharedPointer>

// A camera of a dialog's list with its state there (BulkDialog::availableState or
// selectedState, ChosenCameraList::leftOutState or chosenState).
using CameraEntry = QPair<int, QSharedPointer<CameraItem>>;

// Presents a list of camera entries owned by its user; the user changes the states
// through setState or setStates so that the change is announced.
class CameraList : public QAbstractListModel
{
    Q_OBJECT

public:
    // The role under which data() gives an entry's state.
    static constexpr int StateRole = Qt::DisplayPropertyRole;

    explicit CameraList(QObject *parent = nullptr);

    // How a dialog names a camera in its lists: "Cam. serial @ address".
    static QString cameraText(const CameraItem &cam);

    void setList(QList<CameraEntry> *list);
    // row must be a row of the list.
    QSharedPointer<CameraItem> &cameraAt(int row);
    void setState(int row, int state);
    // Sets the state of many rows and announces each contiguous run of them in one
    // change, so that filters over the list handle a run at once instead of row by
    // row; more than maxAnnouncedRuns runs are announced as one change of layout.
    // Rows outside the list are left out.
    void setStates(QList<int> rows, int state);
    static constexpr int maxAnnouncedRuns = 8;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QList<CameraEntry> *entries = nullptr;
};
