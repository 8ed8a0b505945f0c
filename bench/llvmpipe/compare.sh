#!/bin/bash
# usage: bench/llvmpipe/compare.sh [BUILD_DIR]
# The whole process, start-up included, of 1000 headless viewer frames of the 5,000-face sphere
# against Mesa's llvmpipe drawing the same sphere (llvmpipe_sphere), timed by hyperfine: the
# viewer and llvmpipe with one thread pinned to one core, and llvmpipe with its default threads
# unpinned; and, when KXL_OSMESA_PEER names a built OSMesa peer (peer_envmap and its
# sphere5k.obj, sphere5k.3ds, tex.ppm, tex.scx), the viewer on the peer's own 5,000-face sphere
# (converted at scale 256) against the peer on llvmpipe single-threaded, both on the same core.
# Prints each median with its spread and the ratios.
#
#   BUILD_DIR: a Release build with -DKXL_BUILD_BENCH=ON (default build/bench)
#   KXL_BENCH_CORE=N    the core to pin to (default 2)
#   KXL_BENCH_RUNS=N    runs of each command (default 30)
#   KXL_OSMESA_PEER=DIR the peer's build folder (its build.sh's OUT)
set -euo pipefail

. "$(dirname "$(realpath "$0")")/../../tools/scripts/usage.sh"
if [[ $# == 1 && ("$1" == "--help" || "$1" == "-h") ]]; then
  usage
  exit 0
fi
if [[ $# -gt 1 ]]; then
  usage >&2
  exit 2
fi

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/bench}" && pwd)"
core="${KXL_BENCH_CORE:-2}"
runs="${KXL_BENCH_RUNS:-30}"

viewer="$build/bin/viewer"
gl="$build/bench/llvmpipe/llvmpipe_sphere"
maker="$build/bench/llvmpipe/make_sphere_assets"
for program in "$viewer" "$gl" "$maker"; do
  if [[ ! -x "$program" ]]; then
    echo "compare.sh: $program is missing: build with -DKXL_BUILD_BENCH=ON (OpenGL and EGL found)" >&2
    exit 1
  fi
done
command -v hyperfine >/dev/null || { echo "compare.sh: hyperfine is missing (apt-get install hyperfine)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$maker" "$work"
cd "$work"

export VIEWER_DISPLAY=headless LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
LP_NUM_THREADS=1 "$gl" | head -1
peer_commands=()
if [[ -n "${KXL_OSMESA_PEER:-}" ]]; then
  peer="$(cd "$KXL_OSMESA_PEER" && pwd)"
  mkdir "$work/peer"
  # The peer's own files by hand, not through prepare_chain.sh: its sphere at the scale the peer
  # draws it at, its picture as it is.
  cp "$peer/tex.scx" "$work/peer/my1.scx"
  (cd "$work/peer" && "$build/bin/converter" "$peer/sphere5k.3ds" zarvok.dcc 256 >/dev/null &&
    "$build/bin/packer" >/dev/null)
  # LP_NUM_THREADS=0: everything on the calling thread, the peer's true single-threaded figure.
  peer_commands=(-n viewer-peer-sphere "taskset -c $core env -C $work/peer $viewer"
    -n osmesa-peer-0-threads
    "taskset -c $core env LP_NUM_THREADS=0 $peer/peer_envmap $peer/sphere5k.obj $peer/tex.ppm 1000")
fi
hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/times.json" \
  -n viewer "taskset -c $core $viewer" \
  -n llvmpipe-1-thread "taskset -c $core env LP_NUM_THREADS=1 $gl" \
  -n llvmpipe-default-threads "$gl" "${peer_commands[@]}" >/dev/null

python3 - "$work/times.json" "$core" "$runs" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
print(f"whole process, 1000 frames at 256 x 256, {sys.argv[3]} runs each (core {sys.argv[2]} for the pinned ones)")
for name, r in results.items():
    print(f"  {name:26s} median {r['median'] * 1000:8.1f} ms   min {r['min'] * 1000:8.1f}   "
          f"max {r['max'] * 1000:8.1f}   user {r['user'] * 1000:8.1f}   sys {r['system'] * 1000:6.1f}")
viewer = results["viewer"]["median"]
for name in ("llvmpipe-1-thread", "llvmpipe-default-threads"):
    print(f"  {name} / viewer: {results[name]['median'] / viewer:.2f}x")
if "osmesa-peer-0-threads" in results:
    peer = results["osmesa-peer-0-threads"]["median"]
    print(f"  osmesa-peer-0-threads / viewer-peer-sphere: "
          f"{peer / results['viewer-peer-sphere']['median']:.2f}x")
PY
