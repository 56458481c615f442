#pragma once

#include "Item.h"

#include <QJsonDocument>

// Heads one JSON category of a camera and remembers the document its rows came from.
class JsonItem : public Item
{
public:
    JsonItem(const QList<QVariant> &columns, const QSharedPointer<Item> &parent);

    QJsonDocument document() const;
    void setDocument(const QJsonDocument &doc);

private:
    QJsonDocument doc;
};
