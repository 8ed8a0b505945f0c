#!/usr/bin/env bash
# The installed door: the whole chain on one model in a folder of its own, then the viewer.
# Installed as bin/korvander; it finds the installed programs beside itself, the chain's road in
# ../lib/korvander-xl and the sample in ../share/korvander-xl.
set -euo pipefail
usage() {
  cat <<'USAGE'
usage: korvander [--record FILE] [--no-simplify] [--one-sided] [MODEL [PICTURE]]
Shows MODEL turning over PICTURE in the viewer: the model is prepared (merged, simplified to fit,
open meshes drawn from both sides, scaled to fill the view), converted and packed in a temporary
folder that is removed at the end. MODEL is a .3ds file or any format assimp reads (.obj, .ply,
.stl, .gltf, .glb, .fbx, .dae, ...); PICTURE a .png, .jpg, .jpeg or .scx. Without them it shows
the installed sample model and picture. A window opens when a display is available (Esc stops
it; it stops by itself after 1000 frames).
  --record FILE   records the run to FILE (.gif, .mp4, .webm or .mkv), with or without a window
  --no-simplify   refuses a model past the viewer's limits instead of simplifying it
  --one-sided     draws open meshes from their front side only
The environment is passed on to the viewer (VIEWER_DISPLAY, VIEWER_ESC_AFTER, ...) and checked
by it before anything is done; F12 in the window saves the frame in the folder korvander was
started from, or in VIEWER_SCREENSHOTS.
Exit code 0 when the viewer ran, 1 when a file is missing or unusable or the chain stopped, 2 on
wrong arguments or a setting the viewer refuses, the viewer's own when it stopped on a failure; 130, 143 or 129 when SIGINT, SIGTERM or SIGHUP
stopped it (the viewer and the chain stopped with it).
USAGE
}
wrong() {
  echo "korvander: $*" >&2
  usage >&2
  exit 2
}
fail() {
  echo "korvander: $*" >&2
  exit 1
}
failed() {
  echo "korvander: $1" >&2
  exit "$2"
}

if [ $# = 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  usage
  exit 0
fi
record=
preparation=()
while [ $# -gt 0 ]; do
  case "$1" in
    --record)
      [ $# -ge 2 ] && [ -n "$2" ] || wrong "--record needs a file name"
      case "${2,,}" in
        *.gif | *.mp4 | *.webm | *.mkv) ;;
        *) wrong "--record $2: the name must end in .gif, .mp4, .webm or .mkv" ;;
      esac
      # The chain runs in its own folder: the name is taken from where korvander was started.
      record=$(realpath -m -- "$2")
      shift 2
      ;;
    --no-simplify | --one-sided) preparation+=("$1") && shift ;;
    --) shift && break ;;
    -*) wrong "unknown option $1" ;;
    *) break ;;
  esac
