#!/bin/sh
# Draws the window icon, the logo and the empty preview placeholder with
# ImageMagick. Run once from this folder; the PNGs are committed.
set -e
CONVERT=${CONVERT:-convert}
FONT=${FONT:-DejaVu-Sans-Bold}

# Round glossy button: blue body, a white lens ring, a soft highlight on top.
$CONVERT -size 256x256 radial-gradient:'#6db4ff'-'#0b2f6b' \
    \( -size 256x256 xc:none -fill white -draw 'circle 128,128 128,6' \) \
    -alpha set -compose DstIn -composite -compose Over \
    -fill none -stroke '#081f47' -strokewidth 6 -draw 'circle 128,128 128,9' \
    -stroke white -strokewidth 16 -draw 'circle 128,136 128,74' \
    -stroke none -fill white -draw 'circle 128,136 128,114' \
    -fill '#0b2f6b' -draw 'circle 128,136 128,120' \
    \( -size 256x256 xc:none -fill 'rgba(255,255,255,0.55)' -draw 'ellipse 128,66 86,40 0,360' -blur 0x4 \) \
    -composite -strip PNG32:Quellon_button_glossy_RGB.png

# Logo, 250x70: a small button and the maker's name.
$CONVERT Quellon_button_glossy_RGB.png -resize 60x60 button-small.png
$CONVERT -size 250x70 xc:none button-small.png -geometry +5+5 -composite \
    -font "$FONT" -pointsize 40 -fill '#0b2f6b' -annotate +74+50 'Quellon' \
    -strip PNG32:Quellon_logo_RGB.png
rm -f button-small.png

# Fully transparent stand-in shown before the first preview image arrives.
$CONVERT -size 64x64 xc:none -strip PNG32:placeholder.png
