#!/bin/bash
# A headless viewer run stopped at start-up (VIEWER_ESC_AFTER=0) on the sample: the shared
# objects it maps (read from its own /proc/PID/maps as it exits, by the tests' maps_at_exit)
# and the CPU time a run takes (user + system, getrusage of the runs), beside /bin/true's, the
# cost of starting any program at all.
#
#   bench/startup/run.sh [BUILD_DIR]     BUILD_DIR: a Release build with the tests (default
#                                        build/release)
#   KXL_BENCH_RUNS=N    runs timed (default 500)
set -euo pipefail
. "$(dirname "$(realpath "$0")")/../../tools/scripts/usage.sh"

if [[ "${1:-}" == "--help" || "${1:-}" == "-h" ]]; then
  usage
  exit 0
fi

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
runs="${KXL_BENCH_RUNS:-500}"
viewer="$build/bin/viewer"
maps="$build/tests/platform/backends/maps_at_exit"
for program in "$viewer" "$maps" "$build/bin/make_sample_assets" "$build/bin/mesh_to_3ds"; do
  [[ -x "$program" ]] || { echo "run.sh: $program is missing: build $build first" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$root/tools/scripts/prepare_chain.sh" --sample-scale "$build/bin" . >/dev/null

export VIEWER_DISPLAY=headless VIEWER_ESC_AFTER=0
"$maps" "$viewer" </dev/null | grep -v 'Korvander\|Terminated' >maps.txt
echo "shared objects mapped by a headless run: $(grep -c '^/' maps.txt) (and the vDSO)"
sed 's/^/  /' maps.txt

python3 - "$viewer" "$runs" <<'PY'
import resource, subprocess, sys
viewer, runs = sys.argv[1], int(sys.argv[2])
def cpu_ms(command):
    subprocess.run(command, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)  # warm
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    for _ in range(runs):
        subprocess.run(command, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    user = (after.ru_utime - before.ru_utime) / runs * 1000
    system = (after.ru_stime - before.ru_stime) / runs * 1000
    return user, system
# Interleaved in halves, so a change of the machine's load shows as a spread.
results = {"viewer": [], "true": []}
for _ in range(2):
    results["viewer"].append(cpu_ms([viewer]))
    results["true"].append(cpu_ms(["/bin/true"]))
for name, halves in results.items():
    text = ", ".join(f"{u + s:.2f} ms (user {u:.2f}, system {s:.2f})" for u, s in halves)
    print(f"{name:7s} CPU a run, {runs} runs twice: {text}")
PY
