#!/usr/bin/env bash
# How the programs put their outputs in place, with real processes and real signals: a link
# planted at the older temporary name is never followed, two converters racing on one output
# each land it whole and no reader sees a part, SIGINT, SIGTERM and SIGHUP during a recording
# and during a large conversion leave no temporary, and a dump folder holding another run's
# frames is refused.
#   outputs_run.sh BIN_DIR SCRATCH_DIR
. "$(dirname "$0")/../support/script_preamble.sh" || exit 1
bin_and_scratch "$1" "$2"

# The sample chain; its model.3ds at its scale is what the converter's cases below convert.
sample_chain
cp zarvok.dcc reference.dcc
cp test.kvx reference.kvx
"$bin/picture" to-png my1.scx reference.png
export VIEWER_DISPLAY=headless

# ---- A link planted where the temporary used to go, for every writer ----
# Each row: the output, then the command that writes it (run in links/).
writers=(
  "zarvok.dcc|$bin/converter ../model.3ds zarvok.dcc $scale"
  "test.kvx|$bin/packer"
  "out.png|$bin/picture to-png ../my1.scx out.png"
  "out.3ds|$bin/mesh_to_3ds ../model.3ds out.3ds"
  "run.gif|env VIEWER_RECORD=run.gif VIEWER_ESC_AFTER=3 $bin/viewer"
  "frames/frame_0001.raw|env VIEWER_DUMP=frames VIEWER_ESC_AFTER=3 $bin/viewer"
)
for row in "${writers[@]}"; do
  output=${row%%|*}
  command=${row#*|}
  rm -rf links && mkdir -p links/frames && cp zarvok.dcc test.kvx my1.scx links/
  (
    cd links
    echo V >victim
    ln -s victim "$output.tmp"
    code=0
    $command >out.txt 2>err.txt </dev/null || code=$?
    check "$output: written (exit $code)" '[ -f "$output" ] && [ ! -L "$output" ]'
    check "$output: the link's file kept its bytes" '[ "$(cat victim)" = V ]'
    check "$output: no temporary left" "no_temporary . && no_temporary frames"
    exit "$status"
  ) || status=1
done

# ---- A directory where the temporary used to go: no "Is a directory", no "File exists" ----
mkdir -p dirs/out.dcc.tmp dirs/out.scx.tmp
code=0
"$bin/converter" model.3ds dirs/out.dcc "$scale" >/dev/null 2>dirs/err.txt || code=$?
check "converter beside out.dcc.tmp/ succeeds (exit $code)" '[ "$code" = 0 ] && cmp -s dirs/out.dcc reference.dcc'
code=0
"$bin/picture" to-scx reference.png dirs/out.scx 2>dirs/err.txt || code=$?
check "picture beside out.scx.tmp/ succeeds (exit $code)" '[ "$code" = 0 ] && [ -s dirs/out.scx ]'

# ---- Two converters racing on one output, a reader watching its size ----
size=$(stat -c %s reference.dcc)
mkdir -p race
: >race/sizes.txt
lost=0
for try in $(seq 1 40); do
  rm -f race/out.dcc
  "$bin/converter" model.3ds race/out.dcc "$scale" >/dev/null 2>race/err1.txt &
  first=$!
  "$bin/converter" model.3ds race/out.dcc "$scale" >/dev/null 2>race/err2.txt &
  second=$!
  while kill -0 "$first" 2>/dev/null || kill -0 "$second" 2>/dev/null; do
    stat -c %s race/out.dcc 2>/dev/null >>race/sizes.txt || true
  done
  code1=0 code2=0
  wait "$first" || code1=$?
  wait "$second" || code2=$?
  # Each run either lands the whole file or fails with a message.
  for code in "$code1" "$code2"; do
    if [ "$code" = 0 ] && ! cmp -s race/out.dcc reference.dcc; then lost=$((lost + 1)); fi
  done
  if [ "$code1" != 0 ] && [ ! -s race/err1.txt ]; then lost=$((lost + 1)); fi
  if [ "$code2" != 0 ] && [ ! -s race/err2.txt ]; then lost=$((lost + 1)); fi
done
check "racing converters: every exit-0 run's output whole ($lost lost)" '[ "$lost" = 0 ]'
check "racing converters: the reader saw only the whole size ($size)" \
  '! grep -vqx "$size" race/sizes.txt'
check "racing converters: the reader saw the file at all" '[ -s race/sizes.txt ]'
check "racing converters: no temporary left" "no_temporary race"

# ---- Signals: a paced recording, and a large conversion ----
# A grid of 32,761 vertices and 64,800 triangles, as many as one .3ds mesh holds.
awk -v n=180 'BEGIN {
  for (i = 0; i <= n; ++i) for (j = 0; j <= n; ++j)
    printf "v %.6f %.6f %.6f\n", i / n * 2 - 1, j / n * 2 - 1, 0.3 * sin(3 * i / n) * cos(3 * j / n)
  for (i = 0; i < n; ++i) for (j = 0; j < n; ++j) {
    a = i * (n + 1) + j + 1; b = a + 1; c = a + n + 1; d = c + 1
    printf "f %d %d %d\nf %d %d %d\n", a, c, b, b, c, d
  }
}' >grid.obj
big_scale=1
"$bin/mesh_to_3ds" grid.obj grid.3ds >/dev/null
"$bin/converter" grid.3ds big_reference.dcc "$big_scale" >/dev/null

