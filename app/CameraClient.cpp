#include "app/CameraClient.h"

#include "app/OwnCredentials.h"
#include "app/SiteCameras.h"

#include "api/CameraAPI.h"
#include "api/CertificatePins.h"
#include "api/ContactTask.h"
#include "api/ExportTally.h"
#include "app/AppVersion.h"
#include "app/WebApiWiring.h"
#include "dialogs/BulkDialog.h"
#include "dialogs/FilterFeedback.h"
#include "dialogs/FilterFieldMark.h"
#include "dialogs/FleetOverview.h"
#include "dialogs/FormFit.h"
#include "dialogs/ListEditor.h"
#include "dialogs/LiveFeed.h"
#include "dialogs/PaletteLogo.h"
#include "dialogs/ScanFeedback.h"
#include "dialogs/SnapshotPixmap.h"
#include "dialogs/SnapshotTask.h"
#include "dialogs/TrustCertificateBox.h"
#include "discovery/CameraFinder.h"
#include "discovery/MulticastGroup.h"
#include "discovery/SiteFile.h"
#include "model/CameraListExport.h"
#include "model/WebScheme.h"
#include "ui_cameraclient.h"
#include "update/UpdateRun.h"

#include <QAbstractItemModel>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPersistentModelIndex>
#include <QSettings>
#include <QStatusBar>
#include <QString>
#include <QUrl>
#include <QVector>

#include <ctime>

namespace {

// Each persistent value is the text of one line edit; the form's initial text
// is the default.
struct SettingField
{
    const char *key;
    QLineEdit *Ui::CameraClient::*edit;
};

const SettingField settingFields[] = {
    {"cameraclient.discovery.multicastaddress", &Ui::CameraClient::leMulticastAddress},
    {"cameraclient.discovery.multicastport", &Ui::CameraClient::leMulticastPort},
    {"cameraclient.discovery.ttl", &Ui::CameraClient::leTTL},
    {"cameraclient.update.updateport", &Ui::CameraClient::leUpdatePort},
    {"cameraclient.update.user", &Ui::CameraClient::leUser},
    {"cameraclient.configuration.user", &Ui::CameraClient::leWebUser},
    {"cameraclient.discovery.probeaddresses", &Ui::CameraClient::leProbeAddresses},
};

const char *const defaultDiscoveryPort = "4800";
const char *const defaultUpdatePort = "4799";
const char *const defaultTTL = "255";

constexpr int probeInterval = 500;
constexpr int probeCycles = 20;
constexpr int contactInterval = 5000;

// Not one of the form's fields: the bound on the camera list is only read, so a
// site with more cameras can raise it in the settings store.
const char *const cameraLimitKey = "cameraclient.discovery.maxcameras";

const char *const schemeKey = "cameraclient.configuration.scheme";
const char *const overviewColumnsKey = "cameraclient.overview.properties";

const char *const makerWebSite = "https://quellon.example/";

// A result box lists at most this many lines; the rest goes under "Show Details",
// so that a box never grows taller than the screen.
constexpr int maxResultLines = 20;

} // namespace

// The images live in this static library, so nothing pulls their object file
// in unless it is registered by hand before the form needs it. Kept out of the
// anonymous namespace, which would capture the resource function's declaration.
static void initResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(registered);
}

