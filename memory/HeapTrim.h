#pragma once

#include <QObject>
#include <QThread>
#include <QTimer>

// Hands freed heap memory back to the system after a burst of tree changes. Filling
// a large fleet frees far more than it keeps (reply buffers, parsed documents, old
// rows), and the C library keeps freed pages for reuse, so without this the tool
// stays at several times the memory its tree needs. bench/api/bench-api's resident
// memory per filled camera guards it (measured after the fleet has been idle), and
// bench/listeditor/bench-listeditor's settled memory guards the editor's use, and
// scripts/soak.sh's resident memory across update runs guards the update run's.
class HeapTrim : public QObject
{
    Q_OBJECT
public:
    // Rows added or dropped before a trim is worth its cost (a walk of the heap).
    static constexpr int rowThreshold = 20000;
    // Quiet time after the last change before the trim, so a fill is not slowed.
    static constexpr int quietMs = 1000;

    explicit HeapTrim(QObject *parent = nullptr);
    ~HeapTrim() override;

    void rowsChanged(int count);
    // A burst that freed much outside the tree (an update run's buffers, spread over its
    // threads' heaps) has ended: trim after the quiet time.
    void burstEnded() { rowsChanged(rowThreshold); }

signals:
    void trimmed();

private:
    void trim();

    QTimer quiet;
    qint64 changed = 0;
    QThread *worker = nullptr;
};
