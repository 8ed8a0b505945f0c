#!/usr/bin/env bash
# usage: tools/scripts/prepare_chain.sh [--installed] [--no-simplify] [--one-sided] [--sample-scale] BIN_DIR WORK_DIR [MODEL] [PICTURE]
#
# Runs the chain up to the viewer in WORK_DIR: the model through the one preparation
# (mesh_to_3ds: merged, simplified to fit, open meshes drawn from both sides, the scale divisor;
# a .3ds of one closed object that fits as it is; the built-in sample without one), the picture
# as my1.scx (picture to-scx for PNG and JPEG; the built-in picture without one), converter,
# packer. --no-simplify and --one-sided go to mesh_to_3ds. --installed: BIN_DIR holds the
# programs under their installed names (korvander-converter, korvander-mesh-to-3ds, ...) and the
# messages are korvander's. --sample-scale (without a MODEL): the built-in sample at the scale
# divisor make_sample_assets gives it, the smallest whole one that fits, as the suites' object
# images have it, instead of the preparation's, which fills the view.
# Leaves "test.kvx" and "my1.scx" for the viewer and prints what it did. On a file that does
# not exist, is not a model or holds no mesh, or a picture of another kind (said before any
# work) it says so on standard error and exits 1.
# A MODEL or PICTURE handed from WORK_DIR itself is read where it is and never removed or
# written over: WORK_DIR/model.3ds as the model and WORK_DIR/my1.scx as the picture are taken
# as they are, and the other files made there are refused.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/usage.sh"
if [ $# = 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  usage
  exit 0
fi
options=()
installed=
sample_scale=
caller=demo
while [ $# -gt 0 ]; do
  case "$1" in
    --installed) installed=1 caller=korvander ;;
    --no-simplify | --one-sided) options+=("$1") ;;
    --sample-scale) sample_scale=1 ;;
    *) break ;;
  esac
  shift
done
[ $# -ge 2 ] && [ $# -le 4 ] || { usage >&2 && exit 2; }
[ -z "$sample_scale" ] || [ $# = 2 ] || { usage >&2 && exit 2; }
bin=$(realpath "$1")
work=$2
model=${3:-}
picture=${4:-}

# The build tree's short names, or the installed ones: korvander- and dashes.
program() {
  if [ -n "$installed" ]; then
    local name=${1//_/-}
    echo "$bin/korvander-$name"
  else
    echo "$bin/$1"
  fi
}
fail() {
  echo "$caller: $*" >&2
  exit 1
}
for file in "$model" "$picture"; do
  [ -z "$file" ] && continue
  [ -e "$file" ] || fail "$file: no such file"
  [ -f "$file" ] || fail "$file: not a regular file"
done
# The picture's kind before any work: a model given as the picture (the model itself, or a file
# of a kind the preparation takes) is said to be one.
picture_kinds="a .png, .jpg, .jpeg or .scx file"
if [ -n "$picture" ]; then
  case "${picture,,}" in
    *.png | *.jpg | *.jpeg | *.scx) ;;
    *.3ds | *.obj | *.ply | *.stl | *.gltf | *.glb | *.fbx | *.dae | *.off)
      fail "$(basename "$picture") is a model, not a picture: a picture must be $picture_kinds" ;;
    *)
      { [ -n "$model" ] && [ "$picture" -ef "$model" ]; } &&
        fail "$(basename "$picture") is the model, not a picture: a picture must be $picture_kinds"
      fail "$(basename "$picture"): a picture must be $picture_kinds"
      ;;
  esac
fi
[ -n "$model" ] && model=$(realpath "$model")
[ -n "$picture" ] && picture=$(realpath "$picture")

mkdir -p "$work"
cd "$work"
# The same file by device and inode, whatever its name: [ -ef ].
is_model() { [ -n "$model" ] && [ "$1" -ef "$model" ]; }
is_picture() { [ -n "$picture" ] && [ "$1" -ef "$picture" ]; }
# Every file is checked before any is removed.
made=(test.kvx zarvok.dcc my1.scx model.3ds merged.3ds sample.3ds prepare.log converter.log packer.log)
stale=()
for file in "${made[@]}"; do
  if { [ "$file" = model.3ds ] && is_model "$file"; } || { [ "$file" = my1.scx ] && is_picture "$file"; }; then
    continue
  fi
  if is_model "$file" || is_picture "$file"; then
    fail "$work/$file is a file the chain makes there and would write over: copy it elsewhere first"
  fi
  stale+=("$file")
done
rm -f "${stale[@]}"

# The model, as a .3ds file: the converter reads $mesh.
mesh=model.3ds
scale=
if [ -z "$model" ]; then
  sample_said=$("$(program make_sample_assets)" .)
  mv sample.3ds model.3ds
  name="the sample knot"
  model=$PWD/model.3ds
else
  name=$(basename "$model")
fi
# A model handed as WORK_DIR/model.3ds is read in place: the preparation writes beside it.
is_model model.3ds && mesh=merged.3ds
said=$("$(program mesh_to_3ds)" ${options[@]+"${options[@]}"} "$model" "$mesh" 2>prepare.log) || {
  why=$(tail -n 1 prepare.log)
  why=${why#mesh_to_3ds: }
  fail "$name: ${why#"$model": }"
}
rm -f prepare.log
# A model taken as it is needs no copy of its own.
if [ "$mesh" = merged.3ds ] && cmp -s merged.3ds model.3ds; then
  rm merged.3ds
  mesh=model.3ds
fi
scale=$(printf '%s\n' "$said" | sed -n 's/^scale: //p')
[ -n "$scale" ] || fail "$name: holds no mesh the converter can take"
[ -z "$sample_scale" ] || scale=$(printf '%s\n' "$sample_said" | sed -n 's/^scale: //p')
printf '%s\n' "$said" | grep '^warning:' >&2 || true
printf '%s\n' "$said" | grep -v '^warning:\|^scale: \|triangles' | sed "s|^|$name: |" || true

# The picture.
if [ -n "$picture" ]; then
  case "${picture,,}" in
    *.scx) is_picture my1.scx || cp "$picture" my1.scx ;;
    *) "$(program picture)" to-scx "$picture" my1.scx || exit 1 ;;  # a PNG or a JPEG
  esac
elif [ ! -e my1.scx ]; then
  "$(program make_sample_assets)" . >/dev/null
  rm -f sample.3ds
fi

echo "$name: scale divisor $scale"

"$(program converter)" "$mesh" zarvok.dcc "$scale" >converter.log 2>&1 ||
  { tail -n 3 converter.log >&2; fail "$name: the converter stopped"; }
echo "converter: $(tail -n 1 converter.log) object(s) written to zarvok.dcc"
# The packer says on standard error why it stopped; its dots on standard output add nothing then.
"$(program packer)" >packer.log || fail "the packer stopped"
echo "packer: test.kvx written ($(stat -c %s test.kvx) bytes)"
