#include "model/UpdateStatusText.h"

#include <iterator>

namespace {
struct StatusText
{
    int code;
    const char *text;
};

// The codes a camera's update service answers, and the reset value of a Scan.
const StatusText statusTexts[] = {
    {0, "Updated"},
    {-201, "Invalid user/password"},
    {-202, "Update file damaged/truncated"},
    {-200, "Invalid update file"},
    {-203, "Invalid update file"},
    {-204, "Invalid update file"},
    {-1, "Invalid update file"},
    {32512, "Invalid update file"},
    {-205, "Unknown Error"},
    {updateStatusUnknown, "Unknown"},
};
} // namespace

QString updateStatusText(int code)
{
    for (const StatusText &entry : statusTexts) {
        if (entry.code == code)
            return QString::fromLatin1(entry.text);
    }
    return QStringLiteral("Unknown Error: %1").arg(code);
}
