#!/usr/bin/env bash
# Draws the compiled-in images of the shortcut table (ui/widgets/resources), of the main window
# (ui/mainwindow/resources), of the manual stitch window (markers/resources) and of the capture
# wizard (wizard/resources) with ImageMagick,
# under the resource names and sizes the program uses.
# They are plain stand-ins: a coloured tile with a white mark for an icon, a black-and-white mark on
# a transparent ground for a cursor, whose hot spot is where the program expects it. The images are
# committed; run this again after changing it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
widgets="$root/ui/widgets/resources"
window="$root/ui/mainwindow/resources"
stitch="$root/markers/resources"
wizard="$root/wizard/resources"

# No time stamps or profiles in the files, so that a new run gives the same bytes.
write() {
    mkdir -p "$(dirname "$1")"
    convert "${@:2}" -strip -define png:exclude-chunks=date,time "PNG32:$1"
}

# icon <file> <size> <tile colour> <ImageMagick draw commands of the white mark>
icon() {
    local size=$2 last=$(($2 - 3)) round=$(($2 / 5))
    write "$1" -size "${size}x${size}" xc:none \
        -fill "$3" -stroke '#303030' -strokewidth 1 -draw "roundrectangle 2,2 $last,$last $round,$round" \
        -fill none -stroke white -strokewidth 2 -draw "$4"
}

# cursor <file> <ImageMagick draw commands>: drawn twice, a wide white halo under a black line.
cursor() {
    write "$1" -size 32x32 xc:none -fill none \
        -stroke white -strokewidth 4 -draw "$2" -stroke black -strokewidth 1.5 -draw "$2"
}

# Navigation cursors, hot spot (16, 16) in the middle.
cursor "$widgets/ui/Normal State/Pan.png" \
    "line 16,4 16,28 line 4,16 28,16 line 16,4 12,8 line 16,4 20,8 line 16,28 12,24 line 16,28 20,24
     line 4,16 8,12 line 4,16 8,20 line 28,16 24,12 line 28,16 24,20"
cursor "$widgets/ui/Normal State/Orbit.png" \
    "ellipse 16,16 11,6 0,360 line 16,13 16,19 line 13,16 19,16"
cursor "$widgets/ui/Normal State/Dolly.png" \
    "line 16,3 16,29 line 16,3 11,9 line 16,3 21,9 line 16,29 11,23 line 16,29 21,23 line 12,16 20,16"
cursor "$widgets/ui/ui_rotate.png" \
    "arc 5,5 27,27 200,500 line 23,7 27,12 line 27,12 21,13 line 14,16 18,16 line 16,14 16,18"

