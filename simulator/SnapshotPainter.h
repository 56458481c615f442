#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Paints a camera's live picture: a street scene with a plate showing the serial
// and the time to the millisecond, so that every request gets a different image.
// Text uses a built-in pixel font, so no font files or GUI platform are needed.
class SnapshotPainter
{
public:
    // Encoded image (JPEG where the image plugin is present, else PNG) and its type.
    static QByteArray paint(const QString &serial, quint64 frame, const QDateTime &time,
                            QByteArray *mimeType);

private:
    static void drawText(class QImage &image, int x, int y, int scale, const QString &text,
                         unsigned int rgb);
};
