#!/usr/bin/env bash
# usage: make_picture_seeds.sh [DIR]
# Writes the picture target's seed inputs to DIR (default fuzz/corpus/picture): small PNG and
# JPEG files of several layouts, made with ImageMagick, and a short .scx.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/../tools/scripts/usage.sh"
if [ $# = 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  usage
  exit 0
fi
[ $# -le 1 ] || { usage >&2 && exit 2; }
out=${1:-$(dirname "$0")/corpus/picture}
mkdir -p "$out"
convert -size 24x16 gradient:red-blue "$out/rgb.png"
convert -size 16x16 gradient:white-black -colors 8 "PNG8:$out/palette.png"
convert -size 8x8 xc:gray50 -alpha set -channel A -evaluate set 40% "$out/grey_alpha.png"
convert -size 12x12 gradient:green-yellow -depth 16 "$out/deep.png"
convert -size 20x10 gradient:navy-orange -quality 80 "$out/photo.jpg"
convert -size 8x8 gradient:white-black -colorspace Gray "$out/grey.jpg"
head -c 900 /dev/zero | tr '\0' '\077' >"$out/short.scx"
