// A camera's answer to the discovery probe: any datagram a host on the network sends.
#include "discovery/CameraFinder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QMap<QString, QString> properties =
        parseAnswer(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    // Every answer names a serial, empty or not.
    if (!properties.contains(QStringLiteral("S/N")))
        __builtin_trap();
    return 0;
}
