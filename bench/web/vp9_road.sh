#!/usr/bin/env bash
# usage: bench/web/vp9_road.sh NATIVE_BIN_DIR
# The road the page's WebM did not take, measured: Debian's libvpx source built for the web with
# emscripten (and natively from the same C, no SIMD, for comparison) into build/vpx-road, then
# vp9_road.c encoding the sample's 1000 frames at the native recorder's VP9 settings on one
# thread, under node and natively: the best of three encode times, the bytes and the mean error
# per colour component (NATIVE_BIN_DIR's viewer, prepare_chain.sh and video_probe).
set -euo pipefail
. "$(dirname "$(realpath "$0")")/../../tools/scripts/usage.sh"
if [ $# = 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  usage
  exit 0
fi
[ $# = 1 ] || { usage >&2 && exit 2; }
bin=$(realpath "$1")
cd "$(dirname "$0")/../.."
root=$PWD
out=$root/build/vpx-road
. tools/scripts/emscripten_env.sh
. tools/scripts/debian_sources.sh
debian_sources_at "$out"
fetch_source libvpx
options=(--target=generic-gnu --disable-vp8 --disable-vp9-decoder --disable-examples --disable-tools
  --disable-docs --disable-unit-tests --disable-multithread --enable-static --disable-shared
  --extra-cflags=-O3)
for form in web native; do
  if [ ! -f "$out/$form/libvpx.a" ]; then
    rm -rf "$out/$form" && mkdir -p "$out/$form"
    if [ $form = web ]; then
      (cd "$out/$form" && emconfigure "$out/sources/libvpx/configure" "${options[@]}" >/dev/null 2>&1 &&
        emmake make -j 6 >/dev/null 2>&1)
    else
      (cd "$out/$form" && "$out/sources/libvpx/configure" "${options[@]}" >/dev/null 2>&1 && make -j 6 >/dev/null 2>&1)
    fi
  fi
done
emcc -O2 -I "$out/sources/libvpx" -I "$out/web" bench/web/vp9_road.c "$out/web/libvpx.a" \
  -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -o "$out/vp9_road.js" 2>/dev/null
cc -O2 -I "$out/sources/libvpx" -I "$out/native" bench/web/vp9_road.c "$out/native/libvpx.a" -lm \
  -o "$out/vp9_road"

sample=$out/sample
rm -rf "$sample"
tools/scripts/prepare_chain.sh "$bin" "$sample" >/dev/null
mkdir "$sample/frames"
(cd "$sample" && VIEWER_DISPLAY=headless VIEWER_DUMP=frames "$bin/viewer" >/dev/null)
best() { sort -n | head -n 1; }
for form in web native; do
  if [ $form = web ]; then run=("${kxl_node[@]}" "$out/vp9_road.js"); else run=("$out/vp9_road"); fi
  ms=$(for i in 1 2 3; do "${run[@]}" "$sample/frames" "$sample/my1.scx" "$out/$form.ivf" | awk '{print $5}'; done | best)
  error=$("$bin/video_probe" "$out/$form.ivf" "$sample/frames" "$sample/my1.scx" | awk '/worst/ {print $2}')
  echo "libvpx $form ($([ $form = web ] && echo node || echo native), one thread): $ms ms for 1000 frames, $(stat -c %s "$out/$form.ivf") bytes, mean error $error on the worst frame"
done
