#include "api/CategoryHandOver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>

#include <utility>
#include <vector>

struct CategoryHandOver::Batch
{
    struct Entry
    {
        QSharedPointer<CameraItem> cam;
        Category category;
        QJsonDocument doc;
    };
    QMutex mutex;
    std::vector<Entry> entries; // waiting for the queued call, oldest first
};

CategoryHandOver::CategoryHandOver() : batch(std::make_shared<Batch>()) {}

CategoryHandOver::~CategoryHandOver() = default;

void CategoryHandOver::hand(const QSharedPointer<CameraItem> &cam, Category category,
                            const QJsonDocument &doc)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    bool first = false;
    {
        QMutexLocker lock(&batch->mutex);
        first = batch->entries.empty();
        batch->entries.push_back({cam, category, doc});
    }
    // A call already on its way takes this one too.
    if (!first)
        return;
    QMetaObject::invokeMethod(
        app,
        [shared = batch] {
            std::vector<Batch::Entry> taken;
            {
                QMutexLocker lock(&shared->mutex);
                taken.swap(shared->entries);
            }
            for (const Batch::Entry &entry : taken)
                entry.cam->setCategory(entry.category, entry.doc);
        },
        Qt::QueuedConnection);
}
