#!/usr/bin/env bash
# The whole chain as a user runs it, ending in a real window on an X server of our own (Xvfb):
# the sample chain (prepare_chain.sh) -> viewer with VIEWER_DISPLAY=window. A screenshot
# must show the picture at the window's corners (2x scaled); F12 must save the frame and say
# where, F11 cover the screen (no window manager runs here) and come back, and Esc sent to the
# window must stop the viewer with message 03. Then explore mode: Space pauses the model and a
# drag with the mouse turns it, to the frame the viewer draws at the angles the drag gives.
#   window_run.sh BIN_DIR SCRATCH_DIR
. "$(dirname "$0")/../support/script_preamble.sh" || exit 1
bin=$(realpath "$1")
# In the sanitizer build the X and GL libraries SDL loads leave allocations that LeakSanitizer
# reports (D-Bus, and a driver unloaded before the report). Our own code's leaks are checked by
# the in-process tests; here only the run in the window is.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
needs_commands Xvfb xvfb-run xdotool import convert identify
in_scratch "$2"

sample_chain
"$bin/picture" to-png my1.scx picture.png

# The check itself runs inside the virtual X session.
cat >inside.sh <<'INSIDE'
set -euo pipefail
bin=$1
VIEWER_DISPLAY=window VIEWER_TITLE="viewer - chain test" "$bin/viewer" >viewer.out 2>viewer.err &
viewer=$!
window=$(timeout 20 xdotool search --sync --class '^viewer$' | head -n 1)
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
import -window root shot.png
kill -0 "$viewer"  # still running: 1000 frames take 20 s
# The window's own keys: a screenshot, fullscreen and back. None of them stops the viewer.
xdotool key --window "$window" F12
for _ in $(seq 50); do [ -f viewer-0001-window.png ] && break; sleep 0.1; done
xdotool key --window "$window" F11
sleep 0.5
import -window root fullscreen.png
xdotool key --window "$window" F11
sleep 0.5
kill -0 "$viewer"
# Esc held down: a press and its release between two polls would go unseen, as on the original.
xdotool keydown --window "$window" Escape
for _ in $(seq 100); do kill -0 "$viewer" 2>/dev/null || break; sleep 0.1; done
wait "$viewer"
xdotool keyup --window "$window" Escape 2>/dev/null || true
echo "$X $Y $WIDTH $HEIGHT" >geometry.txt

# Explore mode: Space pauses the turning, then the left button drags 64 window pixels to the
# right (32 frame pixels at 2x: 128 of the rotation's steps), then Esc.
VIEWER_DISPLAY=window VIEWER_EXPLORE=1 VIEWER_DUMP=explored VIEWER_TITLE="viewer - explore" \
  "$bin/viewer" >explore.out 2>explore.err &
viewer=$!
window=$(timeout 20 xdotool search --sync --class '^viewer$' | head -n 1)
sleep 0.5
xdotool key --window "$window" space
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 100)) $((Y + 200)) mousedown 1
for _ in 1 2 3 4; do xdotool mousemove_relative -- 16 0; sleep 0.05; done
xdotool mouseup 1
sleep 0.5
xdotool keydown --window "$window" Escape
for _ in $(seq 100); do kill -0 "$viewer" 2>/dev/null || break; sleep 0.1; done
wait "$viewer"
xdotool keyup --window "$window" Escape 2>/dev/null || true
INSIDE
xvfb-run -a -s "-screen 0 1024x768x24" bash inside.sh "$bin"

read -r x y width height <geometry.txt
[ "$width" = 512 ] && [ "$height" = 512 ] || { echo "window is ${width}x$height, not 512x512"; status=1; }
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
# Corners of the frame never show the object: they are the background, the picture itself.
for corner in "4 4" "250 4" "4 250" "250 250"; do
  read -r px py <<<"$corner"
  want=$(pixel picture.png "$px" "$py")
  got=$(pixel shot.png $((x + 2 * px + 1)) $((y + 2 * py + 1)))
  if [ "$want" != "$got" ]; then
    echo "picture pixel ($px, $py) is $want but the window shows $got"
    status=1
  fi
