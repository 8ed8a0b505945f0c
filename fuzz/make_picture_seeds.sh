#!/usr/bin/env bash
# Writes the picture target's seed inputs: small PNG and JPEG files of several layouts, made
# with ImageMagick, and a short .scx.
set -euo pipefail
out=${1:-$(dirname "$0")/corpus/picture}
mkdir -p "$out"
convert -size 24x16 gradient:red-blue "$out/rgb.png"
convert -size 16x16 gradient:white-black -colors 8 "PNG8:$out/palette.png"
convert -size 8x8 xc:gray50 -alpha set -channel A -evaluate set 40% "$out/grey_alpha.png"
convert -size 12x12 gradient:green-yellow -depth 16 "$out/deep.png"
convert -size 20x10 gradient:navy-orange -quality 80 "$out/photo.jpg"
convert -size 8x8 gradient:white-black -colorspace Gray "$out/grey.jpg"
head -c 900 /dev/zero | tr '\0' '\077' >"$out/short.scx"
