#pragma once

#include "dialogs/ListEditorRequests.h"
#include "memory/HeapTrim.h"
#include "model/AccessEntryReader.h"
#include "model/AccessEntryTable.h"
#include "model/CameraItem.h"
#include "model/CameraList.h"
#include "model/ChosenCameraList.h"

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QSet>
#include <QSharedPointer>
#include <QTimer>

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
    // Additions or their reloads still unanswered: Sync and Add wait for them.
    bool isBusy() const { return !awaiting.isEmpty() || !reloading.isEmpty(); }
    // What the editor says about the cameras' lists: unreadable answers, entries
    // left out. One line per camera, in the cameras' order.
    QString readStatus() const;

signals:

    void fetchEntries(QSharedPointer<CameraItem> cam, QString access_list, QString pattern);

public slots:
    void onLoadEntries();
    void onAddEntry();
    // The client's answers: the entries of a list (parsed, or as the camera's bytes),
    // an entry added, a failed request.
    void showEntries(QSharedPointer<CameraItem> cam, QString list, QJsonDocument entries);
    void showEntriesBody(QSharedPointer<CameraItem> cam, QString list, QByteArray body);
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
    void fetch(const QSharedPointer<CameraItem> &cam, const QString &list);
    // An answer waiting to be read off the GUI thread: its bytes, or its document.
    struct PendingRead
    {
        QSharedPointer<CameraItem> cam;
        QString list;
        quint64 sequence = 0;
        QByteArray body;
        QJsonDocument doc;
        bool parsed = false; // handed over as doc
    };
    void queueRead(PendingRead read);
    // Starts reading the next answer still wanted, unless one is being read.
    void readNext();
    // An answer read off the GUI thread, as the latest one of cam or an older one.
    void entriesRead(const QSharedPointer<CameraItem> &cam, const QString &list, quint64 sequence,
                     const AccessEntryReader::Reading &reading);
    // Forgets every answer under way and every note: a new load begins.
    void forgetReads();
    // Adds the next slice of rows of the camera being filled in.
    void fillRows();
    // Every entry of cam is a row now.
    void filled(const QSharedPointer<CameraItem> &cam);
    void setNote(const CameraItem *cam, const QString &text);
    void updateButtons();
    // The sync's box text for the chosen cameras that are left out, and which.
    QString leftOutCameras(const QList<QSharedPointer<CameraItem>> &chosen,
                           QList<QSharedPointer<CameraItem>> *usable) const;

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
    // Cameras whose entries are asked for again after additions, not yet shown.
    QSet<const CameraItem *> reloading;
    // The latest answer per camera being read; older ones are dropped when done.
    QHash<const CameraItem *, quint64> latestRead;
    quint64 readSequence = 0;
    // Answers are read one at a time, so that the documents and entries of four
    // large lists are never in memory together; the rest wait as bytes.
    QList<PendingRead> pendingReads;
    bool readRunning = false;
    // Cameras whose entries become rows a slice per turn of the event loop.
    QList<QSharedPointer<CameraItem>> filling;
    QTimer filler;
    // Cameras whose list could not be read whole: a sync leaves them out.
    QHash<const CameraItem *, QString> notes;
    QSet<const CameraItem *> unsyncable;
    // Reading a list frees far more than the table keeps; the settled memory after
    // bench/listeditor/bench-listeditor's load guards it.
    HeapTrim trimmer;
};
