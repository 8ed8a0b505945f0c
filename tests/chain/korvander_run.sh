#!/usr/bin/env bash
# korvander, installed, as a user stops it and as it judges what it is given. SIGTERM, SIGINT and
# SIGHUP stop the viewer at once, even in a paced or endless run, and leave no viewer, work folder
# or recording temporary behind (with a relative TMPDIR too), korvander ending with the signal's
# status. A setting the viewer refuses (in its words, with its exit code 2), a --record folder
# that cannot take the recording and a picture that is a model are refused before any work; a
# window that cannot open is said once, in korvander's words; a frame dump named from the
# starting folder is kept there; a recording that fails ends korvander with the viewer's code.
#   korvander_run.sh BUILD_DIR SCRATCH_DIR
. "$(dirname "$0")/../support/script_preamble.sh" || exit 1
install_in_scratch "$1" "$2"
korvander=$prefix/bin/korvander
share=$prefix/share/korvander-xl
# The viewer's path is this run's alone: what pgrep finds under it is korvander's viewer.
viewer=$prefix/bin/korvander-viewer
unset DISPLAY WAYLAND_DISPLAY VIEWER_RECORD VIEWER_SCREENSHOTS
export VIEWER_DISPLAY=headless
mkdir "$scratch/run" "$scratch/run/tmp"
cd "$scratch/run"

# Only the user's files and what a case made are left in the current folder; nothing in TMPDIR.
left_clean() {
  local what=$1
  shift
  [ -z "$(ls -A tmp)" ] || { echo "$what: left in TMPDIR: $(ls -A tmp)"; status=1; }
  local extra
  extra=$(ls -A | grep -vx -e tmp -e out.txt -e err.txt "$@" || true)
  [ -z "$extra" ] || { echo "$what: left in the current folder: $extra"; status=1; }
}

# ---- Refused before any work: the chain, once it runs, prints the scale divisor on standard
# output.
#   refused CODE WORDS [VAR=VALUE ...] -- [ARGUMENT ...]
refused() {
  local code=$1 words=$2
  shift 2
  local settings=()
  while [ "$1" != -- ]; do settings+=("$1") && shift; done
  shift
  local got=0
  env TMPDIR="$PWD/tmp" ${settings[@]+"${settings[@]}"} "$korvander" "$@" >out.txt 2>err.txt </dev/null || got=$?
  local what="korvander ${settings[*]-} $*"
  { [ $got = "$code" ] && grep -qxF -- "$words" err.txt && [ ! -s out.txt ]; } ||
    { echo "$what: exit code $got (not $code), or not refused in these words before any work: $words"; cat out.txt err.txt; status=1; }
  left_clean "$what" -e plain -e locked -e notes.txt
}
touch plain notes.txt
refused 2 'korvander-viewer: VIEWER_RECORD_SCALE must be a whole number from 1 to 8, not "100000"' \
  VIEWER_RECORD_SCALE=100000 -- --record run.gif
refused 2 'korvander-viewer: VIEWER_DISPLAY must be auto, window or headless, not "sideways"' \
  VIEWER_DISPLAY=sideways -- --record run.gif
refused 2 'korvander-viewer: VIEWER_ESC_AFTER is too large: at most 4294967295 frames, not "99999999999999999999"' \
  VIEWER_ESC_AFTER=99999999999999999999 --
refused 2 "korvander-viewer: VIEWER_SCREENSHOTS: \"$PWD/plain\" is not a directory" VIEWER_SCREENSHOTS=plain --
refused 1 "korvander: --record $PWD/plain/run.gif: $PWD/plain is not a folder" -- --record plain/run.gif
refused 1 "korvander: sample.3ds is a model, not a picture: a picture must be a .png, .jpg, .jpeg or .scx file" \
  -- "$share/sample.3ds" "$share/sample.3ds"
refused 1 "korvander: notes.txt: a picture must be a .png, .jpg, .jpeg or .scx file" -- "$share/sample.3ds" notes.txt
# A folder that cannot be written to: a read-only mount where root writes everywhere else.
mkdir locked
if [ "$(id -u)" != 0 ]; then
  chmod 555 locked
elif ! mount -t tmpfs -o ro,size=64k tmpfs locked 2>/dev/null; then
  echo "cannot mount a read-only folder here: the unwritable --record folder is not checked"
  rmdir locked
fi
if [ -d locked ]; then
  refused 1 "korvander: --record $PWD/locked/run.gif: $PWD/locked cannot be written to" -- --record locked/run.gif
  umount locked 2>/dev/null || chmod 755 locked
  rmdir locked
fi
rm plain notes.txt

