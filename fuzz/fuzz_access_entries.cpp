// A camera's answer to an entries request, read as the access-list editor reads it:
// batch by batch, which must end where one parse of the whole cut answer ends.
#include "model/AccessEntryReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const AccessEntryReader::Reading reading = AccessEntryReader::read(body, 8);
    if (reading.entries.size() > 8)
        __builtin_trap();
    const AccessEntryReader::Reading whole =
        AccessEntryReader::read(AccessEntryReader::boundedDocument(body, 9), 8);
    if (reading.error != whole.error || reading.total != whole.total ||
        reading.entries.size() != whole.entries.size())
        __builtin_trap();
    for (qsizetype i = 0; i < reading.entries.size(); ++i) {
        const AccessEntry &b = reading.entries.at(i);
        const AccessEntry &w = whole.entries.at(i);
        if (b.position != w.position || b.copyable != w.copyable || b.ruleKey() != w.ruleKey())
            __builtin_trap();
    }
    return 0;
}
