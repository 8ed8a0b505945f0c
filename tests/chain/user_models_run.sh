#!/usr/bin/env bash
# Models nobody here wrote, in the formats users bring (OBJ, STL, PLY and a .3ds of several
# objects from Debian's assimp-testmodels), through the same preparation as ./demo.sh and a
# recorded headless run: the recording must hold every presented frame and the object must show
# in the first one; the merged .3ds must show more than its first object alone.
#   user_models_run.sh BIN_DIR SCRATCH_DIR
. "$(dirname "$0")/../support/script_preamble.sh" || exit 1
bin=$(realpath "$1")
scratch=$2
models=/usr/share/assimp/models
if [ ! -d "$models" ]; then
  echo "skipped: assimp-testmodels is not installed"
  exit 77
fi
needs_commands identify
rm -rf "$scratch"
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

# Pixels of frame N in DIR that differ from the picture.
drawn_pixels() {
  { cmp -l "$1/background.raw" "$1/frames/frame_$(printf %04d "$2").raw" || true; } | wc -l
}
# Dumps 12 headless frames of the test.kvx in DIR.
run_viewer() {
  (cd "$1" && VIEWER_DISPLAY=headless VIEWER_ESC_AFTER=12 VIEWER_DUMP=frames "$bin/viewer" \
    >viewer.out </dev/null)
  tail -c +779 "$1/my1.scx" | head -c 65280 >"$1/background.raw"
}

# A .3ds of several objects goes through the merge: every frame must show more of the model
# than the first object alone (the file as the converter takes it, at the same scale), which is
# all the packer would keep without the merge.
model=3DS/cubes_with_alpha.3DS
merged=$scratch/merged
said=$("$root/tools/scripts/prepare_chain.sh" "$bin" "$merged" "$models/$model")
scale=$(printf '%s\n' "$said" | sed -n 's/.*: scale divisor //p')
objects=$(printf '%s\n' "$said" | grep -c 'objects merged into one$' || true)
[ "$objects" = 1 ] || { echo "$model: no merge was said: $said"; status=1; }
run_viewer "$merged"
alone=$scratch/first_alone
mkdir -p "$alone"
cp "$merged/my1.scx" "$alone/"
(cd "$alone" && "$bin/converter" "$models/$model" zarvok.dcc "$scale" >/dev/null &&
  "$bin/packer" >/dev/null)
run_viewer "$alone"
fewer=0
for frame in $(seq 1 12); do
  whole=$(drawn_pixels "$merged" "$frame")
  first=$(drawn_pixels "$alone" "$frame")
  [ "$frame" = 1 ] && echo "$model: $(printf '%s\n' "$said" | head -n 1); frame 1 shows $whole pixels of the merged model, $first of the first object alone"
  [ "$whole" -gt "$first" ] || fewer=$((fewer + 1))
done
[ "$fewer" = 0 ] || { echo "  $fewer of 12 frames show no more than the first object"; status=1; }
exit $status
