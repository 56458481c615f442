#pragma once

#include <QAbstractProxyModel>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

class CameraItem;
class CameraModel;
class Item;

// The camera model's top rows as a table: one row per camera, in the model's row
// order, with fixed columns and a few chosen top-level keys of the System document.
// Nothing is copied but the chosen values, cached per row until the camera changes;
// a QSortFilterProxyModel above sorts it by SortRole.
class FleetOverviewModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    enum Column { Number, Serial, Address, Availability, LastLogin, UpdateStatus, fixedColumns };
    // The value to sort by: numbers as numbers, addresses in address order.
    static constexpr int SortRole = Qt::UserRole;
    // The most chosen properties: each is a column of every row.
    static constexpr int maxPropertyColumns = 8;

    explicit FleetOverviewModel(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *model) override;

    // The System keys shown after the fixed columns, in this order (duplicates and
    // keys beyond maxPropertyColumns are dropped).
    void setPropertyColumns(const QStringList &keys);
    QStringList propertyColumns() const { return properties; }

    // The camera of an overview row (null for an invalid index).
    QSharedPointer<CameraItem> cameraAt(int row) const;
    int cameraCount() const;
    int unavailableCount() const { return unavailable; }

    // Announces a change the camera's rows do not tell, such as its login time.
    void cameraChanged(const QSharedPointer<CameraItem> &camera);

    // Changed rows are announced together this long after the first change: a sorting
    // proxy above moves every announced row, and a fleet's replies come by the thousand.
    static constexpr int announceDelayMs = 200;
    // Announces the changed rows now (what the delay leads to).
    void announceChanges();

    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &idx) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QMap<int, QVariant> itemData(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Texts of the availability column.
    static QString availableText();
    static QString unavailableText();

signals:
    // The number of rows, or of unavailable cameras, changed.
    void countsChanged();

private:
    CameraItem *cameraItem(int row) const;
    QString propertyText(int row, int property) const;
    QVariant sortValue(int row, int column) const;
    // The camera row whose shown values a change at item can alter, or -1.
    int shownRowOf(const Item *item, bool rowsBelowChanged) const;
    void rowChanged(int row);
    void noteAvailability(int first, int last);
    void announceCounts();

    void sourceRowsAboutToBeInserted(const QModelIndex &parent, int first, int last);
    void sourceRowsInserted(const QModelIndex &parent, int first, int last);
    void sourceRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void sourceRowsRemoved(const QModelIndex &parent, int first, int last);
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void sourceAboutToBeReset();
    void sourceReset();
    void rebuildRows();

    CameraModel *cameraModel = nullptr;
    QStringList properties;
    // Per row: the chosen values once read, and whether the camera was unavailable.
    mutable QVector<QStringList> cachedValues;
    mutable QVector<bool> cached;
    QVector<bool> wasUnavailable;
    int unavailable = 0;
    bool countsPending = false;
    QVector<int> changedRows;
    QTimer *announceTimer = nullptr;
};
