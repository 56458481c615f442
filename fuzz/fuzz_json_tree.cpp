// A camera's JSON document turned into rows of the camera tree.
#include "model/JsonTree.h"
#include "model/RootItem.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QSharedPointer<Item> parent(new RootItem);
    buildJsonTree(doc, parent, 0);
    // A second document replaces the rows of the first.
    buildJsonTree(doc, parent, 0);
    return 0;
}