CameraClient::CameraClient(QWidget *parent)
    : QMainWindow(parent), form(new Ui::CameraClient), settings(std::make_unique<QSettings>()),
      workerThread(), scanTimer(), scanCount(0),
      messages([this](const ResultMessages::Box &box) { showResultBox(box); }, maxResultLines),
      statusDialog(this)
{
    initResources();
    form->setupUi(this);

    connect(form->pbScan, &QPushButton::clicked, this, &CameraClient::onScan);
    connect(form->pbIPv4Default, &QPushButton::clicked, this, &CameraClient::onDefaultToIPv4);
    connect(form->pbIPv6Default, &QPushButton::clicked, this, &CameraClient::onDefaultToIPv6);
    connect(form->maClose, &QAction::triggered, this, &CameraClient::onClose);
    connect(form->maSaveSite, &QAction::triggered, this, &CameraClient::onSaveSite);
    connect(form->maOpenSite, &QAction::triggered, this, &CameraClient::onOpenSite);
    connect(form->pbClear, &QPushButton::clicked, this, &CameraClient::onClear);
    connect(form->lePropertyFilter, &QLineEdit::textChanged, this, &CameraClient::onFilter);
    connect(form->tvCameras, &QTreeView::doubleClicked, this, &CameraClient::onVisitCamera);
    connect(form->pbSetWebCredentials, &QPushButton::clicked, this,
            &CameraClient::onSetWebCredentials);
    connect(form->pbRefresh, &QPushButton::clicked, this, &CameraClient::onRefresh);
    connect(form->pbExportResults, &QPushButton::clicked, this, &CameraClient::onExportResult);
    connect(form->maAbout, &QAction::triggered, this, &CameraClient::onAbout);
    // The version beside About, where a user looks for it; the entry itself does nothing.
    QAction *version = form->menuHelp->addAction(tr("Version %1").arg(QLatin1String(appVersion)));
    version->setObjectName(QStringLiteral("maVersion"));
    version->setEnabled(false);
    connect(form->tvCameras, &QTreeView::expanded, this, [this] {
        if (!expandingAll)
            fitNameColumn();
    });
    connect(form->pbExpand, &QPushButton::clicked, this, &CameraClient::expandAll);
    // triggers of the export, update, bulk, list and live-feed commands
    connect(form->pbExport, &QPushButton::clicked, this, &CameraClient::onExport);
    connect(form->pbEditLists, &QPushButton::clicked, this, &CameraClient::onEdit);
    connect(form->pbLiveFeed, &QPushButton::clicked, this, &CameraClient::onLiveImage);
    connect(form->tvCameras, &QTreeView::clicked, this, &CameraClient::onPreviewCamera);
    connect(form->pbBulkProperty, &QPushButton::clicked, this, &CameraClient::onBulk);
    connect(form->pbSetAdminCredentials, &QPushButton::clicked, this,
            &CameraClient::onSetAdminCredentials);
    connect(form->pbUpdateSelected, &QPushButton::clicked, this, &CameraClient::onUpdateSelected);
    connect(form->pbUpdateAll, &QPushButton::clicked, this, &CameraClient::onUpdateAll);
    connect(form->pbSetWebCredentialsSelected, &QPushButton::clicked, this,
            &CameraClient::onSetWebCredentialsSelected);
    connect(form->pbClearWebCredentialsSelected, &QPushButton::clicked, this,
            &CameraClient::onClearWebCredentialsSelected);
    connect(form->pbSetAdminCredentialsSelected, &QPushButton::clicked, this,
            &CameraClient::onSetAdminCredentialsSelected);
    connect(form->pbClearAdminCredentialsSelected, &QPushButton::clicked, this,
            &CameraClient::onClearAdminCredentialsSelected);

    loadSettings();
    connect(form->cbScheme, &QComboBox::currentTextChanged, this, &CameraClient::onSchemeChanged);
    form->tvCameras->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(form->tvCameras, &QTreeView::customContextMenuRequested, this,
            &CameraClient::onCameraMenu);

    // On a laptop screen the tabs scroll rather than crush their fields.
    FormFit::scrollPages(form->twActions);
    FormFit::keepLineEditsReadable(form->twActions);
    new PaletteLogo(form->lbQuellonLogo, form->lbQuellonLogo->pixmap());
    FormFit::fitIntoScreen(this);
    new FilterFieldMark(form->lePropertyFilter);
    setUpKeyboard();
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy.setFilterKeyColumn(-1);
    proxy.setRecursiveFilteringEnabled(true);
    bool limitOk = false;
    const int limit =
        settings->value(QLatin1String(cameraLimitKey), CameraModel::defaultCameraLimit)
            .toInt(&limitOk);
    cameraModel.setCameraLimit(limitOk && limit > 0 ? limit : CameraModel::defaultCameraLimit);
    connect(&cameraModel, &CameraModel::cameraLimitReached, this, &CameraClient::onCameraLimit,
            Qt::QueuedConnection);
    proxy.setSourceModel(&cameraModel);
    form->tvCameras->setModel(&proxy);
    setUpOverview();
    setUpFilterFeedback();

    finder = new CameraFinder;
    bulkDialog = new BulkDialog(this);

    siteCameras = new SiteCameras(&cameraModel);
    ownCredentials = new OwnCredentials(&cameraModel, this);
    cameraModel.setCredentialStore(ownCredentials->store());
    api = new CameraAPI;
    api->setCredentialStore(ownCredentials->store());
    contactTask = new ContactTask(cameraModel.root(), QString(), QString(), contactInterval);
    contactTask->setCredentialStore(ownCredentials->store());
    connect(ownCredentials, &OwnCredentials::loginAgain, this, &CameraClient::refresh);
    pins = new CertificatePins(QString(), this);
    api->setCertificatePins(pins);
    contactTask->setCertificatePins(pins);

    listEditor = new ListEditor(this);
    previewTask = new SnapshotTask(api);
    liveFeed = new LiveFeed(api, this);
    updateRun = new UpdateRun(this);

    finder->moveToThread(&workerThread);
    api->moveToThread(&workerThread);
    contactTask->moveToThread(&workerThread);

    // A coarse timer may fire each cycle up to 5 % early, and the error adds up
    // over a run; probes are meant to go out 500 ms apart.
    scanTimer.setTimerType(Qt::PreciseTimer);
    connect(&scanTimer, &QTimer::timeout, this, &CameraClient::onTimeout);
    connect(&workerThread, &QThread::started, finder, &CameraFinder::init);
    connect(this, &CameraClient::initFinder, finder, &CameraFinder::configure);
    connect(this, &CameraClient::startScan, finder, &CameraFinder::scan);
    connect(this, &CameraClient::probeAddresses, finder, &CameraFinder::probeAddresses);
    connect(finder, &CameraFinder::directProbeProgress, this, &CameraClient::onDirectProbeProgress);
    connect(&workerThread, &QThread::finished, finder, &QObject::deleteLater);

    connect(finder, &CameraFinder::foundRemote, &cameraModel, &CameraModel::queueCamera);
    setUpScanFeedback();

    WebApiWiring::connectAll(this, &workerThread, &cameraModel, api, contactTask);
    // Data and availability changes need no re-run of the whole filter: the model
    // announces every row it rebuilds or changes, and the proxy filters those rows
    // as they come. Invalidating the proxy per reply would re-filter the whole fleet
    // hundreds of times while it fills.
    setUpLoginRound();
    // Export Results ends with one text: files written, and where.
    exportTally = new ExportTally(this);
    connect(api, &CameraAPI::resultsExported, exportTally, &ExportTally::cameraDone,
            Qt::QueuedConnection);
    connect(exportTally, &ExportTally::finished, this, [this](const QString &text, bool all) {
        if (all)
            messages.onSuccess(text);
        else
            messages.onError(text);
    });
    connect(api, &CameraAPI::success, this, &CameraClient::onSuccess, Qt::QueuedConnection);
    // The login time is the record's own, not a row of the tree: the overview is told.
    connect(
        api, &CameraAPI::loggedIn, overview,
        [this](const QSharedPointer<CameraItem> &cam) {
            overview->overviewModel()->cameraChanged(cam);
        },
        Qt::QueuedConnection);

    connect(previewTask, &SnapshotTask::gotImage, this, &CameraClient::onDrawPreview);
    // The preview's errors show under the picture, never as a box.
    connect(previewTask, &SnapshotTask::statusChanged, form->lbPreviewStatus, &QLabel::setText);
    WebApiWiring::connectBulkOperations(bulkDialog, api);
    connect(listEditor, &ListEditor::fetchEntries, api, &CameraAPI::fetchAccessListEntries);
    connect(listEditor->requests(), &ListEditorRequests::addAccessListEntry, api,
            &CameraAPI::addAccessListEntry);
    connect(api, &CameraAPI::accessListBody, listEditor, &ListEditor::showEntriesBody);
    connect(api, &CameraAPI::entryAdded, listEditor, &ListEditor::onEntryAdded);
    connect(api, &CameraAPI::connectionError, listEditor, &ListEditor::onRequestFailed);

    statusDialog.follow(updateRun);
    connect(updateRun, &UpdateRun::tasksMade, this, &CameraClient::startUpdate);
    // A run's failures go to its outcome in the dialog, not to a message box each.

    workerThread.start(QThread::InheritPriority);

    qRegisterMetaType<QHostAddress>("QHostAddress");
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
    qRegisterMetaType<std::tm>("std::tm");
    qRegisterMetaType<AddressList>("AddressList");
    qRegisterMetaType<QSharedPointer<CameraItem>>("QSharedPointer<CameraItem>");
    qRegisterMetaType<QList<QPersistentModelIndex>>("QList<QPersistentModelIndex>");
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>("QAbstractItemModel::LayoutChangeHint");
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<QList<QString>>("QList<QString>");
    qRegisterMetaType<QSharedPointer<QByteArray>>("QSharedPointer<QByteArray>");
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
}

