#!/usr/bin/env bash
# usage: bench/web/run.sh
# 1000 unpaced frames of the sample and of a 20,000-face sphere, natively, under node and in
# headless Chromium (the frame step alone, then the page's, which also keeps the frames for its
# GIF), with the ratios to native; then the page's main-thread time a frame while the sample
# runs paced (page_main_thread.mjs). Run ./web.sh --build-only and ./test.sh's npm step (or npm
# ci in tests/web) first; builds what else it needs in build/bench and build/web-bench.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/../../tools/scripts/usage.sh"
if [ $# = 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  usage
  exit 0
fi
[ $# = 0 ] || { usage >&2 && exit 2; }
cd "$(dirname "$0")/../.."
. tools/scripts/emscripten_env.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKXL_BUILD_BENCH=ON -DKXL_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j 6 >/dev/null
emscripten_configure . build/web-bench -DCMAKE_BUILD_TYPE=Release -DKXL_BUILD_BENCH=ON \
  -DKXL_BUILD_TESTS=OFF -DKXL_WEB=OFF >/dev/null 2>&1
cmake --build build/web-bench -j 6 --target frame_loop_bench frame_loop_page >/dev/null
runs=build/bench/web-runs
rm -rf "$runs" && mkdir -p "$runs"
build/bench/bench/web/frame_loop_bench --sphere "$runs/sphere.3ds" >/dev/null
tools/scripts/prepare_chain.sh build/bench/bin "$runs/sample" >/dev/null
tools/scripts/prepare_chain.sh build/bench/bin "$runs/sphere" "$runs/sphere.3ds" >/dev/null
# The best of ten runs each, in one process: the machine is shared, and the least disturbed run
# is the cost; on the web the first runs also wait for the optimised code.
best() { awk '{print $3}' | sort -n | head -n 1; }
ratio() { awk "BEGIN{printf \"%.2f\", $1/$2}"; }
# Native runs in the processor's best vector form, the one the native viewer runs and the one
# the ratios are to, and in the baseline one, whose 128-bit lanes are the web build's.
natives=()
for model in sample sphere; do
  native=$(build/bench/bench/web/frame_loop_bench --runs 10 "$runs/$model" | best)
  native_baseline=$(build/bench/bench/web/frame_loop_bench --baseline --runs 10 "$runs/$model" | best)
  node=$("${kxl_node[@]}" build/web-bench/bench/web/frame_loop_bench.js --runs 10 "$runs/$model" | best)
  natives+=("$native")
  echo "$model native: $native ms a frame ($native_baseline in the baseline form); node: $node ms a frame ($(ratio "$node" "$native") x native, $(ratio "$node" "$native_baseline") x its baseline form)"
done
node bench/web/page_bench.mjs build/web/site build/web-bench "$runs" "${natives[@]}"
node bench/web/page_main_thread.mjs build/web/site
