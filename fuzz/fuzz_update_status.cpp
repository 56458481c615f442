// The update service's answer after a transfer: the camera's status code.
#include "update/UpdateTask.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int code = 0;
    (void)UpdateTask::readStatusCode(
        QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), &code);
    return 0;
}
