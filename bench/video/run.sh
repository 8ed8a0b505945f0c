#!/bin/bash
# Records the sample's whole run (1000 frames, 19.9 s of video) headless in each format and
# prints the wall and CPU time of each run, the file's bytes and, for the lossy two, the mean
# error per colour component (0 to 255) of the worst of every 50th frame, as the recorder tests
# measure it (their SampleRecording.LossyVideos... test prints it).
#
#   bench/video/run.sh [BUILD_DIR]     BUILD_DIR: a Release build with the tests (default
#                                      build/release)
set -euo pipefail
. "$(dirname "$(realpath "$0")")/../../tools/scripts/usage.sh"

if [[ "${1:-}" == "--help" || "${1:-}" == "-h" ]]; then
  usage
  exit 0
fi

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
bin="$build/bin"
quality="$build/tests/platform/backends/video_recorder_test"
for program in "$bin/viewer" "$bin/make_sample_assets" "$bin/mesh_to_3ds" "$quality"; do
  [[ -x "$program" ]] || { echo "run.sh: $program is missing: build $build first" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$root/tools/scripts/prepare_chain.sh" --sample-scale "$bin" . >/dev/null

echo "the sample's 1000 frames, $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg)"
for format in gif mp4 webm mkv; do
  TIMEFORMAT="%R %U %S"
  times=$({ time env VIEWER_DISPLAY=headless VIEWER_RECORD="run.$format" "$bin/viewer" \
    >/dev/null </dev/null; } 2>&1)
  read -r wall user system <<<"$times"
  cpu=$(python3 -c "print(f'{$user + $system:.1f}')")
  printf '  %-5s %6.2f s wall %6s s CPU %11s bytes\n' "$format" "$wall" "$cpu" \
    "$(stat -c %s "run.$format")"
done
echo "quality (the recorder test's runs):"
KXL_BINARY_DIR="$build" "$quality" --gtest_filter='SampleRecording.Lossy*' 2>&1 |
  sed -n 's/^\(run\.[a-z0-9]*: mean error [0-9.]*\).*/  \1/p'
