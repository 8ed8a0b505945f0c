#!/usr/bin/env bash
# Every program and script answers --help and -h with its usage on standard output, nothing on
# standard error, exit code 0, and no file written where it runs (korvander, the installed
# command, as install/korvander.sh); the scripts that take arguments refuse wrong ones with
# their usage on standard error and exit code 2, korvander after a line saying what is wrong.
# (tools/scripts/emscripten_env.sh, debian_sources.sh and usage.sh are sourced, not run.)
#   help_run.sh BIN_DIR SCRATCH_DIR
. "$(dirname "$0")/../support/script_preamble.sh" || exit 1
bin_and_scratch "$1" "$2"

# name | command | a word the usage must contain
table="converter|$bin/converter|SCALE
packer|$bin/packer|zarvok.dcc
viewer|$bin/viewer|my1.scx
meshinfo|$bin/meshinfo|FILE.3ds
picture|$bin/picture|to-scx
mesh_to_3ds|$bin/mesh_to_3ds|MODEL
make_sample_assets|$bin/make_sample_assets|DIR
video_probe|$bin/video_probe|FRAMES_DIR
frame_pictures|$bin/frame_pictures|--frame
demo.sh|$root/demo.sh|PICTURE
korvander|$root/install/korvander.sh|--record
test.sh|$root/test.sh|CTest
web.sh|$root/web.sh|127.0.0.1
format.sh|$root/tools/scripts/format.sh|--check
folder_graph.py|$root/tools/scripts/folder_graph.py|BUILD_DIR
make_pictures.sh|$root/tools/frame_pictures/make_pictures.sh|BIN_DIR
ensure_packages.sh|$root/tools/scripts/ensure_packages.sh|PACKAGE
prepare_chain.sh|$root/tools/scripts/prepare_chain.sh|WORK_DIR
web_libraries.sh|$root/tools/scripts/web_libraries.sh|BUILD_DIR
fuzz_build.sh|$root/tools/scripts/fuzz_build.sh|fuzz_picture
test_summary.py|$root/tools/scripts/test_summary.py|JUnit
bench/converter/whole_run.sh|$root/bench/converter/whole_run.sh|CONVERTER
bench/llvmpipe/compare.sh|$root/bench/llvmpipe/compare.sh|BUILD_DIR
bench/web/run.sh|$root/bench/web/run.sh|Chromium
bench/models/run.sh|$root/bench/models/run.sh|--before
build_share.mjs|$root/web/build_share.mjs|mediabunny
bench/web/vp9_road.sh|$root/bench/web/vp9_road.sh|libvpx
fuzz/run.sh|$root/fuzz/run.sh|meshinfo
make_picture_seeds.sh|$root/fuzz/make_picture_seeds.sh|DIR
make_converter_seeds.py|$root/fuzz/make_converter_seeds.py|DIR
make_packer_seeds.py|$root/fuzz/make_packer_seeds.py|DIR
make_viewer_seeds.py|$root/fuzz/make_viewer_seeds.py|DIR
make_meshinfo_seeds.py|$root/fuzz/make_meshinfo_seeds.py|DIR"

while IFS='|' read -r name command word; do
  for flag in --help -h; do
    code=0
    "$command" "$flag" >out.txt 2>err.txt </dev/null || code=$?
    problem=""
    [ "$code" = 0 ] || problem="exit code $code"
    head -n 1 out.txt | grep -q "^usage: .*$name" || problem="${problem:+$problem, }no usage line naming $name"
    grep -qF -- "$word" out.txt || problem="${problem:+$problem, }the usage does not mention $word"
    [ ! -s err.txt ] || problem="${problem:+$problem, }standard error: $(head -n 1 err.txt)"
    leftover=$(ls -A | grep -v -e '^out.txt$' -e '^err.txt$' || true)
    [ -z "$leftover" ] || problem="${problem:+$problem, }left files: $leftover"
    if [ -n "$problem" ]; then
      echo "$name $flag: $problem"
      status=1
    else
      echo "$name $flag: usage, exit 0"
    fi
  done
