/*
 * Pumps the packaged update from a SecuredUpdateStream to the target in pieces of up to 256 KiB.
 */
#include "update/SecuredUpdate.h"

#include "update/SecuredUpdateStream.h"

#include <QIODevice>

#include <stdexcept>

void writeSecuredUpdate(const UpdateKeys &keys, QIODevice *source, QIODevice *target)
{
    if (!target)
        throw std::invalid_argument("No update connection");
    SecuredUpdateStream stream(keys, source);
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    // A read failing midway first returns the bytes it already had; atEnd is still false, so the
    // next round throws.
    while (!stream.atEnd()) {
        const qint64 count = stream.read(buffer.data(), buffer.size());
        target->write(buffer.constData(), count);
    }
}
