# Sourced first by the tests' scripts (tests/chain/, tests/help/): the shell options they run
# under, the source tree, their scratch folder, the one way they count a failed check, and the
# skips and installs several need. Each ends with `exit "$status"`.
set -euo pipefail
# The source tree: every sourcing script stands two folders below it.
root=$(cd "$(dirname "$0")/../.." && pwd)
# 1 once anything checked has failed.
status=0

# Says "ok   WHAT" when CONDITION, a command line evaluated where check is called, holds;
# otherwise "FAIL WHAT", and the script fails.
#   check WHAT CONDITION
check() {
  if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; status=1; fi
}

# Makes SCRATCH_DIR anew; `scratch` names it in full.
#   new_scratch SCRATCH_DIR
new_scratch() {
  rm -rf "$1"
  mkdir -p "$1"
  scratch=$(realpath "$1")
}

# Makes SCRATCH_DIR anew and goes into it.
#   in_scratch SCRATCH_DIR
in_scratch() {
  new_scratch "$1"
  cd "$scratch"
}

# The two arguments most take: the programs' folder, which `bin` names in full, and the scratch
# folder, made anew and gone into.
#   bin_and_scratch BIN_DIR SCRATCH_DIR
bin_and_scratch() {
  bin=$(realpath "$1")
  in_scratch "$2"
}

# The sample chain made here by prepare_chain.sh at make_sample_assets' own scale, the one the
# suites' sample has; `scale` is its divisor, as the converter takes it.
sample_chain() {
  scale=$("$root/tools/scripts/prepare_chain.sh" --sample-scale "$bin" . |
    sed -n 's/.*: scale divisor //p')
}

# No temporary (NAME.tmp.XXXXXX) of any output left in the folder given (default: this one).
no_temporary() { ! compgen -G "${1:-.}/*.tmp.*" >/dev/null; }

# Skips the script (CTest's SKIP_RETURN_CODE 77) unless every command named is installed.
needs_commands() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is not installed"
      exit 77
    fi
  done
}

# Makes SCRATCH_DIR anew, sets `scratch` to its full name and installs BUILD_DIR into
# $scratch/prefix, which `prefix` names.
#   install_in_scratch BUILD_DIR SCRATCH_DIR
install_in_scratch() {
  local build
  build=$(realpath "$1")
  new_scratch "$2"
  prefix=$scratch/prefix
  cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log"; exit 1; }
}
