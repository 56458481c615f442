#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class CameraFilterProxy;
class QLabel;
class QTreeView;

// What the camera tree shows of a filter once typing pauses: how many rows match, and
// the rows that hold matches opened, up to a bound (the rest opens on demand).
class FilterFeedback : public QObject
{
    Q_OBJECT

public:
    // Matches counted, rows read for the count, and rows opened, at most.
    static constexpr int maxCounted = 10000;
    static constexpr int maxRead = 500000;
    static constexpr int maxExpanded = 100;
    // Typing pauses this long before counting and opening.
    static constexpr int pauseMs = 250;

    FilterFeedback(QTreeView *tree, CameraFilterProxy *proxy, QLabel *label);

    // "%1 matching rows", "More than %1 matching rows" or "At least %1 matching rows".
    static QString countText(int count, bool complete);

public slots:
    void textChanged(const QString &text);
    // Counts and opens at once (what the pause leads to).
    void apply();

signals:
    // Around the rows opened, so that the window fits its name column once.
    void expanding();
    void expanded();

private:
    int expandMatches();

    QTreeView *treeView;
    CameraFilterProxy *filterProxy;
    QLabel *countLabel;
    QTimer pause;
    QString pattern;
};
