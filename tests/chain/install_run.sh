#!/usr/bin/env bash
# Installs the build into a prefix of its own and runs the installed chain on the installed
# sample under the installed names: meshinfo -> converter -> packer -> viewer, headless,
# recording; then the same through korvander, the one command. Then makes the .deb and checks
# its files, its Debian dependencies and, where lintian is installed, that lintian finds no error.
#   install_run.sh BUILD_DIR SCRATCH_DIR
. "$(dirname "$0")/../support/script_preamble.sh" || exit 1
build=$(realpath "$1")
install_in_scratch "$build" "$2"

for program in converter packer viewer make-sample-assets mesh-to-3ds meshinfo picture thumbnailer gallery ""; do
  program=korvander${program:+-$program}
  [ -x "$prefix/bin/$program" ] || { echo "no $prefix/bin/$program"; status=1; }
  page=$prefix/share/man/man1/$program.1.gz
  gzip -t "$page" 2>/dev/null || { echo "no gzipped man page for $program"; status=1; }
done
# No program under the build tree's short names: they clash with other packages'.
for program in converter packer viewer meshinfo picture; do
  [ ! -e "$prefix/bin/$program" ] || { echo "$prefix/bin/$program is installed"; status=1; }
done
[ -x "$prefix/lib/korvander-xl/prepare_chain.sh" ] || { echo "no $prefix/lib/korvander-xl/prepare_chain.sh"; status=1; }
# Installed, the road still finds the helper its usage comes from.
"$prefix/lib/korvander-xl/prepare_chain.sh" --help 2>&1 | head -n 1 | grep -q '^usage: ' ||
  { echo "the installed prepare_chain.sh gives no usage"; status=1; }
[ -f "$prefix/share/doc/korvander-xl/copyright" ] || { echo "no copyright file"; status=1; }
for module in korvander-window korvander-video; do
  [ -f "$prefix/lib/korvander-xl/$module.so" ] || { echo "no $prefix/lib/korvander-xl/$module.so"; status=1; }
done
share=$prefix/share/korvander-xl
[ -f "$share/sample.3ds" ] && [ -f "$share/my1.scx" ] || { echo "no sample assets in $share"; exit 1; }

mkdir "$scratch/run"
cd "$scratch/run"
cp "$share/sample.3ds" "$share/my1.scx" .
# Each installed program by hand, not through the installed prepare_chain.sh (korvander's road,
# below): every one of them is checked under its installed name.
scale=$("$prefix/bin/korvander-meshinfo" sample.3ds | sed -n 's/^scale: //p')
# Installed, the programs call themselves and the others by the installed names.
"$prefix/bin/korvander-meshinfo" --help >help.out
{ head -n 1 help.out | grep -q '^usage: korvander-meshinfo ' && grep -q 'korvander-mesh-to-3ds, korvander and' help.out &&
  ! grep -q -e 'demo\.sh' -e 'mesh_to_3ds' help.out; } ||
  { echo "the installed meshinfo's usage names commands that are not installed:"; cat help.out; status=1; }
code=0
"$prefix/bin/korvander-picture" to-png missing.scx out.png 2>picture.err || code=$?
{ [ $code = 1 ] && grep -q '^korvander-picture: missing.scx: ' picture.err; } ||
  { echo "the installed picture said (exit code $code):"; cat picture.err; status=1; }
"$prefix/bin/korvander-converter" sample.3ds zarvok.dcc "$scale" >converter.out
"$prefix/bin/korvander-packer" >packer.out
VIEWER_DISPLAY=headless VIEWER_ESC_AFTER=5 VIEWER_RECORD=run.gif "$prefix/bin/korvander-viewer" >viewer.out </dev/null
grep -q "03: Terminated by user" viewer.out || { echo "the installed viewer printed:"; cat viewer.out; status=1; }
[ "$(head -c 6 run.gif)" = GIF89a ] || { echo "the installed viewer recorded no GIF"; status=1; }
# A video: the installed viewer loads its video module from ../lib/korvander-xl.
VIEWER_DISPLAY=headless VIEWER_ESC_AFTER=5 VIEWER_RECORD=run.mkv "$prefix/bin/korvander-viewer" >viewer.out 2>viewer.err </dev/null ||
  { echo "the installed viewer recorded no video:"; cat viewer.err; status=1; }
