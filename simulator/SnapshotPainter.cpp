/*
 * Draws a 640 by 360 street scene from filled rectangles and returns it as encoded image bytes.
 * The frame count sets the lane marks, the car's place and its colour, so consecutive frames
 * differ even for the same serial. paint() finishes the shapes first and then lays the texts over
 * them with drawText(), which looks characters up in a glyph table and turns the set cells into
 * small squares. Between calls only that table and the answer to whether JPEG can be written are
 * kept.
 */
#include "simulator/SnapshotPainter.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

namespace {
// 5x7 glyphs, one string of seven rows per character.
const QHash<QChar, const char *> &glyphs()
{
    // Each string must have 35 characters, since drawText() indexes it without looking for its
    // end.
    static const QHash<QChar, const char *> table = {
        {'0', "01110100011001110101110011000101110"}, {'1', "00100011000010000100001000010001110"},
        {'2', "01110100010000100010001000100011111"}, {'3', "11111000100010000010000011000101110"},
        {'4', "00010001100101010010111110001000010"}, {'5', "11111100001111000001000011000101110"},
        {'6', "00110010001000011110100011000101110"}, {'7', "11111000010001000100010000100001000"},
        {'8', "01110100011000101110100011000101110"}, {'9', "01110100011000101111000010001001100"},
        {'A', "01110100011000110001111111000110001"}, {'B', "11110100011000111110100011000111110"},
        {'C', "01110100011000010000100001000101110"}, {'D', "11100100101000110001100011001011100"},
        {'E', "11111100001000011110100001000011111"}, {'F', "11111100001000011110100001000010000"},
        {'G', "01110100011000010111100011000101111"}, {'H', "10001100011000111111100011000110001"},
        {'I', "01110001000010000100001000010001110"}, {'J', "00111000100001000010000101001001100"},
        {'K', "10001100101010011000101001001010001"}, {'L', "10000100001000010000100001000011111"},
        {'M', "10001110111010110101100011000110001"}, {'N', "10001100011100110101100111000110001"},
        {'O', "01110100011000110001100011000101110"}, {'P', "11110100011000111110100001000010000"},
        {'Q', "01110100011000110001101011001001101"}, {'R', "11110100011000111110101001001010001"},
        {'S', "01111100001000001110000010000111110"}, {'T', "11111001000010000100001000010000100"},
        {'U', "10001100011000110001100011000101110"}, {'V', "10001100011000110001100010101000100"},
        {'W', "10001100011000110101101011010101010"}, {'X', "10001100010101000100010101000110001"},
        {'Y', "10001100011000101010001000010000100"}, {'Z', "11111000010001000100010001000011111"},
        {':', "00000011000110000000011000110000000"}, {'-', "00000000000000011111000000000000000"},
        {'.', "00000000000000000000000000110001100"}, {'/', "00000000010001000100010001000000000"},
        {'_', "00000000000000000000000000000011111"}, {'?', "01110100010000100010001000000000100"},
    };
    return table;
}
} // namespace

// x and y are the top left corner of the first character. Text is not wrapped; what passes the
// image's edge is clipped.
void SnapshotPainter::drawText(QImage &image, int x, int y, int scale, const QString &text,
                               unsigned int rgb)
{
    QPainter painter(&image);
    for (const QChar raw : text) {
        // The table has capitals only.
        const QChar ch = raw.toUpper();
        if (ch != QLatin1Char(' ')) {
            // An unknown character is drawn as '?', so that entry must stay in the table: without
            // it rows would be null.
            const char *rows = glyphs().value(ch, glyphs().value(QLatin1Char('?')));
            for (int r = 0; r < 7; ++r) {
                for (int c = 0; c < 5; ++c) {
                    // Cells are stored row by row: row 2, column 3 is at 2 * 5 + 3 = 13.
                    if (rows[r * 5 + c] == '1')
                        painter.fillRect(x + c * scale, y + r * scale, scale, scale, QColor(rgb));
                }
            }
        }
        // Five columns and a blank one: at scale 2 the next character starts 12 pixels on. Spaces
        // advance too.
        x += 6 * scale;
    }
}

QByteArray SnapshotPainter::paint(const QString &serial, quint64 frame, const QDateTime &time,
                                  QByteArray *mimeType)
{
    QImage image(640, 360, QImage::Format_RGB32);
    {
        // This painter must be gone before drawText() opens its own, as an image takes one active
        // painter at a time; hence the block.
        QPainter painter(&image);
        // Sky and road; the car drifts with the frame count.
        painter.fillRect(0, 0, 640, 180, QColor(0x6f8fb0));
        painter.fillRect(0, 180, 640, 180, QColor(0x505050));
        for (int i = 0; i < 8; ++i)
            painter.fillRect(i * 90 + int(frame * 7 % 90), 270, 50, 8, QColor(0xe0e0e0));
        // From 120 to 319, so the 300 pixel body stays inside the image: frame 10 gives 120 + 130
        // = 250.
        const int carX = 120 + int(frame * 13 % 200);
        painter.fillRect(carX, 150, 300, 120, QColor::fromHsv(int(frame * 37 % 360), 160, 180));
        painter.fillRect(carX + 40, 110, 220, 50, QColor(0x303040));
        painter.fillRect(carX + 60, 215, 180, 40, QColor(0xf8f8f8));
        painter.setPen(QColor(0x101010));
        painter.drawRect(carX + 60, 215, 180, 40);
    }
    QString plate = serial.left(14);
    // The text starts 6 pixels inside a plate 180 wide. Fourteen characters take 14 * 12 = 168 at
    // scale 2 and fit; at scale 3 they would need 252.
    const int plateScale = plate.size() > 7 ? 2 : 3;
    // Must match the formula in the block above, or the serial leaves its plate.
    const int carX = 120 + int(frame * 13 % 200);
    drawText(image, carX + 66, 225, plateScale, plate, 0x101010);
    drawText(image, 10, 10, 2, time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), 0xffffff);
    drawText(image, 10, 330, 2, QStringLiteral("CAM ") + serial, 0xffff00);
    drawText(image, 500, 330, 2, QString::number(frame), 0xffff00);

    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    static const bool haveJpeg = QImageWriter::supportedImageFormats().contains("jpeg");
    if (haveJpeg && image.save(&buffer, "JPEG", 80)) {
        *mimeType = "image/jpeg";
    } else {
        // A failed JPEG attempt may have left bytes behind, which would spoil the PNG.
        data.clear();
        buffer.seek(0);
        image.save(&buffer, "PNG");
        *mimeType = "image/png";
    }
    return data;
}
