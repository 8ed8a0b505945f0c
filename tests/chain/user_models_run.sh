#!/usr/bin/env bash
# Models nobody here wrote, in the formats users bring (OBJ, STL, PLY from Debian's
# assimp-testmodels), through the same preparation as ./demo.sh and a recorded headless run: the
# recording must hold every presented frame and the object must show in the first one.
#   user_models_run.sh BIN_DIR SCRATCH_DIR
set -euo pipefail
bin=$(realpath "$1")
scratch=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
models=/usr/share/assimp/models
if [ ! -d "$models" ]; then
  echo "skipped: assimp-testmodels is not installed"
  exit 77
fi
command -v identify >/dev/null || { echo "skipped: ImageMagick is not installed"; exit 77; }
rm -rf "$scratch"
status=0
for model in OBJ/spider.obj STL/Spider_ascii.stl PLY/Wuson.ply; do
  work=$scratch/$(basename "$model")
  "$root/tools/scripts/prepare_chain.sh" "$bin" "$work" "$models/$model" >/dev/null
  (cd "$work" && VIEWER_DISPLAY=headless VIEWER_ESC_AFTER=12 VIEWER_RECORD=run.gif \
    VIEWER_DUMP=frames "$bin/viewer" >viewer.out </dev/null)
  frames=$(identify "$work/run.gif" | wc -l)
  tail -c +779 "$work/my1.scx" | head -c 65280 >"$work/background.raw"
  drawn=$({ cmp -l "$work/background.raw" "$work/frames/frame_0001.raw" || true; } | wc -l)
  echo "$model: $frames frames recorded, $drawn pixels of the first frame show the object"
  grep -q "03: Terminated by user" "$work/viewer.out" || { echo "  viewer: $(cat "$work/viewer.out")"; status=1; }
  [ "$frames" = 12 ] || status=1
  [ "$drawn" -gt 500 ] || status=1
done
exit $status
