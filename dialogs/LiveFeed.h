#pragma once

#include "dialogs/SnapshotTask.h"
#include "model/CameraItem.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QSharedPointer>

class CameraAPI;

namespace Ui {
class LiveFeed;
}

// Shows the snapshots of one camera, chosen from a list, at a rate the user sets.
// However the dialog is closed (Close, the title bar, Escape), its requests stop.
class LiveFeed : public QDialog
{
    Q_OBJECT

public:
    LiveFeed(CameraAPI *api, QWidget *parent);
    ~LiveFeed() override;

    void setCameras(const QList<QSharedPointer<CameraItem>> &list);
    void start();

    const SnapshotTask &task() const { return snapshotTask; }
    SnapshotTask &task() { return snapshotTask; }

public slots:
    void drawImage(QSharedPointer<QByteArray> image);
    void onSelectCamera(int index);
    void onSetRate();
    void onClose();

public:
    void reject() override;

private slots:
    void fetchImage();

private:
    Ui::LiveFeed *form;
    SnapshotTask snapshotTask;
    QList<QSharedPointer<CameraItem>> cameras;
};
