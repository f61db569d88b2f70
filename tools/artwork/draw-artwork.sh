#!/bin/sh
# Draws the launcher's own artwork with ImageMagick (installed by
# tools/setup-debian.sh):
# - res/launcher.ico, the window icon: a gold shield bearing a "T" on the
#   launcher's dark panel colour, in the sizes 16, 24, 32, 48, 64 and 256;
# - src/ui/artwork/*.png, the theme's drop-down arrows and check mark, which
#   style sheets can only take as pictures; each also as NAME@2x.png at twice
#   the size, which the toolkit picks on screens scaled 150% and more.
set -eu
cd "$(dirname "$0")/../.."

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

convert -size 256x256 xc:none \
  -fill '#24201b' -stroke '#8b6a2b' -strokewidth 10 -draw 'roundrectangle 8,8 247,247 44,44' \
  -fill '#d2a64a' -stroke '#e0b65a' -strokewidth 6 \
  -draw 'path "M 128,34 L 206,60 C 206,130 186,178 128,222 C 70,178 50,130 50,60 Z"' \
  -fill '#171513' -stroke none \
  -draw 'rectangle 82,78 174,104' \
  -draw 'rectangle 114,78 142,182' \
  "$work/launcher-256.png"

mkdir -p res
convert "$work/launcher-256.png" -depth 8 -define icon:auto-resize=256,64,48,32,24,16 res/launcher.ico
# The same sizes for Linux desktops' icon theme.
for size in 256 64 48 32 24 16; do
  mkdir -p "res/icons/hicolor/${size}x${size}/apps"
  convert "$work/launcher-256.png" -resize "${size}x${size}" -depth 8 \
    "PNG32:res/icons/hicolor/${size}x${size}/apps/tallemor-launcher.png"
done

# Drawn at four times the size and scaled down for smooth edges; @2x from the
# same drawing.
mkdir -p src/ui/artwork
arrow() {
  convert -size 40x24 xc:none -fill "$1" -stroke none -draw 'polygon 0,0 40,0 20,24' "PNG32:$work/$2.png"
  convert "$work/$2.png" -resize 10x6 -depth 8 "PNG32:src/ui/artwork/$2.png"
  convert "$work/$2.png" -resize 20x12 -depth 8 "PNG32:src/ui/artwork/$2@2x.png"
}
arrow '#d2a64a' arrow-down-gold
arrow '#e0b65a' arrow-down-gold-bright
convert -size 44x44 xc:none -fill none -stroke '#e0b65a' -strokewidth 9 \
  -draw 'polyline 6,23 17,34 38,10' "PNG32:$work/check-mark.png"
convert "$work/check-mark.png" -resize 11x11 -depth 8 PNG32:src/ui/artwork/check-mark.png
convert "$work/check-mark.png" -resize 22x22 -depth 8 PNG32:src/ui/artwork/check-mark@2x.png
