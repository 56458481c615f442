#include "model/JsonTree.h"

#include "model/Item.h"
#include "model/JsonItem.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QVariant>

#include <utility>

QString valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 6);
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        const qsizetype n = value.toArray().size();
        if (n == 1)
            return QStringLiteral("1 element in list");
        return QStringLiteral("%0 elements in list").arg(n);
    }
    case QJsonValue::Object:
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

namespace {

// A container whose rows still have to be made, and the row they go under.
struct PendingRows
{
    QJsonValue container;
    QSharedPointer<Item> parent;
};

// Cameras of one fleet send the same member names: rows share one copy of each
// name instead of a copy per camera. The pool is bounded, since names are the
// cameras' to choose.
QString sharedName(const QString &name)
{
    static constexpr qsizetype poolLimit = 50000;
    thread_local QSet<QString> pool;
    const auto it = pool.constFind(name);
    if (it != pool.constEnd())
        return *it;
    if (pool.size() < poolLimit)
        pool.insert(name);
    return name;
}

QSharedPointer<Item> makeRow(const QString &name, const QString &text,
                             const QSharedPointer<Item> &parent)
{
    auto row = QSharedPointer<Item>::create(name, text, parent);
    parent->appendChild(row);
    return row;
}

void appendRows(const PendingRows &pending, QList<PendingRows> &todo)
{
    if (pending.container.isObject()) {
        const QJsonObject object = pending.container.toObject();
        // Qt keeps object members sorted by key, the order keys() gives.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const QJsonValue value = it.value();
            auto row = makeRow(sharedName(it.key()), valueText(value), pending.parent);
            if (value.isObject() || value.isArray())
                todo.append({value, row});
        }
    } else if (pending.container.isArray()) {
        const QJsonArray array = pending.container.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QJsonValue element = array.at(i);
            const QString name = sharedName(QStringLiteral("#%0").arg(i + 1));
            if (element.isObject() || element.isArray()) {
                auto row = makeRow(name, QString(), pending.parent);
                const bool empty =
                    element.isObject() ? element.toObject().isEmpty() : element.toArray().isEmpty();
                if (!empty)
                    todo.append({element, row});
            } else {
                makeRow(name, valueText(element), pending.parent);
            }
        }
    }
}

} // namespace

void buildJsonTree(const QJsonDocument &doc, const QSharedPointer<Item> &parent, int depth)
{
    if (doc.isNull() || !parent)
        return;
    if (depth == 0) {
        parent->clearChildren();
        if (auto *json = dynamic_cast<JsonItem *>(parent.data()))
            json->setDocument(doc);
    }

    // Nesting comes from the camera: an explicit work list instead of recursion
    // keeps the stack flat however deep the document goes. Every row is
    // appended to its parent before its own rows are made, so each parent gets
    // its children in document order.
    QList<PendingRows> todo;
    if (doc.isObject())
        todo.append({QJsonValue(doc.object()), parent});
    else
        todo.append({QJsonValue(doc.array()), parent});
    while (!todo.isEmpty()) {
        const PendingRows pending = todo.takeLast();
        appendRows(pending, todo);
    }
}