done
expected=$(printf '\xe2\x96\xa0 Initializing Korvander-XL\r\n03: Terminated by user\r\n')
banner_c=$(printf '\xfe Initializing Korvander-XL\r\n03: Terminated by user\r\n')
out=$(cat viewer.out)
if [ "$out" != "$expected" ] && [ "$out" != "$banner_c" ]; then
  echo "viewer printed:"; od -c viewer.out | head; cat viewer.err
  status=1
fi
# F12 wrote the frame (256 x 256) and the window as shown (512 x 512), and said so.
size() { identify -format "%wx%h" "$1" 2>/dev/null; }
[ "$(size viewer-0001.png)" = 256x256 ] || { echo "F12 wrote no 256 x 256 viewer-0001.png"; status=1; }
[ "$(size viewer-0001-window.png)" = 512x512 ] || { echo "F12 wrote no 512 x 512 viewer-0001-window.png"; status=1; }
grep -qF "saved the frame as viewer-0001.png (256 x 256) and viewer-0001-window.png (512 x 512) in \"$PWD\"" viewer.err ||
  { echo "F12 was not reported with its folder:"; cat viewer.err; status=1; }
# Fullscreen: the frame letterboxed over the whole 1024 x 768 screen, three screen pixels a frame
# pixel from x = 128.
for corner in "4 4" "250 4" "4 250" "250 250"; do
  read -r px py <<<"$corner"
  want=$(pixel picture.png "$px" "$py")
  got=$(pixel fullscreen.png $((128 + 3 * px + 1)) $((3 * py + 1)))
  if [ "$want" != "$got" ]; then
    echo "fullscreen: picture pixel ($px, $py) is $want but the screen shows $got"
    status=1
  fi
done

# The drag's last frame is the frame at the paused angles turned 128 steps about y: the paused
# frame is one of the specified run's (frame K, at angles 8(K-1), 4(K-1), 2(K-1)), and the viewer
# started in explore mode at the turned angles draws it first.
VIEWER_DISPLAY=headless VIEWER_DUMP=specified "$bin/viewer" >/dev/null
if ! angles=$(python3 - explored specified <<'PY'
import pathlib, sys
explored = sorted(pathlib.Path(sys.argv[1]).glob("frame_*.raw"))
frames = [f.read_bytes() for f in explored]
# The pause: the first frame shown five times in a row.
paused = next((frames[i] for i in range(len(frames) - 4) if len(set(frames[i:i + 5])) == 1), None)
run = {f.read_bytes(): int(f.stem[6:]) for f in sorted(pathlib.Path(sys.argv[2]).glob("frame_*.raw"), reverse=True)}
if paused is None or paused not in run or frames[-1] == paused:
    sys.exit("no pause, no specified frame at it, or no turn after it")
k = run[paused] - 1
print(f"{8 * k % 1024},{(4 * k + 128) % 1024},{2 * k % 1024}")
PY
); then
  echo "explore: $angles"
  status=1
else
  VIEWER_DISPLAY=headless VIEWER_EXPLORE=1 VIEWER_ANGLES=$angles VIEWER_ESC_AFTER=1 \
    VIEWER_DUMP=at_angles "$bin/viewer" >/dev/null
  last=$(find explored -name 'frame_*.raw' | sort | tail -n 1)
  cmp -s "$last" at_angles/frame_0001.raw ||
    { echo "explore: the dragged frame is not the viewer's frame at $angles"; status=1; }
fi
grep -q "03: Terminated by user" explore.out || { echo "explore: Esc did not stop it"; status=1; }
[ $status = 0 ] && echo "window showed the picture, F12 saved it and said where, F11 covered the screen and came back, Esc stopped the viewer with 03, and a drag in explore mode turned the paused model to the frame at angles $angles"
exit $status