# Waits up to 20 s for a temporary of $1 to appear while process $2 lives; true when one did.
# Builtins only, without a pause between two looks: an optimised converter has its temporary
# open for a few milliseconds, less than a forked sleep takes.
wait_for_temporary() {
  local until=$((SECONDS + 20))
  while [ "$SECONDS" -lt "$until" ]; do
    compgen -G "$1.tmp.*" >/dev/null && return 0
    kill -0 "$2" 2>/dev/null || return 1
  done
  return 1
}
signal_number() { kill -l "$1"; }
# A background job of a script starts with SIGINT ignored; env gives it back its default.
launch=(env --default-signal=INT,TERM,HUP)
for signal in INT TERM HUP; do
  mkdir -p "signals/$signal" && cp test.kvx my1.scx "signals/$signal/"
  (
    cd "signals/$signal"
    VIEWER_PACE=1 VIEWER_RECORD=run.gif "${launch[@]}" "$bin/viewer" >/dev/null 2>&1 </dev/null &
    pid=$!
    seen=0
    wait_for_temporary run.gif "$pid" && seen=1
    kill -s "$signal" "$pid"
    code=0
    wait "$pid" || code=$?
    check "SIG$signal during a recording: the temporary was there" '[ "$seen" = 1 ]'
    check "SIG$signal during a recording: ended by it (exit $code)" \
      '[ "$code" = $((128 + $(signal_number "$signal"))) ]'
    check "SIG$signal during a recording: no temporary, no recording" \
      'no_temporary . && [ ! -e run.gif ]'
    exit "$status"
  ) || status=1
  (
      cd "signals/$signal"
      # Until the converter is caught writing: a conversion that ends first is tried again.
      caught=0
      for _ in $(seq 1 10); do
        "${launch[@]}" "$bin/converter" ../../grid.3ds big.dcc "$big_scale" >/dev/null 2>&1 &
        pid=$!
        if wait_for_temporary big.dcc "$pid"; then
          kill -s "$signal" "$pid"
          code=0
          wait "$pid" || code=$?
          caught=1
          break
        fi
        wait "$pid" || true
        rm -f big.dcc
      done
      check "SIG$signal during a large conversion: caught writing" '[ "$caught" = 1 ]'
      check "SIG$signal during a large conversion: ended by it (exit ${code:-none})" \
        '[ "${code:-0}" = $((128 + $(signal_number "$signal"))) ]'
      # A signal that comes after the rename finds the mesh file whole.
      check "SIG$signal during a large conversion: no temporary, no partial mesh file" \
        'no_temporary . && { [ ! -e big.dcc ] || cmp -s big.dcc ../../big_reference.dcc; }'
      exit "$status"
    ) || status=1
done

# ---- A dump folder holding another run's frames ----
mkdir -p stale/frames && cp test.kvx my1.scx stale/
printf 'old' >stale/frames/frame_0990.raw
code=0
(cd stale && VIEWER_DUMP=frames VIEWER_ESC_AFTER=3 "$bin/viewer" >out.txt 2>err.txt) || code=$?
check "stale dump: refused with exit code 2 (was $code)" '[ "$code" = 2 ]'
check "stale dump: said on standard error" \
  'grep -q "^viewer: VIEWER_DUMP: \"frames\" already holds frames of another run (frame_0990.raw)" stale/err.txt'
check "stale dump: the older frame kept, no new one" \
  '[ "$(cat stale/frames/frame_0990.raw)" = old ] && [ ! -e stale/frames/frame_0001.raw ]'

[ "$status" = 0 ] || { echo "--- scratch: $scratch"; }
exit $status
