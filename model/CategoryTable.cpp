/*
 * Keeps the one fixed table of camera categories and finds an entry in it by category or by path.
 */
#include "model/CategoryTable.h"

#include "model/KeyRegistries.h"

const std::array<CategoryInfo, categoryCount> &categoryTable()
{
    // Built on the first call and kept until the program ends, so references and pointers to its
    // entries stay valid.
    static const std::array<CategoryInfo, categoryCount> table{{
        {Category::System, "/properties/system", "System", &systemKeys},
        {Category::Anpr, "/properties/anpr", "ANPR", &anprKeys},
        {Category::AccessLists, "/properties/access", "Access Lists", &accessListNames},
        {Category::ActionEvents, "/properties/action", "Action Events", nullptr},
        {Category::Roi, "/properties/roi", "ROI", nullptr},
        {Category::Actions, "/available_actions", "Actions", nullptr},
        {Category::CameraStatus, "/live/status", "Camera Status", nullptr},
        {Category::Applications, "/live/apps", "Applications", nullptr},
        {Category::CurrentClassifier, "/classifier/info", "Current classifier", nullptr},
        {Category::AvailableClassifiers, "/classifier/list", "Available classifiers", nullptr},
        {Category::DigitalIo, "/digitalio", "Digital I/O", nullptr},
    }};
    return table;
}

const CategoryInfo &categoryInfo(Category category)
{
    // The enum value is the index, so rows must stand in enum order: Category::Roi is 4 and needs
    // the fifth row.
    return categoryTable()[size_t(category)];
}

const CategoryInfo *categoryOfPath(const QString &path)
{
    // Paths must match in full; a longer path below an entry's finds nothing.
    for (const CategoryInfo &info : categoryTable()) {
        if (path == QLatin1String(info.path))
            return &info;
    }
    return nullptr;
}
