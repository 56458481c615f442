#pragma once

#include "api/LoginRound.h"
#include "app/ResultMessages.h"
#include "dialogs/StatusDialog.h"
#include "discovery/AddressList.h"
#include "model/CameraFilterProxy.h"
#include "model/CameraModel.h"

#include <QHostAddress>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QSharedPointer>
#include <QThread>
#include <QTimer>

#include <memory>

class QCloseEvent;
class QSettings;
class BulkDialog;
class FilterFeedback;
class FleetOverview;
class ScanFeedback;
class QLabel;
class CameraAPI;
class CameraFinder;
class CertificatePins;
class ContactTask;
class ExportTally;
class ListEditor;
class LiveFeed;
class OwnCredentials;
class SiteCameras;
class SnapshotTask;
class UpdateRun;

namespace Ui {
class CameraClient;
}

// The main window. Owns the form, the settings store, the worker thread with the
// objects that live in it, and the probe timer that paces a network scan.
class CameraClient : public QMainWindow
{
    Q_OBJECT

public:
    explicit CameraClient(QWidget *parent = nullptr);
    ~CameraClient() override;

    // Every camera in model order, and the cameras whose rows are selected in the tree.
    QList<QSharedPointer<CameraItem>> allCameras() const;
    QList<QSharedPointer<CameraItem>> selectedCameras() const;

    // Sends filename to every camera at once, each by a task of its own, with the stored
    // administrator password; returns at once, the update run makes and starts the tasks.
    void runUpdate(const QList<QSharedPointer<CameraItem>> &cameras, const QString &filename,
                   quint16 port);

    // Saved sites: the cameras of the tree with the Discovery tab's settings, no credentials.
    // Both report a failure in a box and return false; a site that cannot be read changes
    // nothing. Opening lists its cameras "not yet seen" and scans, probing them directly.
    bool saveSite(const QString &path);
    bool openSite(const QString &path);
    // At start: offers to open the site saved or opened last, if there is one.
    void offerLastSite();

signals:
    void initFinder(QHostAddress address, quint16 port, quint32 ttl);
    void startScan();
    void probeAddresses(AddressList addresses);
    void startExport(QSharedPointer<CameraItem> cam, QString directory);
    void refresh(QSharedPointer<CameraItem> cam);
    void newCredentials(QString user, QString password);
    void startUpdate();

public slots:
    void onScan();
    void onTimeout();
    void onDefaultToIPv4();
    void onDefaultToIPv6();
    void onClose();
    void onDirectProbeProgress(qint64 sent, qint64 total);

    void onClear();
    void onFilter(QString filtertext);
    void onVisitCamera(QModelIndex index);
    void onExport();

    void onSetWebCredentials();
    void onRefresh();
    void onExportResult();
    void onSuccess(QString msg);
    void onError(QString msg);
    void onAbout();
    void onCameraLimit(int limit);

    void onEdit();
    void onLiveImage();
    void onPreviewCamera(QModelIndex index);
    void onDrawPreview(QSharedPointer<QByteArray> image);
    void onBulk();
    void onSetAdminCredentials();
    void onUpdateSelected();
    void onUpdateAll();
    void onSaveSite();
    void onOpenSite();
    // The selected cameras' own credentials, from the fields of the Configuration (Web-API)
    // or Update tab; clearing returns them to the shared ones.
    void onSetWebCredentialsSelected();
    void onClearWebCredentialsSelected();
    void onSetAdminCredentialsSelected();
    void onClearAdminCredentialsSelected();
    void onSchemeChanged(const QString &scheme);
    void onCameraMenu(const QPoint &position);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Enter in the password fields, and the order Tab takes.
    void setUpKeyboard();
    void loadSettings();
    void saveSettings();
    // The discovery and update defaults, with the given multicast group.
    void setDefaults(const char *group);
    void shutDown();
    void showResultBox(const ResultMessages::Box &box);
    // The export's target from a save dialog; empty when cancelled.
    QString askExportPath();
    void expandAll();
    void fitNameColumn();
    bool adminFieldsFilled();
    void updateCameras(const QList<QSharedPointer<CameraItem>> &cameras);
    void setOwnCredentials(CameraCredentials::Kind kind, const QString &user,
                           const QString &password);
    void clearOwnCredentials(CameraCredentials::Kind kind);

    // The fleet overview beside the tree; selections follow when the other view is shown.
    void setUpOverview();
    bool overviewShown() const;
    QList<int> treeCameraRows() const;
    void selectTreeRows(const QList<int> &rows);
    void cameraViewChanged(int index);
    void showCameraInTree(int cameraRow);
    void showFleetCount();
    void setUpScanFeedback();
    void setUpLoginRound();
    void setUpFilterFeedback();
    void showLoginOutcome(const LoginRound::Outcome &outcome);

    Ui::CameraClient *form;
    // Behind a pointer, so that includers of this header do not all read QSettings.
    std::unique_ptr<QSettings> settings;
    CameraFinder *finder = nullptr;
    QThread workerThread;
    QTimer scanTimer;
    qint32 scanCount = 0;
    // Set while Expand all opens the rows, which then fit the name column once.
    bool expandingAll = false;

    CameraFilterProxy proxy;
    CameraModel cameraModel;

    SiteCameras *siteCameras = nullptr;
    // Before the clients, which read its store.
    OwnCredentials *ownCredentials = nullptr;
    CameraAPI *api = nullptr;
    ContactTask *contactTask = nullptr;
    // The pinned certificate keys of the cameras, shared by every Web-API client.
    CertificatePins *pins = nullptr;
    // Counts the archives of each Export Results run, for its closing text.
    ExportTally *exportTally = nullptr;
    // Collects the result texts while a box is open, so that none is lost.
    ResultMessages messages;

    // The dialogs, parented to the window.
    BulkDialog *bulkDialog = nullptr;
    ListEditor *listEditor = nullptr;
    LiveFeed *liveFeed = nullptr;
    SnapshotTask *previewTask = nullptr;
    StatusDialog statusDialog;
    QString adminUser;
    QString adminPassword;
    // Owns the update tasks and their threads; a child of the window.
    UpdateRun *updateRun = nullptr;
    FleetOverview *overview = nullptr;
    QLabel *fleetCount = nullptr;
    QLabel *scanStatus = nullptr;
    ScanFeedback *scanFeedback = nullptr;
    // Follows the logins of one Set Credentials press, told in one box.
    LoginRound *loginRound = nullptr;
    FilterFeedback *filterFeedback = nullptr;
};
