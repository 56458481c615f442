#include "CameraFilterProxy.h"

#include <QRegularExpression>

CameraFilterProxy::CameraFilterProxy(QObject *parent) : QSortFilterProxyModel(parent) {}

bool CameraFilterProxy::isPlainText(const QString &pattern)
{
    static const QString special = QStringLiteral("\\^$.|?*+()[]{}");
    for (const QChar c : pattern) {
        if (special.contains(c))
            return false;
    }
    return true;
}

bool CameraFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QRegularExpression re = filterRegularExpression();
    const QString pattern = re.pattern();
    // Extended syntax gives blanks and "#" a meaning of their own.
    if (pattern.isEmpty() || !isPlainText(pattern) ||
        (re.patternOptions() & QRegularExpression::ExtendedPatternSyntaxOption))
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    const Qt::CaseSensitivity cs = (re.patternOptions() & QRegularExpression::CaseInsensitiveOption)
                                       ? Qt::CaseInsensitive
                                       : Qt::CaseSensitive;
    return rowContains(sourceRow, sourceParent, pattern, cs);
}

bool CameraFilterProxy::rowContains(int sourceRow, const QModelIndex &sourceParent,
                                    const QString &text, Qt::CaseSensitivity cs) const
{
    const QAbstractItemModel *model = sourceModel();
    const int column = filterKeyColumn();
    if (column >= 0) {
        const QModelIndex index = model->index(sourceRow, column, sourceParent);
        return model->data(index, filterRole()).toString().contains(text, cs);
    }
    const int columns = model->columnCount(sourceParent);
    for (int c = 0; c < columns; ++c) {
        const QModelIndex index = model->index(sourceRow, c, sourceParent);
        if (model->data(index, filterRole()).toString().contains(text, cs))
            return true;
    }
    return false;
}
