#!/usr/bin/env bash
# Every program and script answers --help and -h with its usage on standard output, nothing on
# standard error, exit code 0, and no file written where it runs.
#   help_run.sh BIN_DIR SCRATCH_DIR
set -euo pipefail
bin=$(realpath "$1")
scratch=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

# name | command | a word the usage must contain
table="converter|$bin/converter|SCALE
packer|$bin/packer|zarvok.dcc
viewer|$bin/viewer|my1.scx
meshinfo|$bin/meshinfo|FILE.3ds
picture|$bin/picture|to-scx
mesh_to_3ds|$bin/mesh_to_3ds|MODEL
make_sample_assets|$bin/make_sample_assets|DIR
demo.sh|$root/demo.sh|PICTURE
test.sh|$root/test.sh|CTest
web.sh|$root/web.sh|127.0.0.1
format.sh|$root/tools/scripts/format.sh|--check
folder_graph.py|$root/tools/scripts/folder_graph.py|BUILD_DIR"

status=0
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
