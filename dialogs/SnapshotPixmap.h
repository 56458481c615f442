#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QSize>

// The picture of one encoded snapshot scaled into size, keeping its aspect ratio
// (format detected from the data). Bytes that are no image give a null pixmap,
// which clears a label it is set on.
QPixmap scaledSnapshot(const QByteArray &bytes, const QSize &size);
