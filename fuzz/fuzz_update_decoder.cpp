// The simulated camera's decoder of a secured update, fed the bytes an update client
// sends, in pieces of the sizes the first byte picks.
#include "simulator/UpdateVerifier.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qint64 piece = 1 + data[0] % 64;
    UpdateVerifier verifier(UpdateKeys{QByteArray(16, 'm'), QByteArray(16, 'c')});
    const char *bytes = reinterpret_cast<const char *>(data) + 1;
    qint64 left = qint64(size) - 1;
    while (left > 0 && !verifier.decided()) {
        const qint64 used = verifier.feed(bytes, std::min(piece, left));
        if (used < 0 || used > std::min(piece, left))
            __builtin_trap();
        if (used == 0)
            break;
        bytes += used;
        left -= used;
    }
    if (!verifier.decided())
        verifier.end();
    return 0;
}
