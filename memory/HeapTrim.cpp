#include "memory/HeapTrim.h"

#include <QThread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

HeapTrim::HeapTrim(QObject *parent) : QObject(parent)
{
    quiet.setSingleShot(true);
    quiet.setInterval(quietMs);
    connect(&quiet, &QTimer::timeout, this, &HeapTrim::trim);
}

void HeapTrim::rowsChanged(int count)
{
    changed += count;
    if (changed >= rowThreshold)
        quiet.start();
}

void HeapTrim::trim()
{
    changed = 0;
    if (worker)
        return;
    // A trim walks every arena, which takes a good fraction of a second on a large
    // heap: it runs beside the GUI thread, which waits only if it allocates from an
    // arena while that one is being trimmed.
    worker = QThread::create([] {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    });
    connect(worker, &QThread::finished, this, [this] {
        worker->wait();
        delete worker;
        worker = nullptr;
        emit trimmed();
    });
    worker->start(QThread::LowestPriority);
}

HeapTrim::~HeapTrim()
{
    if (worker) {
        worker->wait();
        delete worker;
    }
}
