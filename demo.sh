#!/usr/bin/env bash
# Builds the three programs and runs the whole chain on the built-in sample:
#   make_sample_assets -> converter -> packer -> viewer
# in build/demo/. Shows the object turning in a window, or, where no display is available,
# records it to build/demo/demo.gif.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

tools/scripts/ensure_packages.sh cmake g++ make pkg-config libsdl2-dev libgif-dev libpng-dev \
  libjpeg-dev libimagequant-dev libassimp-dev libgtest-dev libgmock-dev

build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKXL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
bin="$root/$build/bin"

demo=build/demo
mkdir -p "$demo"
cd "$demo"
scale=$("$bin/make_sample_assets" . | sed -n 's/^scale: //p')
echo "Sample model sample.3ds and picture my1.scx made (scale divisor $scale)."
"$bin/converter" sample.3ds zarvok.dcc "$scale" >converter.log
echo "converter: $(tail -n 1 converter.log) object(s) written to zarvok.dcc"
"$bin/packer"
echo
echo "packer: test.kvx written ($(stat -c %s test.kvx) bytes)"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${VIEWER_DISPLAY:-auto}" != headless ]; then
  echo "viewer: press Esc in the window to stop (it stops by itself after 1000 frames)."
  VIEWER_DISPLAY=window "$bin/viewer"
else
  echo "viewer: no display here; recording the 1000 frames instead."
  VIEWER_DISPLAY=headless VIEWER_RECORD=demo.gif "$bin/viewer" </dev/null
  echo "Recorded $root/$demo/demo.gif"
fi
