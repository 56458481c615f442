// A camera's answer to an entries request, read as the access-list editor reads it.
#include "model/AccessEntryReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const AccessEntryReader::Reading reading = AccessEntryReader::read(body, 8);
    if (reading.entries.size() > 8)
        __builtin_trap();
    for (const AccessEntry &entry : reading.entries)
        (void)entry.ruleKey();
    return 0;
}
