#!/bin/bash
# usage: bench/converter/whole_run.sh [BUILD_DIR] [CONVERTER]
# The converter's whole process, start-up included, with its output on a pipe: the CPU time
# (user + system, perf's task-clock) of single runs pinned to one core, median, minimum and
# maximum, on glmark2's asteroid-high.3ds (48,000 faces) and on the benchmark's tori of 5,000,
# 50,000 and 65,000 faces, each at the scale meshinfo prints for it.
#
#   BUILD_DIR: a Release build with -DKXL_BUILD_BENCH=ON (default build/bench)
#   CONVERTER: the converter to time (default BUILD_DIR/bin/converter), e.g. an older one
#   KXL_BENCH_CORE=N    the core to pin to (default 2)
#   KXL_BENCH_RUNS=N    runs on each file (default 41)
set -euo pipefail

. "$(dirname "$(realpath "$0")")/../../tools/scripts/usage.sh"
if [[ $# == 1 && ("$1" == "--help" || "$1" == "-h") ]]; then
  usage
  exit 0
fi
if [[ $# -gt 2 ]]; then
  usage >&2
  exit 2
fi

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/bench}" && pwd)"
converter="$(realpath "${2:-$build/bin/converter}")"
core="${KXL_BENCH_CORE:-2}"
runs="${KXL_BENCH_RUNS:-41}"
"$root/tools/scripts/ensure_packages.sh" linux-perf glmark2-data

for program in "$converter" "$build/bin/meshinfo" "$build/bench/converter/make_tori"; do
  if [[ ! -x "$program" ]]; then
    echo "whole_run.sh: $program is missing: build with -DKXL_BUILD_BENCH=ON" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/converter/make_tori" "$work"
echo "converter $converter, $runs runs on core $core, output on a pipe; CPU ms (user + system)"
for input in /usr/share/glmark2/models/asteroid-high.3ds "$work"/torus_{5000,50000,65000}.3ds; do
  # The converter by hand, not through prepare_chain.sh: its own process is what is timed.
  scale=$("$build/bin/meshinfo" "$input" | sed -n 's/^scale: //p')
  for ((i = 0; i < runs; ++i)); do
    # perf reports into a file; the converter's lines go through the pipe.
    taskset -c "$core" perf stat -x, -o "$work/stat" -e task-clock \
      "$converter" "$input" "$work/out.dcc" "$scale" | cat >/dev/null
    sed -n 's/^\([0-9.]*\),msec,task-clock.*/\1/p' "$work/stat"
  done | sort -n | awk -v name="$(basename "$input")" '{ t[NR] = $1 }
    END { printf "  %-22s median %6.2f   min %6.2f   max %6.2f\n", name, t[int((NR + 1) / 2)], t[1], t[NR] }'
done
