#!/usr/bin/env bash
# usage: bench/models/big_model.sh [--before BUILD_DIR] [--runs N]
# A big model from the command to its first frame: a sphere grid of 2,000,000 faces as OBJ and
# as binary PLY and one of 1,000,000 faces as OBJ, made by make_big_models. For each, natively:
# `korvander --record x.gif MODEL` in an installed tree (VIEWER_DUMP set, so the first frame is
# the moment DIR/frame_0001.raw is written: its modification time; VIEWER_ESC_AFTER=1 ends the
# run there), N runs, alternated with BUILD_DIR's (a Release build of an older commit, its
# sources named by its CMakeCache) when given; then the steps of this tree, one at a time: the
# preparation's (big_model_steps: the import in its child, the weld, the simplifier, the scale),
# the converter, the packer and the viewer's run to its first frame; the rest of the door's time
# is the scripts' own (korvander, prepare_chain.sh) and the programs' start. Then the page
# (build/web/site, headless Chromium, and the older tree's site when it has one built): the
# 2,000,000-face PLY and the 1,000,000-face OBJ chosen with its file button, to the message and to
# the first frame after it (big_model_page.mjs).
# Run ./web.sh --build-only and the page tests' npm ci first; builds this tree in build/bench.
# Whole runs are not pinned: the import runs in a child beside its parent.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/../../tools/scripts/usage.sh"
if [ $# = 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  usage
  exit 0
fi
before=
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --before) [ $# -ge 2 ] || { usage >&2 && exit 2; }; before=$(realpath "$2") && shift 2 ;;
    --runs) [ $# -ge 2 ] || { usage >&2 && exit 2; }; runs=$2 && shift 2 ;;
    *) usage >&2 && exit 2 ;;
  esac
done
cd "$(dirname "$0")/../.."
root=$PWD
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKXL_BUILD_BENCH=ON -DKXL_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j 4 >/dev/null
work=$root/build/bench/big_model
rm -rf "$work"
mkdir -p "$work"
build/bench/bench/models/make_big_models "$work"

# Each tree installed as `cmake --install` lays it out, the door script included.
cmake --install build/bench --prefix "$work/after" >/dev/null
trees=(after)
before_source=
if [ -n "$before" ]; then
  before_source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$before/CMakeCache.txt")
  cmake --install "$before" --prefix "$work/before" >/dev/null
  trees=(before after)
fi

# Seconds from `korvander --record` to the first frame written, for TREE and MODEL.
first_frame() {
  local tree=$1 model=$2 start
  rm -rf "$work/dump" "$work/x.gif"
  mkdir "$work/dump"
  start=$(date +%s.%N)
  VIEWER_DUMP=$work/dump VIEWER_ESC_AFTER=1 "$work/$tree/bin/korvander" --record "$work/x.gif" \
    "$work/$model" >/dev/null
  echo "$(stat -c %.9Y "$work/dump/frame_0001.raw") - $start" | bc
}
echo "natively, korvander --record x.gif MODEL to the first frame (s, $runs runs each):"
for model in sphere_2m.obj sphere_2m.ply sphere_1m.obj; do
  declare -A seen=()
  for _ in $(seq "$runs"); do
    for tree in "${trees[@]}"; do seen[$tree]+=" $(first_frame "$tree" "$model")"; done
  done
  for tree in "${trees[@]}"; do printf '  %-14s %-7s%s\n' "$model" "$tree" "${seen[$tree]}"; done
  unset seen
done

# The steps, each on its own.
bin=$root/build/bench/bin
ms() { echo "($(date +%s%N) - $1) / 1000000" | bc; }
for model in sphere_2m.obj sphere_2m.ply sphere_1m.obj; do
  echo "steps of $model (ms):"
  build/bench/bench/models/big_model_steps "$work/$model" | sed 's/^/  /'
  step=$work/steps
  rm -rf "$step" && mkdir -p "$step/dump" && cd "$step"
  t=$(date +%s%N)
  scale=$("$bin/mesh_to_3ds" "$work/$model" model.3ds | sed -n 's/^scale: //p')
  echo "  mesh_to_3ds  $(ms "$t") (the program, its start included)"
  t=$(date +%s%N)
  "$bin/converter" model.3ds zarvok.dcc "$scale" >/dev/null
  echo "  converter    $(ms "$t")"
  "$bin/make_sample_assets" . >/dev/null
  t=$(date +%s%N)
  "$bin/packer" >/dev/null
  echo "  packer       $(ms "$t")"
  t=$(date +%s%N)
  VIEWER_DISPLAY=headless VIEWER_RECORD=x.gif VIEWER_DUMP=dump VIEWER_ESC_AFTER=1 "$bin/viewer" \
    </dev/null >/dev/null
  echo "  viewer       $(echo "($(stat -c %.9Y dump/frame_0001.raw) * 1000000000 - $t) / 1000000" | bc) (to its first frame)"
  cd "$root"
done

for site in ${before_source:+"$before_source/build/web/site"} "$root/build/web/site"; do
  [ -d "$site" ] || continue
  echo "the page ($site), file chosen to the message and to the first frame:"
  node bench/models/big_model_page.mjs "$site" "$runs" "$work/sphere_2m.ply" "$work/sphere_1m.obj" |
    sed 's/^/  /'
done