CameraClient::~CameraClient()
{
    delete previewTask;
    if (scanTimer.isActive())
        scanTimer.stop();
    workerThread.quit();
    workerThread.wait();
    // Tasks still waiting for a silent camera end with their threads here.
    updateRun->endAll();
    delete siteCameras;
    delete form;
}

void CameraClient::setUpKeyboard()
{
    // Enter in a password field sets the credentials it belongs to.
    connect(form->lePassword, &QLineEdit::returnPressed, form->pbSetAdminCredentials,
            &QPushButton::click);
    connect(form->leWebPassword, &QLineEdit::returnPressed, form->pbSetWebCredentials,
            &QPushButton::click);
    // Tab follows the screen: the tree's controls, the tree, then the tab bar before
    // its pages' fields, top to bottom.
    FormFit::chainFocus({form->pbExpand,         form->pbCollapse,
                         form->lePropertyFilter, form->tvCameras,
                         form->twActions,        form->leMulticastAddress,
                         form->leMulticastPort,  form->leTTL,
                         form->leProbeAddresses, form->pbScan,
                         form->pbIPv4Default,    form->pbIPv6Default,
                         form->pbLiveFeed,       form->pbExport,
                         form->pbClear,          form->leUser,
                         form->lePassword,       form->pbSetAdminCredentials,
                         form->leUpdatePort,     form->pbUpdateSelected,
                         form->pbUpdateAll,      form->leWebUser,
                         form->leWebPassword,    form->pbSetWebCredentials,
                         form->pbRefresh,        form->pbBulkProperty,
                         form->pbEditLists,      form->pbExportResults});
}

void CameraClient::loadSettings()
{
    for (const SettingField &field : settingFields) {
        QLineEdit *edit = form->*field.edit;
        edit->setText(settings->value(QLatin1String(field.key), edit->text()).toString());
    }
    const WebScheme::Scheme scheme =
        WebScheme::fromText(settings->value(QLatin1String(schemeKey)).toString());
    WebScheme::set(scheme);
    form->cbScheme->setCurrentText(WebScheme::text(scheme));
}

void CameraClient::saveSettings()
{
    for (const SettingField &field : settingFields)
        settings->setValue(QLatin1String(field.key), (form->*field.edit)->text());
    settings->setValue(QLatin1String(schemeKey), WebScheme::text(WebScheme::current()));
    // Written through at once, so that a crash after closing loses nothing.
    settings->sync();
}

