// The simulated camera's reader of a multipart upload: the first line is the
// Content-Type header, the rest the body.
#include "simulator/MultipartBody.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype end = input.indexOf('\n');
    const QByteArray contentType = end < 0 ? input : input.left(end);
    const QByteArray body = end < 0 ? QByteArray() : input.mid(end + 1);
    MultipartBody parts;
    if (parts.parse(contentType, body)) {
        (void)parts.part("file");
        (void)parts.part("list");
    }
    return 0;
}
