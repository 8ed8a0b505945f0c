#!/usr/bin/env bash
# The programs on names that are not plain files, with real pipes, links and devices: an output
# that is a link is replaced, never written through (not into a pipe a reader holds, not into
# /dev/null), /dev/null named directly is written in place, a pipe or a block device named as
# the output is refused with nothing left beside it, /dev/stdout into a pipe still works; an
# input that is a pipe with no writer is refused at once by the converter, the packer and the
# viewer; the packer without zarvok.dcc says so; an output name of 250 characters is written.
#   pipes_and_devices_run.sh BIN_DIR SCRATCH_DIR
. "$(dirname "$0")/../support/script_preamble.sh" || exit 1
# Without -e: a step that fails here is said by the checks after it, and the other cases still run.
set +e
bin_and_scratch "$1" "$2" || exit 1
# Runs a program with a time limit: a refusal must come at once, not after a wait on a pipe.
# Its exit code in $code (124: still waiting when the limit came).
limited() {
  code=0
  timeout 10 "$@" || code=$?
}

# Lets a reader of pipe $1 go when nothing wrote to it (opening it for writing waits for the
# reader's open); a reader already gone leaves it waiting, hence the limit.
release() { timeout 5 bash -c ': >"$1"' _ "$1" || true; }

# The sample chain; its model.3ds at its scale is what the converter's cases below convert.
sample_chain
mv zarvok.dcc reference.dcc
"$bin/picture" to-png my1.scx reference.png
export VIEWER_DISPLAY=headless

