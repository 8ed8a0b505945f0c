# Sourced by the chain's scripts: what several of them open with.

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
  scratch=$2
  rm -rf "$scratch"
  mkdir -p "$scratch"
  scratch=$(realpath "$scratch")
  prefix=$scratch/prefix
  cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log"; exit 1; }
}
