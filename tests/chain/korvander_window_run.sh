#!/usr/bin/env bash
# korvander, installed, in a real window on an X server of our own (Xvfb), started from a folder
# of the user's: F12 saves the frame there (or in VIEWER_SCREENSHOTS, named from there), though
# the viewer runs in korvander's temporary folder, and the line saying so is on korvander's
# standard error while the window is still open; Esc ends the run, which leaves the pictures and
# nothing else.
#   korvander_window_run.sh BUILD_DIR SCRATCH_DIR
. "$(dirname "$0")/../support/script_preamble.sh" || exit 1
# The X and GL libraries SDL loads leave allocations LeakSanitizer reports (see window_run.sh).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
needs_commands Xvfb xvfb-run xdotool identify
install_in_scratch "$1" "$2"
unset VIEWER_DISPLAY VIEWER_SCREENSHOTS VIEWER_RECORD
mkdir "$scratch/tmp" "$scratch/mine" "$scratch/mine/shots"

# Inside the X session: korvander from the user's folder, F12 once the window shows, then Esc.
#   inside.sh KORVANDER NAME [VAR=VALUE ...]   writes NAME.out, NAME.err, NAME.code, NAME.live
cat >"$scratch/inside.sh" <<'INSIDE'
set -euo pipefail
korvander=$1 name=$2
shift 2
env "$@" "$korvander" >"$name.out" 2>"$name.err" </dev/null &
pid=$!
window=$(timeout 30 xdotool search --sync --class '^korvander-viewer$' | head -n 1)
sleep 1
xdotool key --window "$window" F12
# Said while the window is still open, not once the viewer has ended.
for _ in $(seq 50); do grep -q "saved the frame" "$name.err" && break; sleep 0.1; done
if kill -0 "$pid" && grep -q "saved the frame" "$name.err"; then echo yes >"$name.live"; fi
xdotool keydown --window "$window" Escape
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
code=0
wait "$pid" || code=$?
echo "$code" >"$name.code"
xdotool keyup --window "$window" Escape 2>/dev/null || true
INSIDE

cd "$scratch/mine"
# name | settings | the folder the pictures must be in
for run in "plain||$scratch/mine" "named|VIEWER_SCREENSHOTS=shots|$scratch/mine/shots"; do
  IFS='|' read -r name settings folder <<<"$run"
  # shellcheck disable=SC2086
  xvfb-run -a -s "-screen 0 1024x768x24" bash "$scratch/inside.sh" "$prefix/bin/korvander" "$name" \
    TMPDIR="$scratch/tmp" $settings
  what="korvander ${settings:+with $settings }in a window"
  code=$(cat "$name.code" 2>/dev/null || echo none)
  [ "$code" = 0 ] || { echo "$what: exit code $code:"; cat "$name.out" "$name.err"; status=1; }
  size() { identify -format "%wx%h" "$1" 2>/dev/null || true; }
  [ "$(size "$folder/viewer-0001.png")" = 256x256 ] &&
    [ "$(size "$folder/viewer-0001-window.png")" = 512x512 ] ||
    { echo "$what: F12 left no viewer-0001.png and viewer-0001-window.png in $folder: $(ls -A "$folder")"; status=1; }
  line="korvander-viewer: saved the frame as viewer-0001.png (256 x 256) and viewer-0001-window.png (512 x 512) in \"$folder\""
  [ "$(grep -cxF "$line" "$name.err")" = 1 ] ||
    { echo "$what: korvander's standard error does not say once where F12 saved the frame:"; cat "$name.err"; status=1; }
  [ -f "$name.live" ] || { echo "$what: the F12 line was not on standard error while the window was open"; status=1; }
  [ -z "$(ls -A "$scratch/tmp")" ] || { echo "$what: left in TMPDIR: $(ls -A "$scratch/tmp")"; status=1; }
  rm -f "$folder"/viewer-0001*.png
done
extra=$(ls -A | grep -vx -e shots -e 'plain\..*' -e 'named\..*' || true)
[ -z "$extra" ] && [ -z "$(ls -A shots)" ] || { echo "korvander left in its starting folder: $extra $(ls -A shots)"; status=1; }
[ $status = 0 ] && echo "korvander's F12 saved the frame in the folder it was started from and in VIEWER_SCREENSHOTS, and said so while the window was open"
exit $status
