#include "JsonItem.h"

JsonItem::JsonItem(const QList<QVariant> &texts, const QSharedPointer<Item> &parentItem)
    : Item(texts, parentItem)
{}

QJsonDocument JsonItem::document() const
{
    return doc;
}

void JsonItem::setDocument(const QJsonDocument &document)
{
    doc = document;
}
