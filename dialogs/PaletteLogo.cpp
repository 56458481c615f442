/*
 * Keeps a label's logo readable by picking between two pixmaps made once at construction, and
 * picks again whenever the label reports a palette change.
 */
#include "dialogs/PaletteLogo.h"

#include <QColor>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPalette>

namespace {
// The logo is the button (its left 70 of 250 columns) and the name beside it.
constexpr double buttonShare = 70.0 / 250.0;
const QColor lightName(0xe6, 0xee, 0xfa);
} // namespace

PaletteLogo::PaletteLogo(QLabel *logoLabel, const QPixmap &logo)
    : QObject(logoLabel), label(logoLabel), normal(logo), light(lightVariant(logo))
{
    label->installEventFilter(this);
    follow();
}

bool PaletteLogo::isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QPixmap PaletteLogo::lightVariant(const QPixmap &logo)
{
    // ARGB32 gives one 32-bit value per pixel with unmultiplied alpha, which the QRgb cast and
    // qRgba() below rely on.
    QImage image = logo.toImage().convertToFormat(QImage::Format_ARGB32);
    // At 250 pixels wide this is column 70, at 500 column 140.
    const int from = int(image.width() * buttonShare);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = from; x < image.width(); ++x)
            line[x] = qRgba(lightName.red(), lightName.green(), lightName.blue(), qAlpha(line[x]));
    }
    return QPixmap::fromImage(image);
}

bool PaletteLogo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == label && event->type() == QEvent::PaletteChange)
        follow();
    return QObject::eventFilter(watched, event);
}

void PaletteLogo::follow()
{
    const QPixmap &wanted = isDark(label->palette()) ? light : normal;
    // Equal cache keys mean the label already holds this pixmap, so it is not set again.
    if (label->pixmap().cacheKey() != wanted.cacheKey())
        label->setPixmap(wanted);
}
