#pragma once

#include "model/CategoryTable.h"
#include "model/Item.h"
#include "model/UpdateStatusText.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QSet>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>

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
    // An update that ended without a code: the row says why, with the time; the code stays.
    void setUpdateOutcome(const QString &text);

    // Callers hold mutex around both.
    std::chrono::system_clock::time_point lastLogin() const { return lastLoginTime; }
    void setLastLogin(std::chrono::system_clock::time_point t) { lastLoginTime = t; }

    // Whether some client has sent this camera a login it has not seen answered yet (any
    // thread may ask). The availability check waits for that answer instead of logging in
    // over a connection of its own.
    bool loginUnderWay() const { return loginsUnderWay.load() > 0; }
    // Counts one login of cam as under way for as long as the returned mark (or a copy)
    // lives, so a login that ends by any path, its client's end included, stops counting.
    static std::shared_ptr<void> markLoginUnderWay(const QSharedPointer<CameraItem> &cam);

    // A camera listed from a saved site that has not answered a probe yet. Nothing but the
    // probe goes to it: no login, no read, no credentials (any thread may ask).
    bool notYetSeen() const { return unseen.load(); }
    void markNotYetSeen();
    // Its first answer: the Last Connection row shows it, the Version rows take the
    // answer's properties in place of what the site file said.
    void markSeen(const QMap<QString, QString> &properties, const std::tm &t);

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
    // The row of one category; the Web-API client fills it from the category's read.
    QSharedPointer<Item> categoryRow(Category category) const
    {
        return rows[firstCategoryRow + int(category)];
    }
    QSharedPointer<Item> systemRow() const { return categoryRow(Category::System); }
    QSharedPointer<Item> anprRow() const { return categoryRow(Category::Anpr); }
    QSharedPointer<Item> accessListsRow() const { return categoryRow(Category::AccessLists); }
    QSharedPointer<Item> actionEventsRow() const { return categoryRow(Category::ActionEvents); }
    QSharedPointer<Item> roiRow() const { return categoryRow(Category::Roi); }
    QSharedPointer<Item> actionsRow() const { return categoryRow(Category::Actions); }
    QSharedPointer<Item> cameraStatusRow() const { return categoryRow(Category::CameraStatus); }
    QSharedPointer<Item> applicationsRow() const { return categoryRow(Category::Applications); }
    QSharedPointer<Item> currentClassifierRow() const
    {
        return categoryRow(Category::CurrentClassifier);
    }
    QSharedPointer<Item> availableClassifiersRow() const
    {
        return categoryRow(Category::AvailableClassifiers);
    }
    QSharedPointer<Item> digitalIoRow() const { return categoryRow(Category::DigitalIo); }

    // Replaces the rows under one category (GUI thread; a worker hands the call over
    // with QMetaObject::invokeMethod on the application object). The names of the
    // document go to the category's registry.
    void setCategory(Category category, const QJsonDocument &doc);
    void setSystem(const QJsonDocument &doc) { setCategory(Category::System, doc); }
    void setAnpr(const QJsonDocument &doc) { setCategory(Category::Anpr, doc); }
    void setAccessLists(const QJsonDocument &doc) { setCategory(Category::AccessLists, doc); }
    void setActionEvents(const QJsonDocument &doc) { setCategory(Category::ActionEvents, doc); }
    void setRoi(const QJsonDocument &doc) { setCategory(Category::Roi, doc); }
    void setActions(const QJsonDocument &doc) { setCategory(Category::Actions, doc); }
    void setCameraStatus(const QJsonDocument &doc) { setCategory(Category::CameraStatus, doc); }
    void setApplications(const QJsonDocument &doc) { setCategory(Category::Applications, doc); }
    void setCurrentClassifier(const QJsonDocument &doc)
    {
        setCategory(Category::CurrentClassifier, doc);
    }
    void setAvailableClassifiers(const QJsonDocument &doc)
    {
        setCategory(Category::AvailableClassifiers, doc);
    }
    void setDigitalIo(const QJsonDocument &doc) { setCategory(Category::DigitalIo, doc); }

    QMutex mutex; // guards lastLogin only

    // The rows before the categories: IPv4, IPv6, Last Connection, Update Status, Version.
    static constexpr int firstCategoryRow = 5;
    static constexpr int rowTotal = firstCategoryRow + categoryCount;

private:
    void setRowValue(int rowIndex, const QString &text);

    ItemObserver *itemObserver = nullptr;
    int cameraNumber;
    bool unavailable = false;
    std::atomic<bool> unseen{false};
    std::atomic<int> loginsUnderWay{0};
    QString serialText;
    QHostAddress hostAddress;
    QSharedPointer<Item> rows[rowTotal];
    std::tm lastConnectionTime;
    std::chrono::system_clock::time_point lastLoginTime{};
    int updateStatusCode = updateStatusUnknown;
    QDateTime updateStatusSetAt;
};

Q_DECLARE_METATYPE(QSharedPointer<CameraItem>)
