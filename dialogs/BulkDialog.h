#pragma once

#include "model/CameraItem.h"
#include "model/CameraList.h"
#include "model/PropertyEditor.h"
#include "model/StatusFilter.h"

#include <QDate>
#include <QDialog>
#include <QList>
#include <QMap>
#include <QModelIndexList>
#include <QSharedPointer>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <QTime>

#include <memory>

namespace Ui {
class BulkDialog;
}

// Applies one operation to many cameras: the user moves cameras to "Selected
// Cameras", picks an operation, and the dialog emits one signal per selected camera.
// It does no network work of its own and stays open for the next operation.
class BulkDialog : public QDialog
{
    Q_OBJECT

public:
    // A camera's state in the dialog's list: under "Available Cameras" or "Selected Cameras".
    static constexpr int availableState = 0;
    static constexpr int selectedState = 1;

    explicit BulkDialog(QWidget *parent = nullptr);
    ~BulkDialog() override;

    // Every camera available, none selected; names from the registries of names seen.
    void setCameras(const QList<QSharedPointer<CameraItem>> &cameras);
    // Gives the cameras of marked (rows of one of the two lists) the state.
    void moveCameras(int state, const QModelIndexList &marked);

signals:
    void reinit(QSharedPointer<CameraItem> cam);
    void reset(QSharedPointer<CameraItem> cam);
    void reboot(QSharedPointer<CameraItem> cam);
    void uploadAccessList(QSharedPointer<CameraItem> cam, QString access_list, QString filename);
    void downloadAccessList(QSharedPointer<CameraItem> cam, QString access_list, QString directory);
    void setSystemProperties(QSharedPointer<CameraItem> cam, QMap<QString, QString> properties);
    void setANPRProperties(QSharedPointer<CameraItem> cam, QMap<QString, QString> properties);
    void uploadClassifier(QSharedPointer<CameraItem> cam, QString classifier_name, QString filename,
                          bool overwrite);
    void defaultToClassifier(QSharedPointer<CameraItem> cam, QString classifier_name);
    void addAccessListEntry(QSharedPointer<CameraItem> cam, QString access_list, QString plate,
                            bool always, QDate start, QDate end, QStringList weekdays, QTime from,
                            QTime to);
    void deleteAccessListEntry(QSharedPointer<CameraItem> cam, QString access_list, int index,
                               QString pattern);

private slots:
    void onSelect();
    void onDeselect();
    void onFilterSystem(QString filtertext);
    void onFilterANPR(QString filtertext);
    void onReinit();
    void onReset();
    void onReboot();
    void onChooseAccessFile();
    void onChooseClassifierFile();
    void onUploadAccessFile();
    void onDownloadAccessFile();
    void onSystemModify();
    void onANPRModify();
    void onAddEntry();
    void onDeleteEntry();
    void onUploadClassifier();
    void onDefaultToClassifier();

private:
    bool hasSelection();
    bool confirmAction();
    QString currentAccessList();
    // The text of leClassifierName; a critical box when it is empty.
    QString classifierName();
    // The open-file dialog both uploads use; the empty text when cancelled.
    QString chooseUploadFile();
    // The cameras of "Selected Cameras", top to bottom.
    QList<QSharedPointer<CameraItem>> selectedCameras() const;
    void critical(const QString &title, const QString &text);
    void repaintCameraLists();

    std::unique_ptr<Ui::BulkDialog> ui;
    QSortFilterProxyModel systemFilter;
    QSortFilterProxyModel anprFilter;
    StatusFilter availableFilter{availableState};
    StatusFilter selectedFilter{selectedState};
    PropertyEditor systemEditor;
    PropertyEditor anprEditor;
    QString accessListFile;
    QString classifierFile;
    CameraList cameraList;
    QList<CameraEntry> entries;
};
