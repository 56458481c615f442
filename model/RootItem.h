#pragma once

#include "model/Item.h"

#include <QMutex>

// The invisible root of the camera tree; its two values are the header texts.
class RootItem : public Item
{
public:
    RootItem();

    // The camera model's mutex: held while the list of cameras changes, and by
    // readers on other threads while they copy it.
    QMutex &mutex() { return childrenMutex; }

private:
    QMutex childrenMutex;
};
