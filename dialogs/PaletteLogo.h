#pragma once

#include <QObject>
#include <QPixmap>

class QLabel;
class QPalette;

// Shows the logo on a label in the variant its palette needs: the maker's name is
// drawn in dark blue, which nearly vanishes on a dark palette, so there the name is
// drawn light. Follows changes of the palette (a desktop switching to a dark theme).
class PaletteLogo : public QObject
{
    Q_OBJECT

public:
    PaletteLogo(QLabel *label, const QPixmap &logo);

    static bool isDark(const QPalette &palette);
    // The logo with every pixel right of the button turned light, alpha kept.
    static QPixmap lightVariant(const QPixmap &logo);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QLabel *label;
    QPixmap normal;
    QPixmap light;
};
