#!/usr/bin/env bash
# The whole chain as a user runs it, ending in a real window on an X server of our own (Xvfb):
# make_sample_assets -> converter -> packer -> viewer with VIEWER_DISPLAY=window. A screenshot
# must show the picture at the window's corners (2x scaled); F12 must save the frame, F11 go
# fullscreen and back, and Esc sent to the window must stop the viewer with message 03.
#   window_run.sh BIN_DIR SCRATCH_DIR
set -euo pipefail
bin=$(realpath "$1")
scratch=$2
# In the sanitizer build the X and GL libraries SDL loads leave allocations that LeakSanitizer
# reports (D-Bus, and a driver unloaded before the report). Our own code's leaks are checked by
# the in-process tests; here only the run in the window is.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
for tool in Xvfb xvfb-run xdotool import convert identify; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

scale=$("$bin/make_sample_assets" . | sed -n 's/^scale: //p')
"$bin/converter" sample.3ds zarvok.dcc "$scale" >/dev/null
"$bin/packer" >/dev/null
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
xdotool key --window "$window" F11
sleep 0.5
kill -0 "$viewer"
# Esc held down: a press and its release between two polls would go unseen, as on the original.
xdotool keydown --window "$window" Escape
for _ in $(seq 100); do kill -0 "$viewer" 2>/dev/null || break; sleep 0.1; done
wait "$viewer"
xdotool keyup --window "$window" Escape 2>/dev/null || true
echo "$X $Y $WIDTH $HEIGHT" >geometry.txt
INSIDE
xvfb-run -a -s "-screen 0 1024x768x24" bash inside.sh "$bin"

read -r x y width height <geometry.txt
status=0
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
grep -q "saved the frame as viewer-0001.png (256 x 256) and viewer-0001-window.png (512 x 512)" viewer.err ||
  { echo "F12 was not reported:"; cat viewer.err; status=1; }
[ $status = 0 ] && echo "window showed the picture, F12 saved it, F11 went fullscreen and back, and Esc stopped the viewer with 03"
exit $status
