/*
 * Serves a flat two-column table from a list of name and value pairs. setNames() lays down the
 * rows, setData() fills in values as the user types, and properties() collects the filled ones.
 * Calling setNames() again discards what was typed, even for names that stay, so properties() has
 * to be read before it.
 */
#include "model/PropertyEditor.h"

PropertyEditor::PropertyEditor(QObject *parent)
    : QAbstractTableModel(parent), headers{QStringLiteral("Property"), QStringLiteral("Value")}
{}

void PropertyEditor::setNames(const QStringList &names)
{
    beginResetModel();
    rows.clear();
    rows.reserve(names.size());
    for (const QString &name : names)
        rows.append({name, QString()});
    endResetModel();
}

void PropertyEditor::clear()
{
    // A full reset rather than dataChanged, so attached views also drop their selection and
    // current cell.
    beginResetModel();
    for (auto &row : rows)
        row.second.clear();
    endResetModel();
}

QMap<QString, QString> PropertyEditor::properties() const
{
    QMap<QString, QString> out;
    // An empty value means not given, so a property can't be set to empty text from here. If a
    // name occurs twice, the later filled row wins: values 1 and then 2 give 2.
    for (const auto &row : rows)
        if (!row.second.isEmpty())
            out.insert(row.first, row.second);
    return out;
}

int PropertyEditor::rowCount(const QModelIndex &parent) const
{
    // A table has no rows below a cell, so any valid parent gets 0.
    return parent.isValid() ? 0 : int(rows.size());
}

int PropertyEditor::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(headers.size());
}

QVariant PropertyEditor::data(const QModelIndex &index, int role) const
{
    // Only the display role: an editor opens empty rather than with the old value.
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= rows.size())
        return QVariant();
    const auto &row = rows.at(index.row());
    return index.column() == 0 ? row.first : row.second;
}

bool PropertyEditor::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Names are fixed; only values are typed in.
    if (!index.isValid() || index.column() != 1 || index.row() >= rows.size())
        return false;
    if (data(index, role) == value)
        return false;
    rows[index.row()].second = value.toString();
    emit dataChanged(index, index, {role});
    return true;
}

QVariant PropertyEditor::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headers.size())
        return headers.at(section);
    return QVariant();
}

Qt::ItemFlags PropertyEditor::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags common =
        Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return index.column() == 1 ? common | Qt::ItemIsEditable : common;
}
