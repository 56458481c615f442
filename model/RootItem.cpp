/*
 * Passes the header texts with a null parent, so row() gives 0.
 */
#include "model/RootItem.h"

#include <QString>

RootItem::RootItem()
    : Item({QString(QStringLiteral("Camera Property")), QString(QStringLiteral("Value"))}, {})
{}
