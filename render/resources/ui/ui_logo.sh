#!/bin/sh
# Makes ui_logo.png, the mark drawn in the corner of off-screen renders: a white ring and bar on a
# dark grey, half-transparent band. Run from this folder with ImageMagick.
convert -size 128x32 xc:"rgba(40,40,40,0.6)" -fill none -stroke white -strokewidth 3 \
    -draw "circle 16,16 16,6" -fill white -stroke none -draw "rectangle 34,12 118,20" \
    -depth 8 -define png:color-type=6 ui_logo.png
