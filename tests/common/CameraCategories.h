#pragma once

#include "CameraAPI.h"
#include "CameraItem.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>

// The eleven category rows of a camera, each rebuilt from the reply of one read.
inline QList<QSharedPointer<Item>> categoryRows(const QSharedPointer<CameraItem> &cam)
{
    QList<QSharedPointer<Item>> rows;
    for (const CategoryInfo &info : categoryTable())
        rows << cam->categoryRow(info.category);
    return rows;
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

// Connects loggedIn to the eleven reads, the way the main window does.
inline void connectCategoryReads(CameraAPI *api)
{
    for (auto read :
         {&CameraAPI::viewCameraStatus, &CameraAPI::viewApps, &CameraAPI::viewSystemProperties,
          &CameraAPI::viewANPRProperties, &CameraAPI::viewAccessProperties,
          &CameraAPI::viewActionEventProperties, &CameraAPI::viewROIProperties,
          &CameraAPI::viewActions, &CameraAPI::viewClassifier, &CameraAPI::listClassifiers,
          &CameraAPI::viewDigitalIO})
        QObject::connect(api, &CameraAPI::loggedIn, api, read);
}
