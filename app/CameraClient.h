#pragma once

#include <QHostAddress>
#include <QMainWindow>
#include <QSettings>
#include <QThread>
#include <QTimer>

class QCloseEvent;
class CameraFinder;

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

signals:
    void initFinder(QHostAddress address, quint16 port, quint32 ttl);
    void startScan();

public slots:
    void onScan();
    void onTimeout();
    void onDefaultToIPv4();
    void onDefaultToIPv6();
    void onClose();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void loadSettings();
    void saveSettings();
    void shutDown();

    Ui::CameraClient *form;
    QSettings settings;
    CameraFinder *finder = nullptr;
    QThread workerThread;
    QTimer scanTimer;
    qint32 scanCount = 0;
};
