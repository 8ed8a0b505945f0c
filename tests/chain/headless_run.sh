#!/usr/bin/env bash
# The whole chain as a user runs it, headless: make_sample_assets -> converter -> packer ->
# viewer with VIEWER_DUMP. The object must show: the first frame differs from the picture in the
# middle of the view, and equals it at the top and bottom, which the object never reaches.
# prepare_chain.sh --sample-scale must make the same test.kvx and my1.scx.
#   headless_run.sh BIN_DIR SCRATCH_DIR
. "$(dirname "$0")/../support/script_preamble.sh" || exit 1
bin_and_scratch "$1" "$2"

# Each program by hand, not through prepare_chain.sh: what the converter and the packer say is
# checked here.
scale=$("$bin/make_sample_assets" . | sed -n 's/^scale: //p')
"$bin/converter" sample.3ds zarvok.dcc "$scale" >converter.out
[ "$(tail -n 1 converter.out)" = 1 ] || { echo "converter did not report one object"; exit 1; }
"$bin/packer" >packer.out
# One "." per started 65,000-byte piece of the mesh file.
size=$(stat -c %s zarvok.dcc)
dots=$(printf '%*s' $(((size + 64999) / 65000)) '' | tr ' ' .)
[ "$(cat packer.out)" = "$dots" ] || { echo "packer printed \"$(cat packer.out)\" for $size bytes"; exit 1; }
VIEWER_DISPLAY=headless VIEWER_DUMP=frames VIEWER_ESC_AFTER=2 "$bin/viewer" >viewer.out </dev/null
grep -q "03: Terminated by user" viewer.out || { cat viewer.out; exit 1; }
[ -f frames/frame_0002.raw ] && [ ! -f frames/frame_0003.raw ] || { echo "not two frames"; exit 1; }

# The background of every frame is the picture's pixels (rows 0 to 254).
tail -c +779 my1.scx | head -c 65280 >background.raw
{ cmp -l background.raw frames/frame_0001.raw || true; } |
  awk '{ row = int(($1 - 1) / 256); if (row < 32 || row > 223) outside++; else inside++ }
       END { printf "%d pixels drawn inside rows 32..223, %d outside\n", inside, outside
             exit (inside > 2000 && outside == 0) ? 0 : 1 }'

# The sample chain the other scripts take from prepare_chain.sh --sample-scale is this one.
"$root/tools/scripts/prepare_chain.sh" --sample-scale "$bin" prepared >/dev/null
for file in test.kvx my1.scx; do
  cmp -s "prepared/$file" "$file" || { echo "prepare_chain.sh --sample-scale made another $file"; exit 1; }
done
