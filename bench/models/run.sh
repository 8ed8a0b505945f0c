#!/usr/bin/env bash
# usage: bench/models/run.sh [--before TREE]
# Every model file of Debian's assimp-testmodels and glmark2-data that the page accepts (.3ds,
# .obj, .ply, .stl, .gltf, .glb, .off): how many show whole through the demo's road and the
# page's (measure.mjs says how "whole" is counted), and the time in the page (headless
# Chromium) from choosing the file to its first frame: the median, the 90th percentile, the
# slowest five, each file in build/bench/models/models.tsv; then each kind of refusal a user can
# meet, as mesh_to_3ds, korvander (installed in build/bench/prefix) and the page say it, as a
# Markdown table (refusals.mjs). --before TREE: also through TREE,
# a worktree of an older commit (git worktree add /tmp/wt-before COMMIT), whose native
# programs it builds in TREE/build/release. Run ./web.sh --build-only and ./test.sh's npm step
# (or npm ci in tests/web) first; builds this tree's programs in build/bench.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/../../tools/scripts/usage.sh"
if [ $# = 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  usage
  exit 0
fi
before=
if [ $# = 2 ] && [ "$1" = --before ]; then
  before=$(realpath "$2")
elif [ $# != 0 ]; then
  usage >&2
  exit 2
fi
cd "$(dirname "$0")/../.."
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKXL_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j 6 >/dev/null
before_bin=- before_road=-
if [ -n "$before" ]; then
  cmake -S "$before" -B "$before/build/release" -DCMAKE_BUILD_TYPE=Release -DKXL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$before/build/release" -j 6 >/dev/null
  before_bin=$before/build/release/bin
  before_road=$before/tools/scripts/prepare_chain.sh
fi
node bench/models/measure.mjs build/web/site build/bench/bin "$before_bin" "$before_road" build/bench/models
# Each kind of refusal, in the words of mesh_to_3ds, the installed korvander and the page.
cmake --install build/bench --prefix "$PWD/build/bench/prefix" >/dev/null
node bench/models/refusals.mjs build/web/site build/bench/bin build/bench/prefix build/bench/refusals
