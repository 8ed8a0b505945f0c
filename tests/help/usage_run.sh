#!/usr/bin/env bash
# Every script whose usage is its opening comment (tools/scripts/usage.sh) prints, for --help and
# -h, that comment without its "# " and nothing past it, on standard output, with exit code 0,
# nothing on standard error and no file written where it runs; and every script of the tree that
# sources usage.sh is in the table.
#   usage_run.sh SCRATCH_DIR
. "$(dirname "$0")/../support/script_preamble.sh" || exit 1
in_scratch "$1"

scripts="demo.sh
fuzz/run.sh
fuzz/make_picture_seeds.sh
tools/scripts/ensure_packages.sh
tools/scripts/fuzz_build.sh
tools/scripts/prepare_chain.sh
tools/scripts/web_libraries.sh
bench/converter/whole_run.sh
bench/llvmpipe/compare.sh
bench/collection/library.sh
bench/models/big_model.sh
bench/models/run.sh
bench/startup/run.sh
bench/video/run.sh
bench/web/run.sh
bench/web/vp9_road.sh"

# The opening comment, read here on its own: line 1 is the shebang, the first line after it that
# is not a comment ends it.
opening_comment() { sed -n '1d; /^#/!q; s/^# \{0,1\}//p' "$1"; }

while read -r script; do
  opening_comment "$root/$script" >comment.txt
  for flag in --help -h; do
    code=0
    "$root/$script" "$flag" >out.txt 2>err.txt </dev/null || code=$?
    check "$script $flag: exit code 0 (was $code)" '[ "$code" = 0 ]'
    check "$script $flag: its opening comment, nothing past it" \
      '{ [ -s comment.txt ] && cmp -s comment.txt out.txt; } || { diff comment.txt out.txt; false; }'
    check "$script $flag: nothing on standard error" '[ ! -s err.txt ]'
    check "$script $flag: no file written" \
      '[ -z "$(ls -A | grep -vx -e comment.txt -e out.txt -e err.txt)" ]'
  done
done <<<"$scripts"

# A script that takes its usage from usage.sh and is missing above would go unchecked.
sourcing=$(cd "$root" && grep -rlE --include='*.sh' --exclude-dir=build --exclude-dir=node_modules \
  --exclude-dir=.git '^\. .*/usage\.sh"$' . | sed 's|^\./||' | sort)
check "every script sourcing usage.sh is in the table" \
  '[ -n "$sourcing" ] && [ "$sourcing" = "$(sort <<<"$scripts")" ] ||
    { diff <(sort <<<"$scripts") - <<<"$sourcing"; false; }'
exit "$status"
