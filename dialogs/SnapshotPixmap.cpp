#include "dialogs/SnapshotPixmap.h"

QPixmap scaledSnapshot(const QByteArray &bytes, const QSize &size)
{
    QPixmap pixmap;
    // Qt's image readers refuse images past their allocation limit, so a camera
    // cannot make the tool decode a picture of any size it likes.
    if (!pixmap.loadFromData(bytes) || size.isEmpty())
        return QPixmap();
    return pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