void CameraClient::onScan()
{
    const QString addressText = form->leMulticastAddress->text();
    const QString portText = form->leMulticastPort->text();
    const QString ttlText = form->leTTL->text();
    // One run at a time: a press while probes go out with the same settings changes
    // nothing; changed settings replace the run.
    const QString runSettings =
        QStringList{addressText, portText, ttlText, form->leProbeAddresses->text()}.join(
            QLatin1Char('\n'));
    if (scanFeedback->running() && scanFeedback->settings() == runSettings)
        return;

    QHostAddress address;
    const QString addressError = parseMulticastGroup(addressText, &address);
    if (!addressError.isEmpty()) {
        QMessageBox::critical(this, tr("Invalid IP address"),
                              tr("The specified IP address is invalid.") + QLatin1Char(' ') +
                                  addressError,
                              QMessageBox::Ok);
        return;
    }

    bool portOk = false;
    const quint16 port = portText.toUShort(&portOk, 10);
    if (!portOk) {
        QMessageBox::critical(this, tr("Invalid Port"),
                              tr("Given number is not a valid port number."), QMessageBox::Ok);
        return;
    }

    bool ttlOk = false;
    const quint32 ttl = ttlText.toUInt(&ttlOk, 10);
    if (!ttlOk) {
        QMessageBox::critical(this, tr("Invalid TTL"), tr("TTL value is invalid."),
                              QMessageBox::Ok);
        return;
    }

    QString listError;
    AddressList direct = AddressList::parse(form->leProbeAddresses->text(), &listError);
    if (!listError.isEmpty()) {
        QMessageBox::critical(this, tr("Invalid Probe Address"), listError, QMessageBox::Ok);
        return;
    }

    // The open site's cameras are probed where they were, whatever the multicast reaches.
    direct.append(siteCameras->addresses());
    emit initFinder(address, port, ttl);
    // Queued after initFinder, so the probes go to the port just configured; an
    // empty list ends a pass that is still running.
    emit probeAddresses(direct);
    // A new scan forgets the answers of earlier updates.
    for (const auto &camera : allCameras())
        camera->setUpdateStatus(updateStatusUnknown);
    scanFeedback->start(ttl, runSettings);
    scanCount = 0;
    scanTimer.start(probeInterval);
}

void CameraClient::onTimeout()
{
    emit startScan();
    if (++scanCount >= probeCycles) {
        scanTimer.stop();
        scanCount = 0;
        // Answers to the last probe come in meanwhile.
        const int run = scanFeedback->run();
        QTimer::singleShot(probeInterval, scanFeedback, [this, run] { scanFeedback->finish(run); });
    }
}

void CameraClient::onDirectProbeProgress(qint64 sent, qint64 total)
{
    form->lbProbeProgress->setText(total > 0 ? tr("Probed %1 of %2 addresses").arg(sent).arg(total)
                                             : QString());
}

void CameraClient::onDefaultToIPv4()
{
    setDefaults(defaultGroupIPv4);
}

void CameraClient::onDefaultToIPv6()
{
    setDefaults(defaultGroupIPv6);
}

void CameraClient::setDefaults(const char *group)
{
    form->leMulticastAddress->setText(QString::fromLatin1(group));
    form->leMulticastPort->setText(QString::fromLatin1(defaultDiscoveryPort));
    form->leUpdatePort->setText(QString::fromLatin1(defaultUpdatePort));
    form->leTTL->setText(QString::fromLatin1(defaultTTL));
}

void CameraClient::shutDown()
{
    saveSettings();
    if (bulkDialog->isVisible())
        bulkDialog->close();
    if (listEditor->isVisible())
        listEditor->close();
    if (liveFeed->isVisible())
        liveFeed->close();
    if (statusDialog.isVisible())
        statusDialog.close();
}

void CameraClient::closeEvent(QCloseEvent *event)
{
    if (!statusDialog.confirmQuit()) {
        event->ignore();
        return;
    }
    shutDown();
    event->accept();
}

void CameraClient::onBulk()
{
    if (bulkDialog->isVisible())
        return;
    bulkDialog->setCameras(allCameras());
    bulkDialog->show();
}

void CameraClient::onClose()
{
    if (!statusDialog.confirmQuit())
        return;
    shutDown();
    QCoreApplication::quit();
}

QList<QSharedPointer<CameraItem>> CameraClient::allCameras() const
{
    return ::allCameras(cameraModel.root().data());
}

QList<QSharedPointer<CameraItem>> CameraClient::selectedCameras() const
{
    QList<QSharedPointer<CameraItem>> cameras;
    const QList<int> rows = overviewShown() ? overview->selectedCameraRows() : treeCameraRows();
    if (rows.isEmpty())
        return cameras;
    const QList<QSharedPointer<CameraItem>> all = allCameras();
    for (const int row : rows) {
        if (row >= 0 && row < all.size())
            cameras.append(all.at(row));
    }
    return cameras;
}

