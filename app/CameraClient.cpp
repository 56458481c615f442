#include "CameraClient.h"

#include "CameraFinder.h"
#include "ui_cameraclient.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMap>
#include <QMessageBox>
#include <QString>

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
};

const char *const defaultDiscoveryPort = "4800";
const char *const defaultUpdatePort = "4799";
const char *const defaultTTL = "255";

constexpr int probeInterval = 500;
constexpr int probeCycles = 20;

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
    : QMainWindow(parent), form(new Ui::CameraClient), settings(), workerThread(), scanTimer(),
      scanCount(0)
{
    initResources();
    form->setupUi(this);

    connect(form->pbScan, &QPushButton::clicked, this, &CameraClient::onScan);
    connect(form->pbIPv4Default, &QPushButton::clicked, this, &CameraClient::onDefaultToIPv4);
    connect(form->pbIPv6Default, &QPushButton::clicked, this, &CameraClient::onDefaultToIPv6);
    connect(form->maClose, &QAction::triggered, this, &CameraClient::onClose);
    // triggers of the camera tree, Web-API, export, update, bulk, list and live-feed commands

    loadSettings();

    // camera model and proxy

    finder = new CameraFinder;

    // Web-API client and availability task

    // preview snapshot task

    finder->moveToThread(&workerThread);
    // move the Web-API client, then the availability task, to the worker thread

    // A coarse timer may fire each cycle up to 5 % early, and the error adds up
    // over a run; probes are meant to go out 500 ms apart.
    scanTimer.setTimerType(Qt::PreciseTimer);
    connect(&scanTimer, &QTimer::timeout, this, &CameraClient::onTimeout);
    connect(&workerThread, &QThread::started, finder, &CameraFinder::init);
    connect(this, &CameraClient::initFinder, finder, &CameraFinder::configure);
    connect(this, &CameraClient::startScan, finder, &CameraFinder::scan);
    connect(&workerThread, &QThread::finished, finder, &QObject::deleteLater);

    // connections of the camera model and proxy

    // connections of the Web-API client and availability task

    // connections of the bulk dialog, the list editor, the live feed and the preview

    workerThread.start(QThread::InheritPriority);

    qRegisterMetaType<QHostAddress>("QHostAddress");
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
    qRegisterMetaType<std::tm>("std::tm");
}

CameraClient::~CameraClient()
{
    if (scanTimer.isActive())
        scanTimer.stop();
    workerThread.quit();
    workerThread.wait();
    delete form;
}

void CameraClient::loadSettings()
{
    for (const SettingField &field : settingFields) {
        QLineEdit *edit = form->*field.edit;
        edit->setText(settings.value(QLatin1String(field.key), edit->text()).toString());
    }
}

void CameraClient::saveSettings()
{
    for (const SettingField &field : settingFields)
        settings.setValue(QLatin1String(field.key), (form->*field.edit)->text());
    // Written through at once, so that a crash after closing loses nothing.
    settings.sync();
}

void CameraClient::onScan()
{
    const QString addressText = form->leMulticastAddress->text();
    const QString portText = form->leMulticastPort->text();
    const QString ttlText = form->leTTL->text();

    QHostAddress address;
    if (!address.setAddress(addressText)) {
        QMessageBox::critical(this, tr("Invalid IP address"),
                              tr("The specified IP address is invalid."), QMessageBox::Ok);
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

    emit initFinder(address, port, ttl);
    // A Scan while the timer runs restarts the period; the count goes on, so one
    // run never sends more than probeCycles probes.
    scanTimer.start(probeInterval);
}

void CameraClient::onTimeout()
{
    emit startScan();
    if (++scanCount >= probeCycles) {
        scanTimer.stop();
        scanCount = 0;
    }
}

void CameraClient::onDefaultToIPv4()
{
    form->leMulticastAddress->setText(QString::fromLatin1(defaultGroupIPv4));
    form->leMulticastPort->setText(QString::fromLatin1(defaultDiscoveryPort));
    form->leUpdatePort->setText(QString::fromLatin1(defaultUpdatePort));
    form->leTTL->setText(QString::fromLatin1(defaultTTL));
}

void CameraClient::onDefaultToIPv6()
{
    form->leMulticastAddress->setText(QString::fromLatin1(defaultGroupIPv6));
    form->leMulticastPort->setText(QString::fromLatin1(defaultDiscoveryPort));
    form->leUpdatePort->setText(QString::fromLatin1(defaultUpdatePort));
    form->leTTL->setText(QString::fromLatin1(defaultTTL));
}

void CameraClient::shutDown()
{
    saveSettings();
    // close the visible dialogs: update progress, bulk operations, list editor, live feed
}

void CameraClient::closeEvent(QCloseEvent *event)
{
    shutDown();
    event->accept();
}

void CameraClient::onClose()
{
    shutDown();
    QCoreApplication::quit();
}
