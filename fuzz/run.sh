#!/usr/bin/env bash
# usage: fuzz/run.sh TARGET SECONDS [libFuzzer flags...]
# Fuzzes one target for a number of seconds. TARGET is viewer, converter, packer, picture or
# meshinfo. The targets are built by tools/scripts/fuzz_build.sh (the picture target against
# libpng, libjpeg and libimagequant instrumented like our own code). New inputs go to
# fuzz/out/TARGET (not committed); crashes to fuzz/out/TARGET-crashes. Seeds: the committed
# corpus and, for the converter and meshinfo, the real .3ds files of Debian's assimp-testmodels
# and glmark2-data where installed.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/../tools/scripts/usage.sh"
if [ $# = 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  usage
  exit 0
fi
case "${1:-}" in
  viewer | converter | packer | picture | meshinfo) ;;
  *) usage >&2 && exit 2 ;;
esac
[[ ${2:-} =~ ^[0-9]+$ ]] || { usage >&2 && exit 2; }
target=$1
seconds=$2
shift 2
cd "$(dirname "$0")/.."

tools/scripts/fuzz_build.sh "fuzz_$target" >/dev/null
out=fuzz/out/$target
crashes=fuzz/out/$target-crashes
mkdir -p "$out" "$crashes"
seeds=(fuzz/corpus/$target fuzz/regressions/$target)
if [ "$target" = converter ] || [ "$target" = meshinfo ]; then
  while IFS= read -r -d '' file; do
    # The converter's byte 0 picks the scale; meshinfo takes the file as it is.
    if [ "$target" = converter ]; then
      name=$(basename "$file")
      [ -e "$out/$name" ] || { printf '\0' && cat "$file"; } >"$out/$name"
    else
      cp -n "$file" "$out/" 2>/dev/null || true
    fi
  done < <(find /usr/share/assimp /usr/share/glmark2 -iname '*.3ds' -print0 2>/dev/null)
fi
exec build/fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$crashes/" -timeout=10 -rss_limit_mb=4096 "$@" "$out" "${seeds[@]}"