# The icons of the shortcut table, 32 pixels.
icon "$widgets/ui/ui_new.png" 32 '#3a7bd5' "line 11,9 11,23 line 11,23 21,23 line 21,23 21,13 line 11,9 17,9 line 17,9 21,13"
icon "$widgets/ui/ui_load.png" 32 '#3a7bd5' "line 8,12 8,23 line 8,23 24,23 line 24,23 24,14 line 8,12 14,12 line 14,12 16,14 line 16,14 24,14"
icon "$widgets/ui/ui_save.png" 32 '#3a7bd5' "rectangle 9,9 23,23 line 12,9 12,14 line 12,14 20,14 line 20,14 20,9"
icon "$widgets/ui/ui_delete.png" 32 '#c0392b' "line 10,10 22,22 line 22,10 10,22"
icon "$widgets/ui/ui_manual.png" 32 '#8e44ad' "line 9,22 16,9 line 16,9 23,22 line 23,22 9,22"
icon "$widgets/ui/ui_cam.png" 32 '#8e44ad' "rectangle 8,12 20,22 line 20,15 25,12 line 25,12 25,22 line 25,22 20,19"
icon "$widgets/ui/ui_splat.png" 32 '#8e44ad' "circle 10,11 11,11 circle 16,9 17,9 circle 22,12 23,12 circle 12,17 13,17 circle 19,16 20,16 circle 24,19 25,19 circle 10,23 11,23 circle 17,22 18,22"
icon "$widgets/ui/ui_grid.png" 32 '#8e44ad' "line 8,12 24,12 line 8,20 24,20 line 12,8 12,24 line 20,8 20,24"
icon "$widgets/ui/ui_pointLabel.png" 32 '#8e44ad' "circle 11,21 13,21 line 14,18 18,12 line 18,12 25,12"
icon "$widgets/ui/ui_dist.png" 32 '#8e44ad' "line 8,16 24,16 line 8,12 8,20 line 24,12 24,20"
icon "$widgets/ui/ui_bgimg.png" 32 '#8e44ad' "rectangle 8,9 24,23 line 8,21 14,15 line 14,15 18,19 line 18,19 20,17 line 20,17 24,21"
icon "$widgets/ui/ui_guiding.png" 32 '#8e44ad' "line 8,24 24,8 line 8,18 18,8 line 14,24 24,14"
icon "$widgets/ui/Normal State/Selection-Normal.png" 32 '#27ae60' "rectangle 9,10 23,22"
icon "$widgets/ui/Normal State/Lasso.png" 32 '#27ae60' "ellipse 16,14 8,5 0,360 line 12,18 10,25"
icon "$widgets/ui/Normal State/WCS.png" 32 '#d35400' "line 10,22 24,22 line 10,22 10,8 line 10,22 18,14"
icon "$widgets/ui/Normal State/Define-Ref-Mesure.png" 32 '#d35400' "line 8,20 24,20 line 8,16 8,24 line 24,16 24,24 line 12,12 20,12"
icon "$widgets/ui/Normal State/Create-Ref-line.png" 32 '#d35400' "line 9,23 23,9 circle 9,23 11,23 circle 23,9 25,9"
icon "$widgets/ui/Normal State/Create-Distance-Mesaure.png" 32 '#d35400' "line 8,22 24,10 line 8,18 8,26 line 24,6 24,14"
icon "$widgets/ui/Normal State/Photo_Lock.png" 32 '#16a085' "rectangle 10,15 22,24 arc 12,8 20,20 180,360"
icon "$widgets/ui/ui_aniCreate.png" 32 '#2c3e50' "line 16,9 16,23 line 9,16 23,16"
icon "$widgets/ui/ui_aniDelete.png" 32 '#2c3e50' "line 9,16 23,16"
icon "$widgets/ui/ui_aniEdit.png" 32 '#2c3e50' "line 10,22 21,11 line 10,22 10,18 line 10,22 14,22"
icon "$widgets/MainWindows/fileinfo-16.png" 16 '#3a7bd5' "line 8,4 8,5 line 8,7 8,12"
# The point-creation icon of the table is a cursor image, hot spot (8, 22) as the point cursor's.
cursor "$widgets/cursors/cur_pNormal.png" "line 8,14 8,30 line 0,22 16,22 circle 8,22 11,22"

# The main window's own: its icon, the creation cursors and the line tool's icon.
icon "$window/ui/logo.png" 64 '#1f4e79' "ellipse 32,32 18,18 0,360 line 20,40 32,22 line 32,22 44,40 line 44,40 20,40"
cursor "$window/cursors/cur_calpan.png" "line 1,1 1,13 line 1,1 13,1 line 1,1 20,20 line 16,26 26,16"
cursor "$window/cursors/cur_pAdd.png" "line 9,17 9,31 line 2,25 16,25 circle 9,25 12,25 line 24,4 24,14 line 19,9 29,9"
cursor "$window/cursors/cur_point.png" "line 8,14 8,30 line 0,22 16,22 circle 8,22 11,22"
icon "$window/modeling/CreateLine_new.png" 32 '#d35400' "line 9,23 23,9 circle 9,23 11,23 circle 23,9 25,9"
# The about box's banner, as wide as the box: a blue band with the icon's mark.
write "$window/ui/banniere_finale.png" -size 696x180 gradient:'#1d3a5c-#4f86b8' -fill none -stroke white \
    -strokewidth 5 -draw "ellipse 90,90 54,54 0,360 line 54,120 90,54 line 90,54 126,120 line 126,120 54,120"