[ -s run.mkv ] || { echo "the installed viewer left no run.mkv"; status=1; }

# korvander: its usage, wrong arguments, a missing file, and the installed sample recorded
# headless in a folder of its own that is gone afterwards; the current folder gets the
# recording alone.
korvander=$prefix/bin/korvander
mkdir "$scratch/door"
cd "$scratch/door"
code=0
"$korvander" --help >out.txt 2>err.txt || code=$?
{ [ $code = 0 ] && head -n 1 out.txt | grep -q '^usage: korvander ' && [ ! -s err.txt ]; } ||
  { echo "korvander --help: exit code $code:"; cat out.txt err.txt; status=1; }
for arguments in "-x" "a b c" "--record" "--record run.txt"; do
  code=0
  # shellcheck disable=SC2086
  "$korvander" $arguments >out.txt 2>err.txt || code=$?
  { [ $code = 2 ] && grep -q '^usage: korvander ' err.txt && [ ! -s out.txt ]; } ||
    { echo "korvander $arguments: exit code $code, not the usage on standard error"; status=1; }
done
code=0
"$korvander" missing.obj >out.txt 2>err.txt || code=$?
{ [ $code = 1 ] && grep -qx 'korvander: missing.obj: no such file' err.txt; } ||
  { echo "korvander missing.obj: exit code $code:"; cat err.txt; status=1; }
# The same file under another name, by device and inode.
cp "$share/sample.3ds" mine.3ds
ln mine.3ds mine.gif
code=0
"$korvander" --record mine.gif mine.3ds >out.txt 2>err.txt || code=$?
{ [ $code = 1 ] && grep -q 'would write over mine.3ds' err.txt && cmp -s mine.3ds "$share/sample.3ds"; } ||
  { echo "korvander --record over its model: exit code $code:"; cat err.txt; status=1; }
rm mine.3ds mine.gif out.txt err.txt
mkdir tmp
code=0
TMPDIR=$PWD/tmp VIEWER_DISPLAY=headless VIEWER_ESC_AFTER=5 "$korvander" --record run.gif >../korvander.out 2>&1 </dev/null || code=$?
[ $code = 0 ] || { echo "korvander --record run.gif: exit code $code:"; cat ../korvander.out; status=1; }
grep -q "03: Terminated by user" ../korvander.out || { echo "korvander's viewer printed:"; cat ../korvander.out; status=1; }
grep -qx "Recorded $PWD/run.gif ($(stat -c %s run.gif 2>/dev/null) bytes)" ../korvander.out ||
  { echo "korvander did not say where the recording went:"; cat ../korvander.out; status=1; }
[ "$(head -c 6 run.gif)" = GIF89a ] || { echo "korvander recorded no GIF"; status=1; }
[ -z "$(ls -A tmp)" ] || { echo "korvander left its folder: $(ls -A tmp)"; status=1; }
[ "$(ls -A)" = "$(printf 'run.gif\ntmp')" ] || { echo "korvander left in the current folder: $(ls -A)"; status=1; }
# Without a display and without --record there is nothing to show: it says so.
code=0
TMPDIR=$PWD/tmp VIEWER_DISPLAY=headless "$korvander" >../korvander.out 2>&1 </dev/null || code=$?
{ [ $code = 1 ] && grep -q "no display is available.*--record" ../korvander.out; } ||
  { echo "korvander with no display: exit code $code:"; cat ../korvander.out; status=1; }

