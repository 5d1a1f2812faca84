#!/usr/bin/env bash
# Draws the Velkar mark (a vault door with a keyhole on a rounded blue tile) once at 1024 px and makes every
# icon file from it. Run from anywhere; writes icons/ and commits nothing.
#   icons/32x32.png, 128x128.png, 128x128@2x.png (256 px), icon.icns, icon.ico (32, 16, 24, 48, 64, 256;
#   every image PNG-compressed, in that order, as the Windows icon group wants them).
# Needs ImageMagick 6 (`convert`) and icnsutils (`png2icns`). The output is reproducible: PNG time stamps and
# other metadata are stripped.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/icons"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

png() {  # png SOURCE SIZE DEST: a plain 8-bit RGBA PNG without metadata
  convert "$1" -filter Lanczos -resize "$2x$2" -define png:exclude-chunks=date,time -strip \
    -define png:color-type=6 -define png:bit-depth=8 "PNG32:$3"
}

# The master: tile with a vertical gradient, gold door ring with eight bolt heads, keyhole.
tile="$work/tile.png"
convert -size 1024x1024 gradient:'#2f6fa3'-'#12304f' "$work/gradient.png"
convert -size 1024x1024 xc:none -fill white -draw "roundrectangle 56,56 967,967 210,210" "$work/mask.png"
convert "$work/gradient.png" "$work/mask.png" -alpha off -compose CopyOpacity -composite "$tile"
convert "$tile" \
  -fill '#0d2238' -stroke none -draw "circle 512,512 512,180" \
  -fill none -stroke '#e9c46a' -strokewidth 72 -draw "circle 512,512 512,200" \
  -stroke none -fill '#e9c46a' \
  -draw "circle 726,601 748,601" -draw "circle 601,726 623,726" -draw "circle 423,726 445,726" -draw "circle 298,601 320,601" \
  -draw "circle 298,423 320,423" -draw "circle 423,298 445,298" -draw "circle 601,298 623,298" -draw "circle 726,423 748,423" \
  -draw "circle 512,452 512,362" \
  -draw "polygon 462,480 562,480 606,690 418,690" \
  -draw "roundrectangle 418,650 606,700 20,20" \
  "$work/master.png"

png "$work/master.png" 32 "$out/32x32.png"
png "$work/master.png" 128 "$out/128x128.png"
png "$work/master.png" 256 "$out/128x128@2x.png"

sizes=(32 16 24 48 64 256)
for s in "${sizes[@]}" 128 512 1024; do png "$work/master.png" "$s" "$work/$s.png"; done

png2icns "$out/icon.icns" "$work/16.png" "$work/32.png" "$work/48.png" "$work/128.png" "$work/256.png" \
  "$work/512.png" "$work/1024.png" >/dev/null

# icon.ico by hand: ImageMagick stores images under 256 px as bitmaps, but every image here must be PNG.
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
{
  le16 0; le16 1; le16 ${#sizes[@]}                     # reserved, type 1 = icon, image count
  offset=$((6 + 16 * ${#sizes[@]}))
  for s in "${sizes[@]}"; do
    n=$(stat -c %s "$work/$s.png")
    d=$((s == 256 ? 0 : s))                             # 0 stands for 256
    printf "\\x$(printf %02x $d)\\x$(printf %02x $d)"   # width, height
    printf '\x00\x00'                                   # palette size, reserved
    le16 1; le16 32                                     # planes, bits per pixel
    le32 "$n"; le32 "$offset"
    offset=$((offset + n))
  done
  for s in "${sizes[@]}"; do cat "$work/$s.png"; done
} >"$out/icon.ico"

echo "icons written to $out"