// The camera rows selected in the tree, as rows of the camera model in ascending order;
// selected property rows do not count.
QList<int> CameraClient::treeCameraRows() const
{
    QList<int> cameraRows;
    const QModelIndexList rows = form->tvCameras->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return cameraRows;

    // Camera rows are top-level rows: their source row is the camera's place in the
    // list, so the result comes out in model order without a search per camera.
    const QList<QSharedPointer<CameraItem>> all = allCameras();
    QVector<bool> selected(all.size(), false);
    for (const QModelIndex &viewIndex : rows) {
        const QModelIndex source = proxy.mapToSource(viewIndex);
        if (!source.isValid() || source.parent().isValid() || source.row() >= all.size())
            continue;
        if (static_cast<Item *>(source.internalPointer()) == all.at(source.row()).data())
            selected[source.row()] = true;
    }
    for (int row = 0; row < all.size(); ++row) {
        if (selected.at(row))
            cameraRows.append(row);
    }
    return cameraRows;
}

void CameraClient::onClear()
{
    cameraModel.clear();
    siteCameras->forget();
}

void CameraClient::onFilter(QString filtertext)
{
    // Setting the pattern re-filters the whole tree already; a further invalidate
    // would do the same work a second time on every keystroke.
    proxy.setFilterText(filtertext);
}

void CameraClient::onVisitCamera(QModelIndex index)
{
    const QModelIndex source = proxy.mapToSource(index);
    auto *camera = dynamic_cast<CameraItem *>(static_cast<Item *>(source.internalPointer()));
    if (!camera || camera->address().isNull())
        return;
    // The camera's own URL escapes the zone of a link-local address; bare, a
    // Windows zone such as "%12" reads as an escaped byte and the URL is invalid.
    QDesktopServices::openUrl(camera->url(QStringLiteral("/")));
}

