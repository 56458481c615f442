#pragma once

#include "dialogs/ListEditorRequests.h"
#include "model/AccessEntryTable.h"
#include "model/CameraItem.h"
#include "model/CameraList.h"
#include "model/ChosenCameraList.h"

#include <QDialog>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QSharedPointer>

namespace Ui {
class ListEditor;
}

// Edits one access list on several cameras: shows their entries side by side,
// adds an entry to each, and gives every camera the entries another one has.
// The cameras it works on are the checked ones of its list (all, until the user
// chooses). It never deletes an entry.
class ListEditor : public QDialog
{
    Q_OBJECT

public:
    explicit ListEditor(QWidget *parent);
    ~ListEditor() override;

    void setCameras(QList<QSharedPointer<CameraItem>> cameras);
    // The cameras the buttons act on, in the order given to setCameras.
    QList<QSharedPointer<CameraItem>> chosenCameras() const;
    const AccessEntryTable &entryTable() const { return table; }
    ListEditorRequests *requests() { return &writes; }

signals:
    void fetchEntries(QSharedPointer<CameraItem> cam, QString access_list, QString pattern);

public slots:
    void onLoadEntries();
    void onAddEntry();
    // The client's answers: the entries of a list, an entry added, a failed request.
    void showEntries(QSharedPointer<CameraItem> cam, QString list, QJsonDocument entries);
    void onEntryAdded(QSharedPointer<CameraItem> cam, QString list);
    void onRequestFailed(QSharedPointer<CameraItem> cam);

private slots:
    void onSync();
    void onSelectCameras();

private:
    // Enables the schedule fields unless always is set.
    void followAlways(bool always);
    bool hasChosen(const QList<QSharedPointer<CameraItem>> &chosen);
    bool isChosen(const QSharedPointer<CameraItem> &cam) const;
    QString currentList();
    QStringList checkedWeekdays() const;
    void loadEntries(const QList<QSharedPointer<CameraItem>> &chosen, const QString &list);
    void addEntry(const QSharedPointer<CameraItem> &cam, const AccessEntry &entry);
    // An addition sent to cam has been answered; the last one reloads its entries.
    void additionDone(const QSharedPointer<CameraItem> &cam);

    Ui::ListEditor *form;
    QList<QSharedPointer<CameraItem>> cameras;
    QList<CameraEntry> entries;           // the cameras with their state, chosen or left out
    QHash<const CameraItem *, int> rowOf; // each camera's place in entries
    CameraList cameraList;
    ChosenCameraList chosenList;
    AccessEntryTable table;
    ListEditorRequests writes;
    // The list whose entries the table shows.
    QString shownList;
    // Additions sent per camera and not yet answered.
    QHash<const CameraItem *, int> awaiting;
};