# The thumbnailer as the desktop runs it, by its entry's Exec line with the fields filled in
# and the installed programs on PATH; the gallery on a folder holding the installed sample.
mkdir "$scratch/collection"
cd "$scratch/collection"
entry=$prefix/share/thumbnailers/korvander.thumbnailer
grep -qx 'TryExec=korvander-thumbnailer' "$entry" 2>/dev/null || { echo "no thumbnailer entry in $entry"; status=1; }
exec_line=$(sed -n 's/^Exec=//p' "$entry")
uri=file://$share/sample.3ds
thumb=$PWD/thumb.png
exec_line=${exec_line//%s/128}
exec_line=${exec_line//%u/$uri}
exec_line=${exec_line//%o/$thumb}
code=0
# shellcheck disable=SC2086
PATH=$prefix/bin:$PATH $exec_line 2>thumb.err || code=$?
{ [ $code = 0 ] && [ "$(identify -format %wx%h thumb.png 2>/dev/null)" = 128x128 ]; } ||
  { echo "the installed thumbnailer ($exec_line): exit code $code:"; cat thumb.err; status=1; }
mkdir models
cp "$share/sample.3ds" models/knot.3ds
code=0
"$prefix/bin/korvander-gallery" models gallery >gallery.out 2>gallery.err || code=$?
{ [ $code = 0 ] && grep -q 'data-name="knot.3ds"' gallery/index.html && [ -f gallery/gallery.js ]; } ||
  { echo "the installed gallery: exit code $code:"; cat gallery.out gallery.err; status=1; }
# Its tiles turn where the element's files were installed with it.
if [ -f "$share/viewer/korvander-viewer.js" ]; then
  { [ -f gallery/viewer/korvander-viewer.js ] && grep -q 'data-viewer="viewer/"' gallery/index.html; } ||
    { echo "the installed gallery did not take the installed element's files"; status=1; }
fi
cd "$scratch/run"

# The package: the same files under /usr, and dependencies on Debian's library packages: those
# of SDL2 and FFmpeg come from the modules alone, which the viewer loads and does not link.
cpack -G DEB -B "$scratch/deb" --config "$build/CPackConfig.cmake" >cpack.log 2>&1 || { cat cpack.log; exit 1; }
deb=$(ls "$scratch"/deb/*.deb)
contents=$(dpkg-deb -c "$deb")
for file in usr/bin/korvander usr/bin/korvander-viewer usr/bin/korvander-converter \
  usr/bin/korvander-packer usr/share/man/man1/korvander.1.gz usr/share/man/man1/korvander-viewer.1.gz \
  usr/share/doc/korvander-xl/copyright usr/share/korvander-xl/sample.3ds \
  usr/lib/korvander-xl/korvander-window.so usr/lib/korvander-xl/korvander-video.so \
  usr/lib/korvander-xl/prepare_chain.sh usr/lib/korvander-xl/usage.sh \
  usr/bin/korvander-thumbnailer usr/bin/korvander-gallery usr/share/thumbnailers/korvander.thumbnailer \
  usr/share/korvander-xl/gallery/gallery.js usr/share/man/man1/korvander-gallery.1.gz; do
  grep -q " \./$file\$" <<<"$contents" || { echo "$deb holds no $file"; status=1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2 libgif libavcodec libavformat; do
  grep -q "$library" <<<"$depends" || { echo "$deb does not depend on $library: $depends"; status=1; }
done
# The copyright in Debian's machine-readable form: MIT for the sources, GPL-3+ for the picture
# program as distributed (it links libimagequant).
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/korvander-xl/copyright >copyright
{ head -n 1 copyright | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' &&
  grep -qx 'License: Expat' copyright && grep -qx 'Files: usr/bin/korvander-picture' copyright &&
  grep -qx 'License: GPL-3+' copyright; } || { echo "$deb: the copyright file is not as expected"; status=1; }
if [ -n "$(grep ' \./usr/share/man/.*\.1$' <<<"$contents")" ]; then
  echo "$deb holds man pages not gzipped"
  status=1
fi
if command -v lintian >/dev/null; then
  lintian "$deb" >lintian.out 2>&1 || true
  if grep -q '^E: ' lintian.out; then
    echo "lintian finds errors in $deb:"
    grep '^E: ' lintian.out
    status=1
  fi
else
  echo "lintian is not installed: the .deb's lintian check is skipped"
fi
[ $status = 0 ] && echo "installed chain ran; $(basename "$deb") depends on: $depends"
exit $status