# ---- Stopped by a signal, one second into the viewer's run.
#   stopped SIGNAL STATUS TMPDIR [VAR=VALUE ...]
stopped() {
  local signal=$1 want=$2 tmp=$3
  shift 3
  local what="korvander --record stopped.gif with TMPDIR=$tmp $*, sent SIG$signal"
  # As a terminal's foreground job has it: a script's background job starts with SIGINT ignored.
  (
    trap - INT QUIT
    exec env TMPDIR="$tmp" "$@" "$korvander" --record stopped.gif
  ) </dev/null >out.txt 2>err.txt &
  local pid=$!
  for _ in $(seq 100); do pgrep -f -- "$viewer" >/dev/null && break; sleep 0.1; done
  sleep 1
  kill -s "$signal" "$pid"
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "$what: still running 5 s later"
    status=1
    kill -KILL "$pid"
  fi
  local code=0
  wait "$pid" || code=$?
  [ $code = "$want" ] || { echo "$what: exit code $code, not $want"; cat err.txt; status=1; }
  local viewers
  viewers=$(pgrep -f -- "$viewer" || true)
  if [ -n "$viewers" ]; then
    echo "$what: the viewer still runs"
    # shellcheck disable=SC2086
    kill -KILL $viewers
    status=1
  fi
  left_clean "$what"
}
stopped TERM 143 "$PWD/tmp" VIEWER_PACE=1
stopped TERM 143 "$PWD/tmp" VIEWER_LOOP=1
stopped INT 130 "$PWD/tmp" VIEWER_LOOP=1
stopped HUP 129 tmp VIEWER_LOOP=1

# A relative TMPDIR, and a run to its end: the recording alone is left.
code=0
TMPDIR=tmp VIEWER_ESC_AFTER=2 "$korvander" --record run.gif >out.txt 2>err.txt </dev/null || code=$?
[ $code = 0 ] || { echo "korvander with TMPDIR=tmp: exit code $code"; cat out.txt err.txt; status=1; }
left_clean "korvander with TMPDIR=tmp" -e run.gif
rm -f run.gif

# A recording that fills its disk: the viewer says so and stops with its exit code, which
# korvander ends with; nothing is left on that disk.
mkdir small
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=64k tmpfs small 2>/dev/null; then
  code=0
  TMPDIR=tmp VIEWER_ESC_AFTER=100 "$korvander" --record small/run.gif >out.txt 2>err.txt </dev/null || code=$?
  { [ $code = 2 ] && grep -q '^korvander: the recording to .*/small/run.gif failed$' err.txt &&
    [ -z "$(ls -A small)" ]; } ||
    { echo "korvander --record on a full disk: exit code $code (not the viewer's 2), or something left:"; ls -A small; cat out.txt err.txt; status=1; }
  umount small
else
  echo "cannot mount a small folder here: a recording that fills its disk is not checked"
fi
rmdir small
left_clean "korvander --record on a full disk"

# Frames dumped to a folder named from where korvander was started land there, not in the
# chain's folder that is removed at the end.
code=0
TMPDIR=tmp VIEWER_ESC_AFTER=2 VIEWER_DUMP=frames "$korvander" --record run.gif >out.txt 2>err.txt </dev/null || code=$?
{ [ $code = 0 ] && [ -f frames/frame_0001.raw ] && [ -f frames/frame_0002.raw ]; } ||
  { echo "korvander with VIEWER_DUMP=frames: exit code $code, or the frames are not in ./frames"; cat out.txt err.txt; status=1; }
left_clean "korvander with VIEWER_DUMP=frames" -e frames -e run.gif
rm -rf frames run.gif

# A display nobody answers: the viewer's refusal of the window is said once, as korvander's
# reason for recording headless. (LeakSanitizer would report what libdbus keeps once SDL has
# tried the display.)
code=0
env -u VIEWER_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR DISPLAY=:2093 VIEWER_ESC_AFTER=2 \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" TMPDIR=tmp \
  "$korvander" --record run.gif >out.txt 2>err.txt </dev/null || code=$?
{ [ $code = 0 ] && grep -q '^viewer: no window could be opened (.*); recording the 1000 frames to ' out.txt &&
  ! grep -q "no window can be opened" err.txt; } ||
  { echo "korvander with no X server: exit code $code, or the window's refusal said twice:"; cat out.txt err.txt; status=1; }
left_clean "korvander with no X server" -e run.gif

[ $status = 0 ] && echo "korvander stopped on SIGTERM, SIGINT and SIGHUP with its viewer and left nothing; refused settings, folders and pictures before any work"
exit $status
