#pragma once

#include "model/Item.h"

#include <QByteArray>
#include <QJsonDocument>

// Heads one JSON category of a camera and remembers the document its rows came from,
// as compact JSON text: a parsed document costs several times its text, and only
// the rows are read while the tool runs.
class JsonItem : public Item
{
public:
    JsonItem(const QList<QVariant> &columns, const QSharedPointer<Item> &parent);

    QJsonDocument document() const;
    void setDocument(const QJsonDocument &doc);

private:
    QByteArray text;
};
