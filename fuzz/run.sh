#!/usr/bin/env bash
# Fuzzes one target for a number of seconds: fuzz/run.sh TARGET SECONDS [libFuzzer flags...]
# TARGET is viewer, converter, packer or picture. New inputs go to fuzz/out/TARGET (not committed);
# crashes to fuzz/out/TARGET-crashes. Seeds: the committed corpus and, for the converter, the
# real .3ds files of Debian's assimp-testmodels and glmark2-data where installed.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: fuzz/run.sh viewer|converter|packer|picture SECONDS}
seconds=${2:?usage: fuzz/run.sh viewer|converter|packer|picture SECONDS}
shift 2

build=build/fuzz
CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKXL_SANITIZE=ON \
  -DKXL_FUZZ=ON -DKXL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "fuzz_$target" >/dev/null

out=fuzz/out/$target
crashes=fuzz/out/$target-crashes
mkdir -p "$out" "$crashes"
seeds=(fuzz/corpus/$target fuzz/regressions/$target)
if [ "$target" = converter ]; then
  while IFS= read -r -d '' file; do
    cp -n "$file" "$out/" 2>/dev/null || true
  done < <(find /usr/share/assimp /usr/share/glmark2 -iname '*.3ds' -print0 2>/dev/null)
fi
exec "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$crashes/" -timeout=10 -rss_limit_mb=4096 "$@" "$out" "${seeds[@]}"
