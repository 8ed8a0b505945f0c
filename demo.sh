#!/usr/bin/env bash
# ./demo.sh [MODEL] [PICTURE]
#
# Builds the programs and runs the whole chain in build/demo/:
#   model -> .3ds (mesh_to_3ds, for formats other than .3ds) -> converter -> packer -> viewer
# With no arguments it uses the built-in sample model and picture. MODEL is any format assimp
# reads (.3ds, .obj, .ply, .stl, .gltf, .glb, .fbx, .dae, ...); PICTURE is a PNG, a JPEG or a
# .scx. The scale divisor comes from meshinfo, so the model fills the view. The viewer opens a
# window when a display is available (Esc stops it), and otherwise records build/demo/demo.gif.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

tools/scripts/ensure_packages.sh cmake g++ make pkg-config libsdl2-dev libgif-dev libpng-dev \
  libjpeg-dev libimagequant-dev libassimp-dev libgtest-dev libgmock-dev

build=build/release
mkdir -p build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKXL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >build/release-build.log 2>&1 ||
  { cat build/release-build.log >&2; echo "demo: the build failed" >&2; exit 1; }
bin="$root/$build/bin"
demo=build/demo
rm -f "$demo/demo.gif"
tools/scripts/prepare_chain.sh "$bin" "$demo" "$@"
cd "$demo"

name=${1:+$(basename "$1")}
export VIEWER_TITLE="viewer - ${name:-the sample knot}"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${VIEWER_DISPLAY:-auto}" != headless ]; then
  echo "viewer: press Esc in the window to stop (it stops by itself after 1000 frames)."
  VIEWER_DISPLAY=window "$bin/viewer"
else
  echo "viewer: no display here; recording the 1000 frames instead."
  VIEWER_DISPLAY=headless VIEWER_RECORD=demo.gif "$bin/viewer" </dev/null
  echo "Recorded $root/$demo/demo.gif"
fi
