#pragma once

#include <QJsonDocument>
#include <QJsonValue>
#include <QSharedPointer>
#include <QString>

class Item;

// Text shown in the value column for one JSON value.
QString valueText(const QJsonValue &value);

// With depth 0, replaces the rows under parent by the rows of doc; a null
// document leaves parent untouched.
void buildJsonTree(const QJsonDocument &doc, const QSharedPointer<Item> &parent, int depth);
