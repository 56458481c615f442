#pragma once

#include "model/CameraItem.h"

#include <QJsonDocument>
#include <QSharedPointer>

#include <memory>

// Hands the categories a client read to the GUI thread, where the views read the camera
// records. One queued call takes every category that arrived before it runs, in the order
// they came: a call per answer woke the GUI thread once per answer (bench-api --cameras
// 10000 --thread-times).
class CategoryHandOver
{
public:
    CategoryHandOver();
    ~CategoryHandOver();
    CategoryHandOver(const CategoryHandOver &) = delete;
    CategoryHandOver &operator=(const CategoryHandOver &) = delete;

    // Sets category of cam to doc on the GUI thread; nothing without an application.
    void hand(const QSharedPointer<CameraItem> &cam, Category category, const QJsonDocument &doc);

private:
    struct Batch;
    // Shared with the queued call, which may run after this object is gone.
    std::shared_ptr<Batch> batch;
};