# The floating menu bar: its two ends, the middle and the separator, 50 pixels high. Outside the ends'
# rounded corners the images are pure green without antialiasing: the bar's window mask leaves exactly
# those pixels out.
bar_face() { # <file> <width> <ImageMagick draw command of the opaque part>
    write "$1" -size "$2x50" xc:'#00ff00' \( -size "$2x50" gradient:'#4b5058-#24272b' \) \
        \( -size "$2x50" xc:black +antialias -fill white -draw "$3" \) -composite
}
bar_face "$window/ui/toolbar_left.png" 94 "roundrectangle 0,0 130,49 14,14"
bar_face "$window/ui/toolbar_right.png" 34 "roundrectangle -40,0 33,49 14,14"
write "$window/ui/toolbar_center.png" -size 8x50 gradient:'#4b5058-#24272b'
write "$window/ui/Bar_Separator.png" -size 4x50 gradient:'#4b5058-#24272b' \
    -stroke '#17191c' -draw "line 1,10 1,39" -stroke '#6a707a' -draw "line 2,10 2,39"
# A grip on the left end tells where to drag the bar.
convert "$window/ui/toolbar_left.png" -fill '#8a9099' -stroke none \
    -draw "circle 20,17 21,18 circle 20,25 21,26 circle 20,33 21,34 circle 27,17 28,18 circle 27,25 28,26 circle 27,33 28,34" \
    -strip -define png:exclude-chunks=date,time "PNG32:$window/ui/toolbar_left.png"

# The bar's button states made from the normal image: lighter under the pointer, darker when down,
# grey and faint when disabled.
bar_states() { # <normal image> <name>
    write "$window/ui/RollOver/$2_Rollover.png" "$1" -modulate 130,110,100
    write "$window/ui/Down_State/$2_DownState.png" "$1" -modulate 70,100,100
    write "$window/ui/Disable_State/$2_DisableState.png" "$1" -colorspace Gray -modulate 120 \
        -channel A -evaluate multiply 0.5 +channel
}
# The navigation buttons' normal images are the navigation cursors; on the bar they sit on a tile.
bar_tile() { # <cursor image> <name>
    write "$window/ui/$2_tile.png" -size 32x32 xc:none -fill '#5d8fc4' -stroke '#303030' \
        -draw "roundrectangle 2,2 29,29 6,6" "$1" -composite
    bar_states "$window/ui/$2_tile.png" "$2"
    rm "$window/ui/$2_tile.png"
}
icon "$window/ui/Normal State/Selection.png" 32 '#27ae60' "rectangle 9,10 23,22"
icon "$window/ui/Normal State/menu_Create_Ref_point.png" 32 '#d35400' "line 16,8 16,24 line 8,16 24,16 circle 16,16 19,16"
icon "$window/ui/Normal State/Export_Videos.png" 32 '#2c3e50' "rectangle 7,10 20,22 line 20,14 25,11 line 25,11 25,21 line 25,21 20,18"
icon "$window/ui/Normal State/YouTube.png" 32 '#c0392b' "line 12,10 12,22 line 12,10 22,16 line 22,16 12,22"
icon "$window/ui/Normal State/GenerateMesh.png" 32 '#3a7bd5' "line 8,22 16,9 line 16,9 24,22 line 24,22 8,22 line 12,16 20,16 line 16,22 12,16 line 16,22 20,16"
icon "$window/ui/Normal State/Settings.png" 32 '#7f8c8d' "circle 16,16 20,16 line 16,7 16,10 line 16,22 16,25 line 7,16 10,16 line 22,16 25,16"
for name in Selection menu_Create_Ref_point Export_Videos YouTube GenerateMesh Settings; do
    bar_states "$window/ui/Normal State/$name.png" "$name"
done
bar_states "$widgets/ui/Normal State/Lasso.png" Lasso
bar_states "$widgets/ui/Normal State/Photo_Lock.png" Photo_Lock
for name in Pan Dolly Orbit; do
    bar_tile "$widgets/ui/Normal State/$name.png" "$name"
