#!/usr/bin/env bash
# usage: tools/frame_pictures/make_pictures.sh BIN_DIR [OUT_DIR]
#
# Makes the docs' pictures from the built-in sample with the programs of a build's BIN_DIR
# (frame_pictures among them) into OUT_DIR (default docs/pictures/ of this checkout):
#   run.gif      the README's: the viewer's own GIF recording of the run's first 40 frames,
#                at scale 1 (VIEWER_RECORD, Esc after 40 frames)
#   points.png faces.png buckets.png spans.png frame.png
#                docs/viewer.md's: frame 400's stages (frame_pictures --frame 400)
# The same build makes the same bytes again.
set -euo pipefail
usage() {
  sed -n '2,11s/^# \{0,1\}//p' "$0"
}
if [ $# = 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  usage
  exit 0
fi
[ $# -ge 1 ] && [ $# -le 2 ] || { usage >&2 && exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(realpath "$1")
out=$(realpath -m "${2:-$root/docs/pictures}")
# The run's length in the GIF, and the frame whose stages are shown.
gif_frames=40
stage_frame=400

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/tools/scripts/prepare_chain.sh" "$bin" "$work" >"$work/chain.log"
mkdir -p "$out"
cd "$work"
VIEWER_DISPLAY=headless VIEWER_RECORD="$out/run.gif" VIEWER_RECORD_SCALE=1 \
  VIEWER_ESC_AFTER=$gif_frames "$bin/viewer" </dev/null >viewer.log
"$bin/frame_pictures" --frame $stage_frame "$out"
echo "\"$out/run.gif\": the first $gif_frames frames, $(stat -c %s "$out/run.gif") bytes"
