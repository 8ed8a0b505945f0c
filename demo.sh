#!/usr/bin/env bash
# usage: ./demo.sh [--record FILE] [--no-simplify] [--one-sided] [MODEL] [PICTURE]
#
# Builds the programs and runs the whole chain in build/demo/:
#   model -> .3ds (mesh_to_3ds: the one preparation) -> converter -> packer -> viewer
# With no arguments it uses the built-in sample model and picture. MODEL is any format assimp
# reads (.3ds, .obj, .ply, .stl, .gltf, .glb, .fbx, .dae, ...); PICTURE is a PNG, a JPEG or a
# .scx. The scale divisor is meshinfo's, so the model fills the view. The viewer opens a
# window when one can be opened (Esc stops it), and otherwise records build/demo/demo.gif.
# --record FILE records the run to FILE as well, with or without a window. A model past the
# viewer's limits is simplified to fit unless --no-simplify; an open one is drawn from both sides
# unless --one-sided.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/tools/scripts/usage.sh"
record=
preparation=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --record)
      [ -n "${2:-}" ] || { echo "demo: --record needs a file name" >&2; exit 1; }
      # The viewer runs in build/demo/: the name is taken from where the demo was started.
      record=$(realpath -m -- "$2")
      shift 2
      ;;
    --no-simplify | --one-sided) preparation+=("$1"); shift ;;
    *) break ;;
  esac
done
if [ $# -gt 2 ]; then
  echo "demo: too many arguments: a MODEL and a PICTURE at most" >&2
  usage >&2
  exit 1
fi
# MODEL and PICTURE too are named from where the demo was started, not from the checkout.
paths=()
for argument in "$@"; do paths+=("$(realpath -m -- "$argument")"); done
set -- "${paths[@]}"
cd "$(dirname "$0")"
root=$(pwd)
# No recording goes over a file handed to the demo, nor is one cleared for it (the same file by
# device and inode, whatever its name).
for file in "$@"; do
  if [ -n "$record" ] && [ "$record" -ef "$file" ]; then
    echo "demo: --record $record would write over $(basename "$file"), which it was handed" >&2
    exit 1
  fi
  if [ build/demo/demo.gif -ef "$file" ]; then
    echo "demo: $file is the demo's own recording, which it writes over: copy it elsewhere first" >&2
    exit 1
  fi
done

tools/scripts/ensure_packages.sh cmake g++ make pkg-config libsdl2-dev libgif-dev libpng-dev \
  libjpeg-dev libimagequant-dev libassimp-dev libmeshoptimizer-dev libxxhash-dev zlib1g-dev \
  libgtest-dev libgmock-dev \
  libavcodec-dev libavformat-dev libswscale-dev libavutil-dev

build=build/release
mkdir -p build
echo "demo: building the programs in $build (a minute or so the first time)."
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKXL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >build/release-build.log 2>&1 ||
  { cat build/release-build.log >&2; echo "demo: the build failed" >&2; exit 1; }
bin="$root/$build/bin"
demo=build/demo
rm -f "$demo/demo.gif"
tools/scripts/prepare_chain.sh ${preparation[@]+"${preparation[@]}"} "$bin" "$demo" "$@"
cd "$demo"

name=${1:+$(basename "$1")}
export VIEWER_TITLE="viewer - ${name:-the sample knot}"

# Runs the viewer headless, recording to $1.
record_headless() {
  VIEWER_DISPLAY=headless VIEWER_RECORD=$1 "$bin/viewer" </dev/null || {
    echo "demo: the recording to $1 failed" >&2
    exit 1
  }
}
say_recorded() {
  echo "Recorded $1 ($(stat -c %s "$1") bytes)"
}

target=${record:-$root/$demo/demo.gif}
status=0
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${VIEWER_DISPLAY:-auto}" != headless ]; then
  echo "viewer: opening a window; press Esc in it to stop (it stops by itself after 1000 frames)."
  VIEWER_DISPLAY=window VIEWER_RECORD=$record "$bin/viewer" 2>viewer.err || status=$?
  if [ "$status" = 2 ] && grep -q "no window can be opened" viewer.err; then
    why=$(sed -n 's/.*no window can be opened: //p' viewer.err)
    echo "viewer: no window could be opened ($why); recording the 1000 frames instead."
    record_headless "$target"
    say_recorded "$target"
  else
    cat viewer.err >&2
    [ "$status" = 0 ] || { echo "demo: the viewer ended with exit code $status" >&2; exit 1; }
    [ -z "$record" ] || say_recorded "$record"
  fi
else
  echo "viewer: no display here; recording the 1000 frames instead."
  record_headless "$target"
  say_recorded "$target"
fi
