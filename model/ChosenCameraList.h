#pragma once

#include <QIdentityProxyModel>

class CameraList;

// A CameraList with a check box per camera: checked while the entry's state is
// chosenState, and a click on the box sets the state.
class ChosenCameraList : public QIdentityProxyModel
{
    Q_OBJECT

public:
    // A camera's state in the list: left out of what the buttons act on, or chosen.
    static constexpr int leftOutState = 0;
    static constexpr int chosenState = 1;

    explicit ChosenCameraList(CameraList *list, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    CameraList *cameras;
};