done
[ $# -le 2 ] || wrong "too many arguments: a MODEL and a PICTURE at most"

here=$(dirname "$(realpath "$0")")
share=$here/../share/korvander-xl
road=$here/../lib/korvander-xl/prepare_chain.sh
[ -x "$road" ] || fail "$road is missing: the installation is incomplete"
model=${1:-$share/sample.3ds}
picture=${2:-$share/my1.scx}
for file in "$model" "$picture"; do
  [ -e "$file" ] || fail "$file: no such file"
  [ -f "$file" ] || fail "$file: not a regular file"
done
# No recording goes over a file korvander was handed (the same file by device and inode).
for file in "$model" "$picture"; do
  if [ -n "$record" ] && [ "$record" -ef "$file" ]; then
    fail "--record $record would write over $(basename "$file"), which it was handed"
  fi
done
if [ -n "$record" ]; then
  folder=$(dirname "$record")
  [ -e "$folder" ] || fail "--record $record: no such folder $folder"
  [ -d "$folder" ] || fail "--record $record: $folder is not a folder"
  [ -w "$folder" ] || fail "--record $record: $folder cannot be written to"
fi

# The viewer runs in the chain's folder: the user's screenshots go to where korvander was started,
# or to the folder the user named, taken from there.
export VIEWER_SCREENSHOTS
VIEWER_SCREENSHOTS=$(realpath -m -- "${VIEWER_SCREENSHOTS:-.}")
# So do the frame dumps the user asks for: a relative folder would be made in the chain's folder
# and removed with it.
if [ -n "${VIEWER_DUMP:-}" ]; then
  VIEWER_DUMP=$(realpath -m -- "$VIEWER_DUMP")
  export VIEWER_DUMP
fi
# Every setting is the viewer's to judge, in its own words and with its exit code, before any
# work is done.
VIEWER_RECORD=$record "$here/korvander-viewer" --check-settings </dev/null || exit $?

# Named in full: the folder is removed from wherever the run has gone.
work=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/korvander.XXXXXX")")
trap 'rm -rf "$work"' EXIT
# What runs now runs in the background, and korvander waits for it: bash runs a trap only once its
# foreground command has ended. A signal is passed on to what runs (the chain's whole process
# group, or the viewer, which removes a recording's temporary as it ends); korvander waits for
# it, and the EXIT trap removes the folder.
running=
group=
stop() {
  if [ -n "$running" ]; then
    kill -s "$1" ${group:+-- -}"$running" 2>/dev/null || true
    wait "$running" 2>/dev/null || true
  fi
  exit "$2"
}
trap 'stop INT 130' INT
trap 'stop TERM 143' TERM
trap 'stop HUP 129' HUP
# `wait` for the last background command, keeping its exit code.
await() {
  local status=0
  wait "$running" || status=$?
  running=
  return $status
}

# The chain in a session of its own, so that a signal reaches the program it is running too.
group=1
setsid "$road" --installed ${preparation[@]+"${preparation[@]}"} "$here" "$work" "$model" "$picture" </dev/null &
running=$!
await || exit $?
group=
cd "$work"
name=${1:+$(basename "$1")}
export VIEWER_TITLE="korvander - ${name:-the sample knot}"

# The viewer on korvander's standard input (Esc from a terminal), with SIGINT and SIGQUIT as
# they came: bash would give a background command /dev/null and both ignored.
viewer() {
  (
    trap - INT QUIT
    exec "$here/korvander-viewer"
  ) <&0 &
  running=$!
  await
}

# A viewer that stopped on a failure has said why; korvander ends with its exit code.
record_headless() {
  local status=0
  VIEWER_DISPLAY=headless VIEWER_RECORD=$record viewer </dev/null || status=$?
  [ "$status" = 0 ] || failed "the recording to $record failed" "$status"
  echo "Recorded $record ($(stat -c %s "$record") bytes)"
}
no_window() {
  if [ -n "$record" ]; then
    echo "viewer: $1; recording the 1000 frames to $record instead."
    record_headless
  else
    echo "korvander: $1: nothing to show; --record FILE records the run to FILE instead" >&2
    exit 1
  fi
}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${VIEWER_DISPLAY:-auto}" != headless ]; then
  echo "viewer: opening a window; press Esc in it to stop (it stops by itself after 1000 frames)."
  # The viewer's messages as they come (where F12 saved the frame), kept in viewer.err to be
  # read afterwards; all but the one the fallback below says again in its own words.
  mkfifo viewer.pipe
  tee viewer.err <viewer.pipe | grep -v --line-buffered "no window can be opened" >&2 &
  said=$!
  status=0
  VIEWER_DISPLAY=window VIEWER_RECORD=$record viewer 2>viewer.pipe || status=$?
  wait "$said" || true
  if [ "$status" = 2 ] && grep -q "no window can be opened" viewer.err; then
    no_window "no window could be opened ($(sed -n 's/.*no window can be opened: //p' viewer.err))"
  else
    [ "$status" = 0 ] || failed "the viewer ended with exit code $status" "$status"
    [ -z "$record" ] || echo "Recorded $record ($(stat -c %s "$record") bytes)"
  fi
else
  no_window "no display is available"
fi
