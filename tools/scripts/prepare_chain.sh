#!/usr/bin/env bash
# prepare_chain.sh BIN_DIR WORK_DIR [MODEL] [PICTURE]
#
# Runs the chain up to the viewer in WORK_DIR: the model as a .3ds (mesh_to_3ds for formats
# other than .3ds and for a .3ds of several objects; the built-in sample without one), the
# picture as my1.scx (picture to-scx for PNG and JPEG; the built-in picture without one),
# meshinfo's scale divisor, converter, packer.
# Leaves "test.kvx" and "my1.scx" for the viewer and prints what it did. On a file that does
# not exist, is not a model or holds no mesh it says so on standard error and exits 1.
set -euo pipefail
bin=$(realpath "$1")
work=$2
model=${3:-}
picture=${4:-}

fail() {
  echo "demo: $*" >&2
  exit 1
}
for file in "$model" "$picture"; do
  [ -z "$file" ] && continue
  [ -e "$file" ] || fail "$file: no such file"
  [ -f "$file" ] || fail "$file: not a regular file"
done
[ -n "$model" ] && model=$(realpath "$model")
[ -n "$picture" ] && picture=$(realpath "$picture")

mkdir -p "$work"
cd "$work"
rm -f test.kvx zarvok.dcc my1.scx model.3ds merged.3ds sample.3ds

# The model, as a .3ds file.
if [ -z "$model" ]; then
  "$bin/make_sample_assets" . >/dev/null
  mv sample.3ds model.3ds
  name="the sample knot"
else
  name=$(basename "$model")
  case "${model,,}" in
    *.3ds)
      cp "$model" model.3ds
      # The packer keeps only the first object: a file of several goes through the same merge
      # as other formats, in its own axes; a file of one goes to the converter as it is.
      objects=$("$bin/meshinfo" model.3ds 2>/dev/null | grep -c '^object ' || true)
      if [ "${objects:-0}" -gt 1 ]; then
        "$bin/mesh_to_3ds" model.3ds merged.3ds >/dev/null ||
          fail "$name: its $objects objects cannot be merged into one"
        mv merged.3ds model.3ds
        echo "$name: $objects objects merged into one"
      fi
      ;;
    *) "$bin/mesh_to_3ds" "$model" model.3ds >/dev/null || fail "$name: cannot be turned into a mesh" ;;
  esac
fi

# The picture.
if [ -n "$picture" ]; then
  case "${picture,,}" in
    *.scx) cp "$picture" my1.scx ;;
    *.png | *.jpg | *.jpeg) "$bin/picture" to-scx "$picture" my1.scx || exit 1 ;;
    *) fail "$(basename "$picture"): a picture must be a .png, .jpg, .jpeg or .scx file" ;;
  esac
elif [ ! -e my1.scx ]; then
  "$bin/make_sample_assets" . >/dev/null
  rm -f sample.3ds
fi

info=$("$bin/meshinfo" model.3ds 2>&1) || fail "$name: ${info##*: }"
scale=$(printf '%s\n' "$info" | sed -n 's/^scale: //p')
[ -n "$scale" ] || fail "$name: holds no mesh the converter can take"
printf '%s\n' "$info" | grep '^warning:' >&2 || true
echo "$name: scale divisor $scale"

"$bin/converter" model.3ds zarvok.dcc "$scale" >converter.log 2>&1 ||
  { tail -n 3 converter.log >&2; fail "$name: the converter stopped"; }
echo "converter: $(tail -n 1 converter.log) object(s) written to zarvok.dcc"
# The packer says on standard error why it stopped; its dots on standard output add nothing then.
"$bin/packer" >packer.log || fail "the packer stopped"
echo "packer: test.kvx written ($(stat -c %s test.kvx) bytes)"