# ---- Outputs: links, devices and pipes, for the converter and picture ----
# Each row: the output file's name, then the command that writes it (run in its own folder).
writers=(
  "out.dcc|$bin/converter ../model.3ds out.dcc $scale"
  "out.png|$bin/picture to-png ../my1.scx out.png"
)
for row in "${writers[@]}"; do
  output=${row%%|*}
  command=${row#*|}
  tool=${command%% *}
  tool=${tool##*/}
  mkdir -p "$tool" && cd "$tool" || exit 1

  # A link to a pipe that a reader holds: the link is replaced, the pipe receives nothing.
  rm -f ./* && mkfifo pipe && ln -s pipe "$output"
  cat pipe >received &
  reader=$!
  limited $command >/dev/null 2>err.txt
  release pipe
  wait "$reader"
  check "$tool: a link to a held pipe: exit 0 (was $code)" '[ "$code" = 0 ]'
  check "$tool:   the link became a plain file" '[ -f "$output" ] && [ ! -L "$output" ]'
  check "$tool:   the pipe received nothing" '[ ! -s received ] && [ -p pipe ]'
  check "$tool:   no temporary left" no_temporary

  # A link to /dev/null: replaced too.
  rm -f ./* && ln -s /dev/null "$output"
  limited $command >/dev/null 2>err.txt
  check "$tool: a link to /dev/null replaced by the file (exit $code)" \
    '[ "$code" = 0 ] && [ -f "$output" ] && [ ! -L "$output" ] && [ -s "$output" ]'

  # A pipe named directly, a reader holding it: refused, nothing beside it.
  rm -f ./* && mkfifo "$output"
  cat "$output" >../received_$tool &
  reader=$!
  limited $command >/dev/null 2>err.txt
  release "$output"
  wait "$reader"
  check "$tool: a pipe named directly refused (exit $code)" \
    '[ "$code" != 0 ] && [ "$code" != 124 ] && grep -q "not a regular file or a character device" err.txt'
  check "$tool:   the pipe received nothing, nothing beside it" \
    '[ ! -s ../received_$tool ] && [ -p "$output" ] && [ "$(ls)" = "$(printf "%s\n" err.txt "$output" | sort)" ]'

  # A block device, where one can be made (as root outside a container that forbids them).
  rm -f ./*
  if mknod "$output" b 7 250 2>/dev/null; then
    limited $command >/dev/null 2>err.txt
    check "$tool: a block device refused (exit $code)" \
      '[ "$code" != 0 ] && [ "$code" != 124 ] && [ -b "$output" ] && grep -q "not a regular file or a character device" err.txt && no_temporary'
  else
    echo "skip $tool: a block device (mknod is not allowed here)"
  fi
  cd .. || exit 1
done

# The exit codes: the converter's own stop for the refusal, 1 for picture.
mkfifo out_pipe.dcc
limited "$bin/converter" model.3ds out_pipe.dcc "$scale" >/dev/null 2>err.txt
check "converter: a pipe as the output is stop 156 (was $code)" '[ "$code" = 156 ]'
check "converter:   its message" \
  'grep -qx "Runtime error 156: cannot create the mesh file \"out_pipe.dcc\": not a regular file or a character device" err.txt'

# /dev/null named directly: written in place, nothing left in /dev.
limited "$bin/converter" model.3ds /dev/null "$scale" >/dev/null 2>err.txt
check "converter: /dev/null named directly, exit 0 (was $code)" '[ "$code" = 0 ] && [ -c /dev/null ]'
check "converter:   no temporary beside it" 'no_temporary /dev'
# /dev/stdout into a pipe, as `picture to-png x.scx /dev/stdout | ...` is used.
code=0
"$bin/picture" to-png my1.scx /dev/stdout | cat >piped.png || code=$?
check "picture: /dev/stdout into a pipe gives the PNG (exit $code)" \
  '[ "$code" = 0 ] && cmp -s piped.png reference.png'

# ---- Inputs: a pipe with no writer is refused at once ----
mkdir -p inputs && cd inputs || exit 1
mkfifo pipe.3ds
limited "$bin/converter" pipe.3ds out.dcc "$scale" >/dev/null 2>err.txt
check "converter: a pipe as IN refused at once (exit $code)" '[ "$code" = 155 ]'
check "converter:   its message, no output" \
  'grep -qx "Runtime error 155: cannot open the 3DS file \"pipe.3ds\": not a regular file" err.txt && [ ! -e out.dcc ]'

mkdir -p packer && cd packer || exit 1
mkfifo zarvok.dcc && echo old >test.kvx
limited "$bin/packer" >out.txt 2>err.txt
check "packer: a pipe as zarvok.dcc refused at once (exit $code)" '[ "$code" = 1 ]'
check "packer:   its one line, the older test.kvx kept" \
  '[ "$(cat err.txt)" = "packer: cannot open zarvok.dcc: not a regular file" ] && [ ! -s out.txt ] && [ "$(cat test.kvx)" = old ]'
cd .. || exit 1

for file in test.kvx my1.scx; do
  mkdir -p "viewer_$file" && cd "viewer_$file" || exit 1
  cp ../../test.kvx ../../my1.scx .
  rm "$file" && mkfifo "$file"
  limited "$bin/viewer" >out.txt 2>err.txt </dev/null
  check "viewer: a pipe as $file refused at once (exit $code)" '[ "$code" = 0 ]'
  check "viewer:   message 02, and the reason on standard error" \
    'grep -q "^02: File error" out.txt && [ "$(cat err.txt)" = "viewer: cannot open \"$file\": not a regular file" ]'
  cd .. || exit 1
done
cd .. || exit 1

# ---- The packer without zarvok.dcc: said, exit 1, the older test.kvx kept ----
mkdir -p missing && cd missing || exit 1
echo old >test.kvx
code=0
"$bin/packer" >out.txt 2>err.txt || code=$?
check "packer: no zarvok.dcc is exit 1 (was $code)" '[ "$code" = 1 ]'
check "packer:   one line on standard error, nothing on standard output" \
  '[ "$(cat err.txt)" = "packer: cannot open zarvok.dcc: No such file or directory" ] && [ ! -s out.txt ]'
check "packer:   the older test.kvx as it was" '[ "$(cat test.kvx)" = old ]'
cd .. || exit 1

# ---- An output name of 250 characters: its temporary is shortened to fit ----
mkdir -p long && cd long || exit 1
name=$(printf 'a%.0s' $(seq 1 246)).dcc
code=0
"$bin/converter" ../model.3ds "$name" "$scale" >/dev/null 2>err.txt || code=$?
check "converter: a ${#name}-character output name, exit 0 (was $code)" '[ "$code" = 0 ]'
check "converter:   the mesh file whole, no temporary" 'cmp -s "$name" ../reference.dcc && no_temporary'
cd .. || exit 1

[ "$status" = 0 ] || { echo "--- scratch: $scratch"; }
exit $status
