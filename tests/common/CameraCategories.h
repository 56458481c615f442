#pragma once

#include "model/CameraItem.h"

#include <QList>
#include <QSharedPointer>

// The eleven category rows of a camera, each rebuilt from the reply of one read.
inline QList<QSharedPointer<Item>> categoryRows(const QSharedPointer<CameraItem> &cam)
{
    QList<QSharedPointer<Item>> rows;
    for (const CategoryInfo &info : categoryTable())
        rows << cam->categoryRow(info.category);
    return rows;
}

// "name=value" of each row below item.
inline QStringList childTexts(const QSharedPointer<Item> &item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->data(0).toString() + '=' + item->child(i)->data(1).toString();
    return texts;
}

// Every category of the camera has rows: all eleven reads have been answered.
inline bool categoriesFilled(const QSharedPointer<CameraItem> &cam)
{
    for (const QSharedPointer<Item> &row : categoryRows(cam)) {
        if (row->childCount() == 0)
            return false;
    }
    return true;
}