void CameraClient::onExport()
{
    const QString path = askExportPath();
    if (path.isEmpty())
        return;
    const QString reason = CameraListExport().writeFile(path, allCameras());
    if (reason.isEmpty())
        return;
    // The path is the user's, but any file name may look like markup.
    QMessageBox box(QMessageBox::Critical, tr("Export failed"),
                    tr("The camera list could not be written to %0: %1.")
                        .arg(QDir::toNativeSeparators(path), reason),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString CameraClient::askExportPath()
{
    // The suffix lets a spreadsheet open the file by a double click; a name typed with
    // a suffix of its own keeps it.
    QFileDialog dialog(this, tr("Export to File"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({tr("Comma-separated values (*.csv)"), tr("All files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.constFirst();
}

void CameraClient::onSetWebCredentials()
{
    const QString user = form->leWebUser->text();
    const QString password = form->leWebPassword->text();
    if (user.isEmpty() || password.isEmpty()) {
        QMessageBox::warning(this, tr("Empty Credentials"),
                             tr("Username and Password must not be empty."), QMessageBox::Ok);
        return;
    }
    emit newCredentials(user, password);
    // The confirmation waits for the logins of this press and tells their outcome.
    loginRound->start(allCameras());
    onRefresh();
}

void CameraClient::onRefresh()
{
    const auto cameras = allCameras();
    for (const auto &cam : cameras)
        emit refresh(cam);
}

void CameraClient::onSchemeChanged(const QString &scheme)
{
    WebScheme::set(WebScheme::fromText(scheme));
    // A session won over one scheme is no login for the other: every camera logs in
    // again, over the new one, before its next request.
    const auto cameras = allCameras();
    for (const auto &cam : cameras) {
        QMutexLocker lock(&cam->mutex);
        cam->setLastLogin(std::chrono::system_clock::time_point{});
    }
    onRefresh();
}

void CameraClient::onCameraMenu(const QPoint &position)
{
    const QModelIndex source = proxy.mapToSource(form->tvCameras->indexAt(position));
    auto *row = dynamic_cast<CameraItem *>(static_cast<Item *>(source.internalPointer()));
    const QSharedPointer<CameraItem> cam =
        row ? cameraModel.find(row->serial(), row->address()) : nullptr;
    if (!cam)
        return;
    QMenu menu(this);
    const QAction *trust = menu.addAction(tr("Trust New Certificate"));
    if (menu.exec(form->tvCameras->viewport()->mapToGlobal(position)) != trust)
        return;
    // The refused key is trusted now: the camera logs in and is read at once.
    if (TrustCertificateBox::ask(this, *cam, pins))
        emit refresh(cam);
}

void CameraClient::onExportResult()
{
    QList<QSharedPointer<CameraItem>> cameras = selectedCameras();
    if (cameras.isEmpty())
        cameras = allCameras();
    const QString directory = QFileDialog::getExistingDirectory(
        this, tr("Select Folder for result exports"), QString(), QFileDialog::ShowDirsOnly);
    if (directory.isEmpty())
        return;
    exportTally->start(cameras, directory);
    for (const auto &cam : cameras)
        emit startExport(cam, directory);
}

void CameraClient::onSuccess(QString msg)
{
    messages.onSuccess(msg);
}

void CameraClient::onError(QString msg)
{
    messages.onError(msg);
}

void CameraClient::showResultBox(const ResultMessages::Box &box)
{
    QMessageBox message(box.error ? QMessageBox::Warning : QMessageBox::Information, box.title,
                        box.text, QMessageBox::Ok, this);
    // The texts carry what cameras sent (serials, error bodies): never rich text,
    // or a camera could put headings and links into the tool's own warning.
    message.setTextFormat(Qt::PlainText);
    if (!box.details.isEmpty())
        message.setDetailedText(box.details);
    message.exec();
}

void CameraClient::expandAll()
{
    // expandAll announces every row it opens, thousands at once, and each fit measures the
    // rows on screen: one fit afterwards serves them all (bench/app/bench-expand).
    expandingAll = true;
    form->tvCameras->expandAll();
    expandingAll = false;
    fitNameColumn();
}

void CameraClient::fitNameColumn()
{
    // Names deeper in the tree ("Available classifiers") need more than the default
    // width. The column only widens here, and never takes most of the view from the
    // values; the user may still drag it to any width.
    QTreeView *tree = form->tvCameras;
    QHeaderView *header = tree->header();
    // Public in the base class; the tree's own version measures the visible rows.
    const int contents = static_cast<QAbstractItemView *>(tree)->sizeHintForColumn(0);
    const int wanted = qMin(contents, tree->viewport()->width() * 2 / 3);
    if (wanted > header->sectionSize(0))
        header->resizeSection(0, wanted);
}

void CameraClient::onEdit()
{
    if (listEditor->isVisible())
        return;
    listEditor->setCameras(allCameras());
    listEditor->show();
}

void CameraClient::onLiveImage()
{
    liveFeed->setCameras(allCameras());
    liveFeed->start();
    if (!liveFeed->isVisible())
        liveFeed->show();
}

void CameraClient::onPreviewCamera(QModelIndex index)
{
    const QModelIndex source = proxy.mapToSource(index);
    auto *camera = dynamic_cast<CameraItem *>(static_cast<Item *>(source.internalPointer()));
    if (!camera) {
        previewTask->stop();
        return;
    }
    const QSharedPointer<CameraItem> handle = cameraModel.find(camera->serial(), camera->address());
    if (!handle)
        return;
    previewTask->setCamera(handle);
    previewTask->start();
    previewTask->fetchImage();
}

void CameraClient::onDrawPreview(QSharedPointer<QByteArray> image)
{
    form->lbPreview->setPixmap(
        scaledSnapshot(image ? *image : QByteArray(), form->lbPreview->size()));
}

void CameraClient::onAbout()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(makerWebSite)));
}

void CameraClient::onCameraLimit(int limit)
{
    messages.onError(tr("The camera list holds %0 cameras, the most it takes (setting \"%1\"); "
                        "further cameras are not added.")
                         .arg(QString::number(limit), QLatin1String(cameraLimitKey)));
}

bool CameraClient::adminFieldsFilled()
{
    if (!form->leUser->text().isEmpty() && !form->lePassword->text().isEmpty())
        return true;
    QMessageBox::warning(this, tr("Empty Credentials"),
                         tr("Username and Password must not be empty."), QMessageBox::Ok);
    return false;
}

void CameraClient::onSetAdminCredentials()
{
    if (!adminFieldsFilled())
        return;
    adminUser = form->leUser->text();
    adminPassword = form->lePassword->text();
    QMessageBox::information(this, tr("Set Credentials"), tr("Credentials have been updated."),
                             QMessageBox::Ok);
}

void CameraClient::onUpdateSelected()
{
    if (!adminFieldsFilled())
        return;
    const QList<QSharedPointer<CameraItem>> cameras = selectedCameras();
    if (cameras.isEmpty())
        return;
    updateCameras(cameras);
}

void CameraClient::onUpdateAll()
{
    if (!adminFieldsFilled())
        return;
    updateCameras(allCameras());
}

void CameraClient::updateCameras(const QList<QSharedPointer<CameraItem>> &cameras)
{
    bool portOk = false;
    const quint16 port = form->leUpdatePort->text().toUShort(&portOk, 10);
    if (!portOk) {
        QMessageBox::warning(this, tr("Invalid Update Port"),
                             tr("Please provide a valid port number."), QMessageBox::Ok);
        return;
    }
    const QString filename =
        QFileDialog::getOpenFileName(this, tr("Select Update for Camera"), QString(), QString());
    if (filename.isEmpty())
        return;
    runUpdate(cameras, filename, port);
}

void CameraClient::runUpdate(const QList<QSharedPointer<CameraItem>> &chosen,
                             const QString &filename, quint16 port)
{
    // A key derived from the password goes only to cameras that have answered.
    QList<QSharedPointer<CameraItem>> cameras;
    for (const auto &cam : chosen) {
        if (cam && !cam->notYetSeen())
            cameras.append(cam);
    }
    updateRun->start(cameras, filename, port, adminPassword,
                     ownCredentials->updatePasswords(cameras));
}

void CameraClient::onSetWebCredentialsSelected()
{
    setOwnCredentials(CameraCredentials::Kind::WebApi, form->leWebUser->text(),
                      form->leWebPassword->text());
}

void CameraClient::onClearWebCredentialsSelected()
{
    clearOwnCredentials(CameraCredentials::Kind::WebApi);
}

void CameraClient::onSetAdminCredentialsSelected()
{
    setOwnCredentials(CameraCredentials::Kind::Update, form->leUser->text(),
                      form->lePassword->text());
}

void CameraClient::onClearAdminCredentialsSelected()
{
    clearOwnCredentials(CameraCredentials::Kind::Update);
}

void CameraClient::setOwnCredentials(CameraCredentials::Kind kind, const QString &user,
                                     const QString &password)
{
    if (user.isEmpty() || password.isEmpty()) {
        QMessageBox::warning(this, tr("Empty Credentials"),
                             tr("Username and Password must not be empty."), QMessageBox::Ok);
        return;
    }
    const QList<QSharedPointer<CameraItem>> cameras = selectedCameras();
    if (cameras.isEmpty()) {
        QMessageBox::warning(this, tr("No Cameras Selected"),
                             tr("Select the cameras in the tree first."), QMessageBox::Ok);
        return;
    }
    ownCredentials->set(kind, cameras, Credentials{user, password});
    // Cameras with credentials of their own are watched even before shared ones are set.
    if (kind == CameraCredentials::Kind::WebApi)
        QMetaObject::invokeMethod(contactTask, &ContactTask::startChecks, Qt::QueuedConnection);
    QMessageBox::information(
        this, tr("Set Credentials"),
        tr("%n selected camera(s) now use credentials of their own.", "", int(cameras.size())),
        QMessageBox::Ok);
}

void CameraClient::clearOwnCredentials(CameraCredentials::Kind kind)
{
    const QList<QSharedPointer<CameraItem>> cameras = selectedCameras();
    if (cameras.isEmpty()) {
        QMessageBox::warning(this, tr("No Cameras Selected"),
                             tr("Select the cameras in the tree first."), QMessageBox::Ok);
        return;
    }
    ownCredentials->set(kind, cameras, std::nullopt);
    QMessageBox::information(
        this, tr("Set Credentials"),
        tr("%n selected camera(s) use the shared credentials again.", "", int(cameras.size())),
        QMessageBox::Ok);
}

namespace {
const char lastSiteKey[] = "cameraclient.site.last";
const char siteFilter[] = "Site files (*.site.json);;All files (*)";
} // namespace

void CameraClient::onSaveSite()
{
    QString path = QFileDialog::getSaveFileName(this, tr("Save Site"), QString(), tr(siteFilter));
    if (path.isEmpty())
        return;
    if (!path.contains(QLatin1Char('.')))
        path += QLatin1String(".site.json");
    saveSite(path);
}

void CameraClient::onOpenSite()
{
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Open Site"), QString(), tr(siteFilter));
    if (!path.isEmpty())
        openSite(path);
}

bool CameraClient::saveSite(const QString &path)
{
    Site site;
    site.cameras = SiteCameras::entriesOf(allCameras());
    site.probeAddresses = form->leProbeAddresses->text();
    site.multicastAddress = form->leMulticastAddress->text();
    site.multicastPort = form->leMulticastPort->text();
    site.ttl = form->leTTL->text();
    const QString reason = SiteFile::write(path, site);
    if (reason.isEmpty()) {
        settings->setValue(QLatin1String(lastSiteKey), path);
        return true;
    }
    QMessageBox box(
        QMessageBox::Critical, tr("Save Site failed"),
        tr("The site could not be written to %0: %1.").arg(QDir::toNativeSeparators(path), reason),
        QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return false;
}

bool CameraClient::openSite(const QString &path)
{
    Site site;
    QString reason;
    if (!SiteFile::read(path, &site, &reason)) {
        // The file's name and its contents are not the tool's own text.
        QMessageBox box(QMessageBox::Critical, tr("Open Site failed"),
                        tr("The site file %0 cannot be opened: %1.")
                            .arg(QDir::toNativeSeparators(path), reason),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return false;
    }
    settings->setValue(QLatin1String(lastSiteKey), path);
    const std::pair<QLineEdit *, QString> fields[] = {
        {form->leMulticastAddress, site.multicastAddress},
        {form->leMulticastPort, site.multicastPort},
        {form->leTTL, site.ttl},
        {form->leProbeAddresses, site.probeAddresses}};
    for (const auto &[edit, text] : fields) {
        if (!text.isEmpty() || edit == form->leProbeAddresses)
            edit->setText(text);
    }
    siteCameras->list(site);
    onScan();
    return true;
}

void CameraClient::offerLastSite()
{
    const QString path = settings->value(QLatin1String(lastSiteKey)).toString();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    QMessageBox box(QMessageBox::Question, tr("Open Site"),
                    tr("Open the site %0 again?").arg(QDir::toNativeSeparators(path)),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() == QMessageBox::Yes)
        openSite(path);
}

void CameraClient::setUpOverview()
{
    overview = new FleetOverview(form->twCameraViews);
    overview->setObjectName(QStringLiteral("fleetOverview"));
    overview->setCameraModel(&cameraModel);
    overview->setPropertyColumns(settings->value(QLatin1String(overviewColumnsKey)).toStringList());
    form->twCameraViews->addTab(overview, tr("Overview"));
    connect(overview, &FleetOverview::propertyColumnsChosen, this, [this](const QStringList &keys) {
        settings->setValue(QLatin1String(overviewColumnsKey), keys);
    });
    connect(form->twCameraViews, &QTabWidget::currentChanged, this,
            &CameraClient::cameraViewChanged);
    connect(overview, &FleetOverview::cameraActivated, this, &CameraClient::showCameraInTree);

    fleetCount = new QLabel(this);
    fleetCount->setObjectName(QStringLiteral("lbFleetCount"));
    statusBar()->addPermanentWidget(fleetCount);
    connect(overview->overviewModel(), &FleetOverviewModel::countsChanged, this,
            &CameraClient::showFleetCount);
    // The tree's filter decides how many cameras it shows.
    connect(&proxy, &QAbstractItemModel::layoutChanged, this, &CameraClient::showFleetCount);
    connect(&proxy, &QAbstractItemModel::rowsInserted, this, &CameraClient::showFleetCount);
    connect(&proxy, &QAbstractItemModel::rowsRemoved, this, &CameraClient::showFleetCount);
    connect(&proxy, &QAbstractItemModel::modelReset, this, &CameraClient::showFleetCount);
    showFleetCount();
}

bool CameraClient::overviewShown() const
{
    return form->twCameraViews->currentWidget() == overview;
}

void CameraClient::showFleetCount()
{
    const FleetOverviewModel *table = overview->overviewModel();
    const int cameras = table->cameraCount();
    const int shown = proxy.rowCount();
    QString text = FleetOverview::countText(cameras, table->unavailableCount());
    if (shown != cameras)
        text = tr("%1 of %2").arg(shown).arg(text);
    fleetCount->setText(text);
}

// The view that comes to the front takes over the selection of the other one.
void CameraClient::cameraViewChanged(int)
{
    if (overviewShown())
        overview->selectCameraRows(treeCameraRows());
    else
        selectTreeRows(overview->selectedCameraRows());
}

void CameraClient::selectTreeRows(const QList<int> &rows)
{
    QList<int> viewRows;
    viewRows.reserve(rows.size());
    for (const int row : rows) {
        const QModelIndex index = proxy.mapFromSource(cameraModel.index(row, 0));
        if (index.isValid())
            viewRows.append(index.row());
    }
    const QItemSelection chosen = FleetOverview::rowRanges(&proxy, viewRows);
    form->tvCameras->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
    if (!chosen.isEmpty())
        form->tvCameras->scrollTo(chosen.first().topLeft());
}

void CameraClient::showCameraInTree(int cameraRow)
{
    form->twCameraViews->setCurrentWidget(form->tbTree);
    const QModelIndex index = proxy.mapFromSource(cameraModel.index(cameraRow, 0));
    if (!index.isValid())
        return;
    selectTreeRows({cameraRow});
    form->tvCameras->setCurrentIndex(index);
    form->tvCameras->expand(index);
}

void CameraClient::setUpScanFeedback()
{
    scanStatus = new QLabel(this);
    scanStatus->setObjectName(QStringLiteral("lbScanStatus"));
    statusBar()->addWidget(scanStatus);
    scanFeedback = new ScanFeedback(form->pbScan, scanStatus, this);
    connect(finder, &CameraFinder::foundRemote, scanFeedback, &ScanFeedback::noteAnswer);
}

void CameraClient::setUpLoginRound()
{
    loginRound = new LoginRound(this);
    // error comes just before connectionError; both are queued to this thread in order.
    connect(
        api, &CameraAPI::error, this,
        [this](const QString &msg) {
            if (!loginRound->takeError(msg))
                onError(msg);
        },
        Qt::QueuedConnection);
    connect(api, &CameraAPI::loggedIn, loginRound, &LoginRound::onLoggedIn, Qt::QueuedConnection);
    connect(api, &CameraAPI::connectionError, loginRound, &LoginRound::onConnectionError,
            Qt::QueuedConnection);
    connect(loginRound, &LoginRound::released, this, &CameraClient::onError);
    connect(loginRound, &LoginRound::finished, this, &CameraClient::showLoginOutcome);
    connect(loginRound, &LoginRound::progress, this, [this](int answered, int total) {
        statusBar()->showMessage(
            tr("Logging in: %1 of %2 cameras answered").arg(answered).arg(total));
    });
}

void CameraClient::showLoginOutcome(const LoginRound::Outcome &outcome)
{
    statusBar()->clearMessage();
    ResultMessages::Box box;
    box.error = !outcome.failures.isEmpty();
    box.title = tr("Set Credentials");
    box.text = LoginRound::summaryText(outcome);
    // As the result boxes: a long list goes under "Show Details".
    const QStringList lines = box.text.split(QLatin1Char('\n'));
    if (lines.size() > maxResultLines + 4) {
        box.details = box.text;
        box.text = lines.mid(0, maxResultLines + 4).join(QLatin1Char('\n')) + QLatin1Char('\n') +
                   tr("… and %1 more (Show Details)").arg(lines.size() - maxResultLines - 4);
    }
    showResultBox(box);
}

void CameraClient::setUpFilterFeedback()
{
    filterFeedback = new FilterFeedback(form->tvCameras, &proxy, form->lbFilterMatches);
    connect(form->lePropertyFilter, &QLineEdit::textChanged, filterFeedback,
            &FilterFeedback::textChanged);
    connect(filterFeedback, &FilterFeedback::expanding, this, [this] { expandingAll = true; });
    connect(filterFeedback, &FilterFeedback::expanded, this, [this] {
        expandingAll = false;
        fitNameColumn();
    });
}
