#!/usr/bin/env bash
# prepare_chain.sh handed files from its own work folder, as `./demo.sh build/demo/model.3ds`
# and `./demo.sh MODEL build/demo/my1.scx` hand them: the model.3ds and the my1.scx made there
# are read in place and give the same test.kvx as before, a .3ds of several objects there is
# merged without being written over, a hard link to my1.scx counts as my1.scx, and the files
# the chain writes there (zarvok.dcc, test.kvx, ...) are refused, never cleared.
#   handed_files_run.sh BIN_DIR SCRATCH_DIR
. "$(dirname "$0")/../support/script_preamble.sh" || exit 1
bin_and_scratch "$1" "$2"
prepare=$root/tools/scripts/prepare_chain.sh
work=$PWD/work
# The chain's run in $work with the arguments given; its exit code in $code, standard error in err.txt.
run() {
  code=0
  "$prepare" "$bin" "$work" "$@" >out.txt 2>err.txt || code=$?
}
same_file() { cmp -s "$1" "$2" && [ "$(stat -c %i "$1")" = "$(stat -c %i "$3")" ]; }

run
check "the sample chain runs" '[ "$code" = 0 ]'
cp "$work/model.3ds" model.ref && cp "$work/my1.scx" my1.ref && cp "$work/test.kvx" test.ref
cp -l "$work/model.3ds" model.link

run "$work/model.3ds"
check "its own model.3ds handed: runs" '[ "$code" = 0 ]'
check "  model.3ds kept as it was, the same file" 'same_file "$work/model.3ds" model.ref model.link'
check "  the same test.kvx as the sample's" 'cmp -s "$work/test.kvx" test.ref'
# Without a picture the chain made my1.scx afresh, as it does.
cp -l "$work/my1.scx" linked.scx

run "$work/model.3ds" "$work/my1.scx"
check "its own model.3ds and my1.scx handed: runs" '[ "$code" = 0 ]'
check "  my1.scx kept as it was, the same file" 'same_file "$work/my1.scx" my1.ref linked.scx'
check "  the same test.kvx as the sample's" 'cmp -s "$work/test.kvx" test.ref'

# A hard link elsewhere is still the work folder's my1.scx.
run "$work/model.3ds" "$PWD/linked.scx"
check "a hard link to its my1.scx handed: runs, my1.scx kept" \
  '[ "$code" = 0 ] && same_file "$work/my1.scx" my1.ref linked.scx'

# Several objects are merged; the handed model.3ds stays as it is.
cp "$root/fuzz/corpus/meshinfo/two_objects" "$work/model.3ds"
cp "$work/model.3ds" two.ref
run "$work/model.3ds"
check "its own model.3ds of two objects handed: runs and merges" \
  '[ "$code" = 0 ] && grep -q "2 objects merged into one" out.txt'
check "  model.3ds not written over by the merge" 'cmp -s "$work/model.3ds" two.ref'

# The files the chain writes are refused with a message, and left as they were.
for file in zarvok.dcc test.kvx converter.log; do
  cp "$work/$file" "$file.ref"
  run "$work/$file"
  check "its own $file handed as the model: refused" \
    '[ "$code" = 1 ] && grep -q "would write over" err.txt'
  check "  $file left as it was" 'cmp -s "$work/$file" "$file.ref"'
done
cp "$work/model.3ds" model.kept
run "$PWD/model.kept" "$work/model.3ds"
check "its own model.3ds handed as the picture: refused, kept" \
  '[ "$code" = 1 ] && cmp -s "$work/model.3ds" two.ref'

exit "$status"