done

# The display panel's icons that the shortcut table has none of, 20 pixels as the panel shows them.
icon "$window/ui/ui_wire.png" 24 '#7f8c8d' "line 5,18 12,5 line 12,5 19,18 line 19,18 5,18 line 12,5 12,18"
icon "$window/ui/ui_wireText.png" 24 '#8e6f4e' "line 5,18 12,5 line 12,5 19,18 line 19,18 5,18 line 12,5 12,18"
icon "$window/ui/ui_text.png" 24 '#8e6f4e' "rectangle 6,6 17,17"
icon "$window/ui/ui_auto.png" 32 '#8e44ad' "circle 10,11 10.5,11 circle 16,9 16.5,9 circle 22,12 22.5,12 circle 12,17 12.5,17 circle 19,16 19.5,16 circle 24,19 24.5,19 circle 10,23 10.5,23 circle 17,22 17.5,22 circle 22,24 22.5,24 circle 14,13 14.5,13"
icon "$window/ui/ui_animPath.png" 32 '#8e44ad' "bezier 7,23 12,6 20,26 25,9 circle 25,9 27,9"

# The manual stitch window's suggestion switch: a wand with a spark at its tip.
icon "$stitch/ui/ui_wand.png" 32 '#f39c12' "line 9,24 19,14 line 22,7 22,13 line 19,10 25,10 line 24,15 26,17"

# The capture wizard: its background (and the development build's), window icon, start-page icons,
# video thumbnails and the photos page's buttons.
splash() { # <file> <bottom colour>
    write "$1" -size 900x565 gradient:'#1d2b3a'-"$2" \
        -fill '#ffffff18' -draw "circle 760,120 760,380" -fill '#ffffff10' -draw "circle 120,520 120,700"
}
splash "$wizard/ui/splash.png" '#4a6d8c'
splash "$wizard/ui/splashDev.png" '#8c4a4a'
icon "$wizard/ui/logoSmall .png" 32 '#3a7bd5' "circle 16,16 16,24 line 16,8 16,24"
icon "$wizard/ui/createIcon.png" 48 '#27ae60' "line 24,12 24,36 line 12,24 36,24"
icon "$wizard/ui/openIcon.png" 48 '#3a7bd5' "line 10,16 10,34 line 10,34 38,34 line 38,34 38,19 line 10,16 20,16 line 20,16 23,19 line 23,19 38,19"
icon "$wizard/ui/emptyIcon.png" 48 '#7f8c8d' "rectangle 14,11 34,37"
icon "$wizard/ui/noIcon.png" 64 '#5a5a5a' "line 20,20 44,44 line 44,20 20,44"
icon "$wizard/ui/compute.png" 32 '#d35400' "line 12,9 12,23 line 12,9 23,16 line 23,16 12,23"
icon "$wizard/ui/organize.png" 32 '#8e44ad' "rectangle 8,8 14,14 rectangle 18,8 24,14 rectangle 8,18 14,24 rectangle 18,18 24,24"
icon "$wizard/ui/minus.png" 20 '#303030' "line 5,10 15,10"
icon "$wizard/ui/plus.png" 20 '#303030' "line 5,10 15,10 line 10,5 10,15"
icon "$wizard/ui/add_photos.png" 64 '#27ae60' "rectangle 14,18 50,46 circle 32,32 32,39 line 50,10 50,22 line 44,16 56,16"
thumb() { # <file> <colour>
    write "$1" -size 96x60 xc:"$2" -fill none -stroke white -strokewidth 2 -draw "line 40,18 40,42 line 40,18 58,30 line 58,30 40,42"
}
thumb "$wizard/ui/1_firstProject_thumb.png" '#2c3e50'
thumb "$wizard/ui/2_navigation_thumb.png" '#16a085'
thumb "$wizard/ui/3_meshDetail_thumb.png" '#8e44ad'
thumb "$wizard/ui/4_animations_thumb.png" '#c0392b'
