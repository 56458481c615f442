#pragma once

#include <QSet>
#include <QString>

#include <array>

// The eleven JSON categories of a camera, in the order of their rows.
enum class Category {
    System,
    Anpr,
    AccessLists,
    ActionEvents,
    Roi,
    Actions,
    CameraStatus,
    Applications,
    CurrentClassifier,
    AvailableClassifiers,
    DigitalIo
};

// One category: the Web-API path it is read from, the label of its row and the
// process-wide registry that collects its names (null when none does).
struct CategoryInfo
{
    Category category;
    const char *path;
    const char *label;
    QSet<QString> &(*registry)();
};

constexpr int categoryCount = 11;

// Every reader of the categories (camera rows, reads, reply routing, the simulator)
// takes them from this one table, in the order of Category.
const std::array<CategoryInfo, categoryCount> &categoryTable();
const CategoryInfo &categoryInfo(Category category);
// The category read from path, or null.
const CategoryInfo *categoryOfPath(const QString &path);
