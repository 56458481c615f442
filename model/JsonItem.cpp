/*
 * Parses the stored text anew on each document() call, so callers should keep the result; a null
 * document comes back null.
 */
#include "model/JsonItem.h"

JsonItem::JsonItem(const QList<QVariant> &texts, const QSharedPointer<Item> &parentItem)
    : Item(texts, parentItem)
{}

QJsonDocument JsonItem::document() const
{
    return text.isNull() ? QJsonDocument() : QJsonDocument::fromJson(text);
}

void JsonItem::setDocument(const QJsonDocument &document)
{
    text = document.isNull() ? QByteArray() : document.toJson(QJsonDocument::Compact);
    text.squeeze();
}
