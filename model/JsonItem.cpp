#include "JsonItem.h"

JsonItem::JsonItem(const QList<QVariant> &columns, const QSharedPointer<Item> &parent)
    : Item(columns, parent)
{}

QJsonDocument JsonItem::document() const
{
    return doc;
}

void JsonItem::setDocument(const QJsonDocument &doc)
{
    this->doc = doc;
}
