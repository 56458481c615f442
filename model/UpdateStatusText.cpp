#include "UpdateStatusText.h"

QString updateStatusText(int code)
{
    if (code == -255)
        return QStringLiteral("Unknown");
    return QString::number(code);
}
