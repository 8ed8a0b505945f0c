#!/usr/bin/env bash
# Models past the chain's limits through the demo's preparation: a 60,552-triangle open grid made
# here, and a real model of more than 65,535 triangles from Debian's assimp-testmodels when it
# is installed. Each must be simplified to fit and reach test.kvx; with --no-simplify the grid
# must be refused with exit code 1, one line naming the limit and the option, and no test.kvx.
#   past_limits_run.sh BIN_DIR SCRATCH_DIR
. "$(dirname "$0")/../support/script_preamble.sh" || exit 1
bin_and_scratch "$1" "$2"

awk -v n=174 'BEGIN {
  for (i = 0; i <= n; ++i) for (j = 0; j <= n; ++j)
    printf "v %.6f %.6f %.6f\n", i / n * 2 - 1, j / n * 2 - 1, 0.3 * sin(3 * i / n) * cos(3 * j / n)
  for (i = 0; i < n; ++i) for (j = 0; j < n; ++j) {
    a = i * (n + 1) + j + 1; b = a + 1; c = a + n + 1; d = c + 1
    printf "f %d %d %d\nf %d %d %d\n", a, c, b, b, c, d
  }
}' >grid.obj

run() {
  code=0
  "$root/tools/scripts/prepare_chain.sh" "$@" >out.txt 2>err.txt || code=$?
}

run "$bin" work grid.obj
check "the grid: runs (exit code $code)" '[ "$code" = 0 ]'
check "  simplified, said in one line" 'grep -q "^grid.obj: simplified from 60,552 to [0-9,]* faces$" out.txt'
check "  its open edges drawn from behind, said" \
  'grep -qx "grid.obj: open edges: each face also drawn from behind" out.txt'
check "  an object image" '[ -s work/test.kvx ]'
[ "$status" = 0 ] || { echo "--- out"; cat out.txt; echo "--- err"; cat err.txt; }

run --no-simplify "$bin" refused grid.obj
check "the grid with --no-simplify: exit code 1 (was $code)" '[ "$code" = 1 ]'
check "  one line naming the limit and the option" \
  '[ "$(wc -l <err.txt)" = 1 ] && grep -q "^demo: grid.obj: .*at most 65,535 faces.*--no-simplify" err.txt'
check "  no object image" '[ ! -e refused/test.kvx ]'
[ "$status" = 0 ] || { echo "--- out"; cat out.txt; echo "--- err"; cat err.txt; }

engine=/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb
if [ -f "$engine" ]; then
  run "$bin" engine "$engine"
  check "2CylinderEngine.glb (110,336 triangles): runs (exit code $code)" '[ "$code" = 0 ]'
  check "  simplified, said" 'grep -q "^2CylinderEngine.glb: simplified from" out.txt'
  check "  an object image" '[ -s engine/test.kvx ]'
  [ "$status" = 0 ] || { echo "--- out"; cat out.txt; echo "--- err"; cat err.txt; }
else
  echo "skipped: 2CylinderEngine.glb (assimp-testmodels is not installed)"
fi
exit $status
