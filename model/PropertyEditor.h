#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QPair>
#include <QStringList>

// Property names with values the user types in; the rows given a value become the
// properties sent to the cameras.
class PropertyEditor : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit PropertyEditor(QObject *parent = nullptr);

    // One row per name, in the given order, each with an empty value.
    void setNames(const QStringList &names);
    // Name to value of every row whose value is not empty.
    QMap<QString, QString> properties() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

public slots:
    // Empties every value; the names stay.
    void clear();

private:
    QStringList headers;
    QList<QPair<QString, QString>> rows;
};
