#!/usr/bin/env bash
# Installs the build into a prefix of its own and runs the installed chain on the installed
# sample: meshinfo -> converter -> packer -> viewer, headless, recording. Then makes the .deb
# and checks its files and its Debian dependencies.
#   install_run.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=$(realpath "$1")
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(realpath "$scratch")
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; exit 1; }

status=0
for program in converter packer viewer make_sample_assets mesh_to_3ds meshinfo picture; do
  [ -x "$prefix/bin/$program" ] || { echo "no $prefix/bin/$program"; status=1; }
  [ -f "$prefix/share/man/man1/$program.1" ] || { echo "no man page for $program"; status=1; }
done
for module in korvander-window korvander-video; do
  [ -f "$prefix/lib/korvander-xl/$module.so" ] || { echo "no $prefix/lib/korvander-xl/$module.so"; status=1; }
done
share=$prefix/share/korvander-xl
[ -f "$share/sample.3ds" ] && [ -f "$share/my1.scx" ] || { echo "no sample assets in $share"; exit 1; }

mkdir "$scratch/run"
cd "$scratch/run"
cp "$share/sample.3ds" "$share/my1.scx" .
scale=$("$prefix/bin/meshinfo" sample.3ds | sed -n 's/^scale: //p')
"$prefix/bin/converter" sample.3ds zarvok.dcc "$scale" >converter.out
"$prefix/bin/packer" >packer.out
VIEWER_DISPLAY=headless VIEWER_ESC_AFTER=5 VIEWER_RECORD=run.gif "$prefix/bin/viewer" >viewer.out </dev/null
grep -q "03: Terminated by user" viewer.out || { echo "the installed viewer printed:"; cat viewer.out; status=1; }
[ "$(head -c 6 run.gif)" = GIF89a ] || { echo "the installed viewer recorded no GIF"; status=1; }
# A video: the installed viewer loads its video module from ../lib/korvander-xl.
VIEWER_DISPLAY=headless VIEWER_ESC_AFTER=5 VIEWER_RECORD=run.mkv "$prefix/bin/viewer" >viewer.out 2>viewer.err </dev/null ||
  { echo "the installed viewer recorded no video:"; cat viewer.err; status=1; }
[ -s run.mkv ] || { echo "the installed viewer left no run.mkv"; status=1; }

# The package: the same files under /usr, and dependencies on Debian's library packages: those
# of SDL2 and FFmpeg come from the modules alone, which the viewer loads and does not link.
cpack -G DEB -B "$scratch/deb" --config "$build/CPackConfig.cmake" >cpack.log 2>&1 || { cat cpack.log; exit 1; }
deb=$(ls "$scratch"/deb/*.deb)
contents=$(dpkg-deb -c "$deb")
for file in usr/bin/viewer usr/bin/converter usr/bin/packer usr/share/man/man1/viewer.1 \
  usr/share/korvander-xl/sample.3ds usr/lib/korvander-xl/korvander-window.so \
  usr/lib/korvander-xl/korvander-video.so; do
  grep -q " \./$file\$" <<<"$contents" || { echo "$deb holds no $file"; status=1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2 libgif libavcodec libavformat; do
  grep -q "$library" <<<"$depends" || { echo "$deb does not depend on $library: $depends"; status=1; }
done
[ $status = 0 ] && echo "installed chain ran; $(basename "$deb") depends on: $depends"
exit $status
