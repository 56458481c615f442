#pragma once

#include <QList>

class Item;

// Told by camera records about every change to their rows, so that the model
// can announce exact row removals, insertions and value changes to its views.
// All calls happen on the GUI thread.
class ItemObserver
{
public:
    virtual ~ItemObserver() = default;
    virtual void beginRemoveChildren(Item *parent, int first, int last) = 0;
    virtual void endRemoveChildren() = 0;
    virtual void beginInsertChildren(Item *parent, int first, int last) = 0;
    virtual void endInsertChildren() = 0;
    // Column values (or the background) of item changed; roles as for dataChanged.
    virtual void itemChanged(Item *item, const QList<int> &roles) = 0;
};
