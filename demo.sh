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

fail() {
  echo "demo: $*" >&2
  exit 1
}

model=${1:-}
picture=${2:-}
if [ -n "$model" ]; then
  [ -e "$model" ] || fail "$model: no such file"
  [ -f "$model" ] || fail "$model: not a regular file"
  model=$(realpath "$model")
fi
if [ -n "$picture" ]; then
  [ -e "$picture" ] || fail "$picture: no such file"
  [ -f "$picture" ] || fail "$picture: not a regular file"
  picture=$(realpath "$picture")
fi

tools/scripts/ensure_packages.sh cmake g++ make pkg-config libsdl2-dev libgif-dev libpng-dev \
  libjpeg-dev libimagequant-dev libassimp-dev libgtest-dev libgmock-dev

build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKXL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null 2>build/release-build.log ||
  { cat build/release-build.log >&2; fail "the build failed"; }
bin="$root/$build/bin"

demo=build/demo
mkdir -p "$demo"
cd "$demo"
rm -f test.kvx zarvok.dcc my1.scx model.3ds demo.gif

# The model, as a .3ds file.
if [ -z "$model" ]; then
  "$bin/make_sample_assets" . >/dev/null
  mv sample.3ds model.3ds
  name="the sample knot"
  [ -n "$picture" ] && rm -f my1.scx
else
  name=$(basename "$model")
  case "${model,,}" in
    *.3ds) cp "$model" model.3ds ;;
    *) "$bin/mesh_to_3ds" "$model" model.3ds >/dev/null || fail "$name: cannot be turned into a mesh" ;;
  esac
fi

# The picture.
if [ -n "$picture" ]; then
  case "${picture,,}" in
    *.scx) cp "$picture" my1.scx ;;
    *.png | *.jpg | *.jpeg) "$bin/picture" to-scx "$picture" my1.scx ;;
    *) fail "$(basename "$picture"): a picture must be a .png, .jpg, .jpeg or .scx file" ;;
  esac
elif [ ! -e my1.scx ]; then
  "$bin/make_sample_assets" . >/dev/null
  rm -f sample.3ds
fi

info=$("$bin/meshinfo" model.3ds) || fail "$name: $(printf '%s' "$info" | tail -n 1)"
scale=$(printf '%s\n' "$info" | sed -n 's/^scale: //p')
[ -n "$scale" ] || fail "$name: has no mesh the converter can take"
echo "$name: scale divisor $scale"

"$bin/converter" model.3ds zarvok.dcc "$scale" >converter.log 2>&1 ||
  { tail -n 3 converter.log >&2; fail "$name: the converter stopped"; }
echo "converter: $(tail -n 1 converter.log) object(s) written to zarvok.dcc"
"$bin/packer" || fail "the packer stopped"
echo
echo "packer: test.kvx written ($(stat -c %s test.kvx) bytes)"

export VIEWER_TITLE="viewer - $name"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${VIEWER_DISPLAY:-auto}" != headless ]; then
  echo "viewer: press Esc in the window to stop (it stops by itself after 1000 frames)."
  VIEWER_DISPLAY=window "$bin/viewer"
else
  echo "viewer: no display here; recording the 1000 frames instead."
  VIEWER_DISPLAY=headless VIEWER_RECORD=demo.gif "$bin/viewer" </dev/null
  echo "Recorded $root/$demo/demo.gif"
fi
