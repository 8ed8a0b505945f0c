#!/usr/bin/env bash
# A model the converter takes but the packer cannot: a 60,552-triangle grid made here. The
# demo's preparation must stop with exit code 1, the packer's reason and its own line on
# standard error, and nothing left of the packer's progress dots on standard output.
#   too_large_run.sh BIN_DIR SCRATCH_DIR
set -euo pipefail
bin=$(realpath "$1")
scratch=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

awk -v n=174 'BEGIN {
  for (i = 0; i <= n; ++i) for (j = 0; j <= n; ++j)
    printf "v %.6f %.6f %.6f\n", i / n * 2 - 1, j / n * 2 - 1, 0.3 * sin(3 * i / n) * cos(3 * j / n)
  for (i = 0; i < n; ++i) for (j = 0; j < n; ++j) {
    a = i * (n + 1) + j + 1; b = a + 1; c = a + n + 1; d = c + 1
    printf "f %d %d %d\nf %d %d %d\n", a, c, b, b, c, d
  }
}' >grid.obj

code=0
"$root/tools/scripts/prepare_chain.sh" "$bin" work grid.obj >out.txt 2>err.txt || code=$?
status=0
check() {
  if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; status=1; fi
}
check "exit code 1 (was $code)" '[ "$code" = 1 ]'
check "the packer's reason on standard error" \
  'grep -qx "packer: zarvok.dcc does not fit in the 1024000-byte input area" err.txt'
check "the demo's own last line" '[ "$(tail -n 1 err.txt)" = "demo: the packer stopped" ]'
check "no progress dots on standard output" '! grep -q "\.\.\." out.txt'
check "no object image" '[ ! -e work/test.kvx ]'
[ "$status" = 0 ] || { echo "--- out"; cat out.txt; echo "--- err"; cat err.txt; }
exit $status
