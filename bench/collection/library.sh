#!/usr/bin/env bash
# usage: bench/collection/library.sh [COUNT [WORK]]
# The gallery on a library of COUNT models (default 10000) made by make_model_library in
# WORK/library (default build/library-bench; made once, kept for later runs): the first run
# (every model prepared, on every core), peak memory in use on the machine meanwhile (free(1),
# every half second, less what was in use before), and the second run (nothing changed); then
# one model in a hundred again by the thumbnailer alone, each timed with its peak resident set
# size (GNU time), for the cost of one model. Builds this tree in build/bench (Release) and the
# page in build/web/site when it is missing.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/../../tools/scripts/usage.sh"
if [ $# = 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  usage
  exit 0
fi
[ $# -le 2 ] || { usage >&2 && exit 2; }
count=${1:-10000}
root=$(realpath "$(dirname "$0")/../..")
work=$(realpath -m "${2:-$root/build/library-bench}")
cd "$root"
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKXL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target gallery thumbnailer make_model_library >/dev/null
[ -f build/web/site/korvander-viewer.js ] || ./web.sh --build-only >/dev/null
library=$work/library-$count
out=$work/gallery-$count
if [ ! -d "$library" ]; then
  "$build/bench/collection/make_model_library" "$count" "$library.part" && mv "$library.part" "$library"
fi
echo "library: $count models, $(du -sh "$library" | cut -f1) in $library"
rm -rf "$out"

used() { free -b | awk '/^Mem:/ { print $3 }'; }
# Peak memory in use while the command runs, less what was in use before it.
measured() {
  local before peak now pid
  before=$(used)
  peak=$before
  "$@" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    now=$(used)
    [ "$now" -le "$peak" ] || peak=$now
    sleep 0.5
  done
  wait "$pid"
  echo "  peak memory in use beyond the machine's before: $(((peak - before) >> 20)) MB"
}
for round in first second; do
  echo "$round run:"
  start=$(date +%s.%N)
  measured /usr/bin/time -f "  %e s wall, %U s user, %S s system; the largest process's peak RSS %M KB" \
    "$build/bin/gallery" --viewer-files build/web/site "$library" "$out" </dev/null
  echo "  $(echo "$(date +%s.%N) - $start" | bc) s in all"
done
echo "OUT: $(du -sh "$out" | cut -f1); models/: $(find "$out/models" -type f | wc -l) files"

echo "one model in a hundred by the thumbnailer alone (time and peak RSS each):"
find "$library" -type f | sort | awk 'NR % 100 == 1' | while read -r model; do
  /usr/bin/time -f "%e %M $(stat -c %s "$model") $model" "$build/bin/thumbnailer" -s 256 "$model" "$work/one.png" 2>&1 >/dev/null |
    tail -n 1
done | sort -n >"$work/per-model.txt"
rm -f "$work/one.png"
awk '{ t[NR] = $1; if ($2 > m) { m = $2; mm = $4 } } END {
  printf "  %d models: median %.2f s, 90th percentile %.2f s, slowest %.2f s; largest peak RSS %d MB (%s)\n",
    NR, t[int(NR / 2) + 1], t[int(NR * 0.9) + 1], t[NR], m / 1024, mm }' "$work/per-model.txt"
