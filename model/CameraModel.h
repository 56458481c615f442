#pragma once

#include "memory/HeapTrim.h"
#include "model/CameraCredentials.h"
#include "model/CameraItem.h"
#include "model/ItemObserver.h"
#include "model/RootItem.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QSharedPointer>

#include <ctime>

// Every child of parent in row order, as camera handles (null for a child that is no camera).
// GUI thread only.
QList<QSharedPointer<CameraItem>> allCameras(Item *parent);

// A consistent copy of the cameras under a model's root, safe on any thread:
// taken under the model's mutex, which addCamera and clear hold while they
// change the root's children. The contact task walks this copy.
QList<QSharedPointer<CameraItem>> cameraSnapshot(const QSharedPointer<Item> &root);

// The tree model of all discovered cameras. Lives on the GUI thread; the only
// door through which views see the item tree.
class CameraModel : public QAbstractItemModel, public ItemObserver
{
    Q_OBJECT

public:
    // A camera is one address: more rows than this from one source address are
    // refused (a unit with several heads may answer as "N/A" with several unames).
    static constexpr int maxCamerasPerAddress = 4;
    static constexpr int defaultCameraLimit = 10000;

    explicit CameraModel(QObject *parent = nullptr);
    ~CameraModel() override;

    // The most cameras the list takes; further cameras are refused, and the first
    // refusal after a start or clear is announced with cameraLimitReached.
    void setCameraLimit(int limit);
    int cameraLimit() const { return limit; }

    QSharedPointer<Item> root() const { return rootItem; }
    void clear();

    // The cameras' own credentials, which the camera rows mark (names only, never a
    // password); the store outlives the model.
    void setCredentialStore(const CameraCredentials *store) { credentials = store; }
    // Shows the camera's row anew after its own credentials were set or cleared.
    void credentialsChanged(const QSharedPointer<CameraItem> &camera);
    QSharedPointer<CameraItem> find(const QString &serial, const QHostAddress &address) const;

    // Index of an item of this model's tree; invalid for the root and for items
    // that are not (or no longer) in the tree.
    QModelIndex indexOf(const QSharedPointer<Item> &item, int column = 0) const;
    QModelIndex indexOf(Item *item, int column = 0) const;

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // Emitted, like the reset of clear, while the model's mutex is held: a
    // receiver that calls cameraSnapshot on the GUI thread must be queued.
    void newCamera(QSharedPointer<CameraItem> cam);
    // A camera was refused because the list holds limit cameras; once until clear.
    void cameraLimitReached(int limit);

public slots:
    void addCamera(QHostAddress address, QMap<QString, QString> properties,
                   std::tm last_connection);
    // Like addCamera, but answers arriving in one event-loop turn share one row
    // insertion: per-insertion costs of the proxy and view above must not be
    // paid once per camera when thousands answer a scan at once.
    void queueCamera(QHostAddress address, QMap<QString, QString> properties,
                     std::tm last_connection);
    // Lists a camera of a saved site, "not yet seen" until an answer of the same serial from
    // the same address arrives; only then is newCamera emitted for it, so that nothing but the
    // probe goes to an address that has not answered. false when it is listed already or the
    // list is full.
    bool addUnseenCamera(const QString &serial, const QHostAddress &address, const QString &uname);

private:
    // Folds every IPv6 address that TolerantConversion can turn into IPv4 to
    // that IPv4 address: addresses equal under isEqual(TolerantConversion)
    // always share a key, so a key's cameras are the only candidates to check.
    struct AddressKey
    {
        int kind = 0; // 0 none, 4 IPv4 (or folded), 6 IPv6
        quint32 ipv4 = 0;
        Q_IPV6ADDR ipv6{};
    };
    struct CameraKey
    {
        QString serial;
        AddressKey address;
    };
    friend bool operator==(const CameraKey &a, const CameraKey &b);
    friend size_t qHash(const CameraKey &key, size_t seed);
    // exact: every camera under this key is equal to the address, no check needed
    static CameraKey cameraKey(const QString &serial, const QHostAddress &address,
                               bool *exact = nullptr);

public:
    // Trims the heap after large changes to the tree.
    HeapTrim &heapTrim() { return trimmer; }

private:
    void beginRemoveChildren(Item *parent, int first, int last) override;
    void endRemoveChildren() override;
    void beginInsertChildren(Item *parent, int first, int last) override;
    void endInsertChildren() override;
    void itemChanged(Item *item, const QList<int> &roles) override;
    QVariant ownCredentialsTip(Item *item) const;

    struct Answer
    {
        QHostAddress address;
        QMap<QString, QString> properties;
        std::tm lastConnection;
    };
    void addQueuedCameras();
    // New cameras wait in run, outside the tree, until insertRun adds them as one
    // insertion; run is inserted before the limit is announced.
    void takeAnswer(const QHostAddress &address, const QMap<QString, QString> &properties,
                    const std::tm &last_connection, QList<QSharedPointer<CameraItem>> &run);
    void insertRun(QList<QSharedPointer<CameraItem>> &run);
    QList<Answer> queuedAnswers;

    QSharedPointer<RootItem> rootItem; // its mutex() is the model's mutex
    const CameraCredentials *credentials = nullptr;
    // The cameras of each key in row order; rebuilt (emptied) by clear. Nearly
    // every key has one camera, kept inline so a match touches little memory.
    struct CamerasWithKey
    {
        QSharedPointer<CameraItem> first;
        QList<QSharedPointer<CameraItem>> more;
    };
    QHash<CameraKey, CamerasWithKey> cameraIndex;
    // Cameras per source address (keys without serial); emptied by clear.
    QHash<CameraKey, int> camerasAtAddress;
    int limit = defaultCameraLimit;
    bool limitAnnounced = false;
    HeapTrim trimmer;
};
