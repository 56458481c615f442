#pragma once

#include "Item.h"
#include "UpdateStatusText.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QSet>
#include <QUrl>

#include <chrono>
#include <ctime>

class JsonItem;
class ItemObserver;

// Text of an address: dotted IPv4 where it converts to IPv4, else its own text.
QString addressText(const QHostAddress &address);
// "%Y-%m-%dT%H:%M:%S" of a broken-down local time.
QString timeText(const std::tm &t);

// The record of one discovered camera and its row in the camera tree.
// Everything but lastLogin is changed on the GUI thread only.
class CameraItem : public Item
{
public:
    CameraItem(int number, const QString &serial, const QHostAddress &address,
               const std::tm &lastConnection, const QSharedPointer<Item> &parent);
    ~CameraItem() override;

    static void buildCameraRows(const QSharedPointer<CameraItem> &camera,
                                const QMap<QString, QString> &properties);

    // The number shown as "Camera #n"; the camera's row under the root is number() - 1.
    int number() const { return cameraNumber; }
    const QString &serial() const { return serialText; }
    const QHostAddress &address() const { return hostAddress; }
    QString addressText() const;
    QUrl url(const QString &path) const;

    std::tm lastConnection() const { return lastConnectionTime; }
    void setLastConnection(const std::tm &t);

    int updateStatus() const { return updateStatusCode; }
    QDateTime updateStatusTime() const { return updateStatusSetAt; }
    void setUpdateStatus(int code);

    // Callers hold mutex around both.
    std::chrono::system_clock::time_point lastLogin() const { return lastLoginTime; }
    void setLastLogin(std::chrono::system_clock::time_point t) { lastLoginTime = t; }

    bool isUnavailable() const { return unavailable; }
    void setUnavailable(bool value);

    // The model watching this record; null once the record has left the tree.
    void setObserver(ItemObserver *observer) { itemObserver = observer; }

    // The rows announce their changes to the observer; a record without one
    // (never added, or removed by clearing the model) still works silently.
    ItemObserver *observer() const { return itemObserver; }

    // Position of one of the sixteen rows under this camera, or -1.
    int fixedRowOf(const Item *row) const;

    QSharedPointer<Item> ipv4Row() const { return rows[0]; }
    QSharedPointer<Item> ipv6Row() const { return rows[1]; }
    QSharedPointer<Item> lastConnectionRow() const { return rows[2]; }
    QSharedPointer<Item> updateStatusRow() const { return rows[3]; }
    QSharedPointer<Item> versionRow() const { return rows[4]; }
    QSharedPointer<Item> systemRow() const { return rows[5]; }
    QSharedPointer<Item> anprRow() const { return rows[6]; }
    QSharedPointer<Item> accessListsRow() const { return rows[7]; }
    QSharedPointer<Item> actionEventsRow() const { return rows[8]; }
    QSharedPointer<Item> roiRow() const { return rows[9]; }
    QSharedPointer<Item> actionsRow() const { return rows[10]; }
    QSharedPointer<Item> cameraStatusRow() const { return rows[11]; }
    QSharedPointer<Item> applicationsRow() const { return rows[12]; }
    QSharedPointer<Item> currentClassifierRow() const { return rows[13]; }
    QSharedPointer<Item> availableClassifiersRow() const { return rows[14]; }
    QSharedPointer<Item> digitalIoRow() const { return rows[15]; }

    // Category setters: replace the rows under one category (GUI thread; a worker
    // hands the call over with QMetaObject::invokeMethod on the application object).
    void setSystem(const QJsonDocument &doc);
    void setAnpr(const QJsonDocument &doc);
    void setAccessLists(const QJsonDocument &doc);
    void setActionEvents(const QJsonDocument &doc);
    void setRoi(const QJsonDocument &doc);
    void setActions(const QJsonDocument &doc);
    void setCameraStatus(const QJsonDocument &doc);
    void setApplications(const QJsonDocument &doc);
    void setCurrentClassifier(const QJsonDocument &doc);
    void setAvailableClassifiers(const QJsonDocument &doc);
    void setDigitalIo(const QJsonDocument &doc);

    QMutex mutex; // guards lastLogin only

private:
    void setCategory(int rowIndex, const QJsonDocument &doc, QSet<QString> *registry);
    void setRowValue(int rowIndex, const QString &text);

    ItemObserver *itemObserver = nullptr;
    int cameraNumber;
    bool unavailable = false;
    QString serialText;
    QHostAddress hostAddress;
    QSharedPointer<Item> rows[16];
    std::tm lastConnectionTime;
    std::chrono::system_clock::time_point lastLoginTime{};
    int updateStatusCode = -255;
    QDateTime updateStatusSetAt;
};

Q_DECLARE_METATYPE(QSharedPointer<CameraItem>)
