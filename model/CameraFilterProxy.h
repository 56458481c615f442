#pragma once

#include <QSortFilterProxyModel>
#include <QString>

// The camera tree's filter. Behaves as QSortFilterProxyModel with a regular
// expression, but a pattern without any regular-expression syntax, which is what
// people type, is matched as plain text: one keystroke over a large fleet tests
// every row, and a plain search costs a fraction of a regular-expression match.
class CameraFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit CameraFilterProxy(QObject *parent = nullptr);

    // True when pattern has no character with a meaning in a regular expression.
    static bool isPlainText(const QString &pattern);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool rowContains(int sourceRow, const QModelIndex &sourceParent, const QString &text,
                     Qt::CaseSensitivity cs) const;
};