done <<<"$table"

# Wrong arguments: the usage on standard error, nothing on standard output, exit code 2, and
# nothing done. name | command and its arguments
wrong="fuzz/run.sh|$root/fuzz/run.sh
fuzz/run.sh|$root/fuzz/run.sh nothing 10
fuzz/run.sh|$root/fuzz/run.sh picture soon
prepare_chain.sh|$root/tools/scripts/prepare_chain.sh $bin
prepare_chain.sh|$root/tools/scripts/prepare_chain.sh --sample-scale $bin work model.obj
make_pictures.sh|$root/tools/frame_pictures/make_pictures.sh
frame_pictures|$bin/frame_pictures
web_libraries.sh|$root/tools/scripts/web_libraries.sh
test_summary.py|$root/tools/scripts/test_summary.py
bench/converter/whole_run.sh|$root/bench/converter/whole_run.sh a b c
bench/llvmpipe/compare.sh|$root/bench/llvmpipe/compare.sh a b
bench/web/run.sh|$root/bench/web/run.sh extra
bench/models/run.sh|$root/bench/models/run.sh extra
make_picture_seeds.sh|$root/fuzz/make_picture_seeds.sh a b
make_meshinfo_seeds.py|$root/fuzz/make_meshinfo_seeds.py a b"
while IFS='|' read -r name command; do
  code=0
  # shellcheck disable=SC2086
  $command >out.txt 2>err.txt </dev/null || code=$?
  problem=""
  [ "$code" = 2 ] || problem="exit code $code"
  head -n 1 err.txt | grep -q "^usage: .*$name" || problem="${problem:+$problem, }no usage line on standard error"
  [ ! -s out.txt ] || problem="${problem:+$problem, }standard output: $(head -n 1 out.txt)"
  leftover=$(ls -A | grep -v -e '^out.txt$' -e '^err.txt$' || true)
  [ -z "$leftover" ] || problem="${problem:+$problem, }left files: $leftover"
  if [ -n "$problem" ]; then
    echo "${command#"$root"/}: $problem"
    status=1
  else
    echo "${command#"$root"/}: refused with the usage, exit 2"
  fi
done <<<"$wrong"

# korvander names what is wrong first, then gives its usage.
for arguments in "-x" "a b c" "--record" "--record run.txt"; do
  code=0
  # shellcheck disable=SC2086
  "$root/install/korvander.sh" $arguments >out.txt 2>err.txt </dev/null || code=$?
  problem=""
  [ "$code" = 2 ] || problem="exit code $code"
  head -n 1 err.txt | grep -q "^korvander: " || problem="${problem:+$problem, }no reason on standard error"
  sed -n 2p err.txt | grep -q "^usage: korvander " || problem="${problem:+$problem, }no usage after the reason"
  [ ! -s out.txt ] || problem="${problem:+$problem, }standard output: $(head -n 1 out.txt)"
  leftover=$(ls -A | grep -v -e '^out.txt$' -e '^err.txt$' || true)
  [ -z "$leftover" ] || problem="${problem:+$problem, }left files: $leftover"
  if [ -n "$problem" ]; then
    echo "korvander $arguments: $problem"
    status=1
  else
    echo "korvander $arguments: refused with the reason and the usage, exit 2"
  fi
done

# --help beside another argument asks for nothing: the viewer and the packer, which take no
# arguments, ignore both and run as usual (here with no files to read).
for name in viewer packer; do
  out=$(VIEWER_DISPLAY=headless "$bin/$name" --help extra 2>&1 </dev/null || true)
  if head -n 1 <<<"$out" | grep -q '^usage:'; then
    echo "$name --help extra: printed its usage"
    status=1
  else
    echo "$name --help extra: runs as usual"
  fi
done
exit $status
