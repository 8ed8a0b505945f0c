# Sourced by the scripts that build for the web. Debian's emscripten 3.1.6 under Debian's (or
# NodeSource's) node 20 needs three things, set here once:
#   - NODE_PATH: the toolchain's JavaScript passes (acorn and friends) are not bundled in the
#     Debian package but installed as node modules under /usr/share/nodejs;
#   - --no-experimental-fetch: the generated loaders prefer fetch() when it exists, and node 20's
#     fetch cannot read a local .wasm path, so under node they must fall back to reading the file;
#   - the CMake emulator: test programs (and GoogleTest's discovery) run through node with that
#     flag, which emcmake's own default (plain node) lacks.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
kxl_node=(node --no-experimental-fetch --stack-size=8192)
kxl_emulator="$(command -v node);--no-experimental-fetch;--stack-size=8192"
# Configures a web build directory: emscripten_configure SOURCE BUILD [CMAKE ARGS...]
emscripten_configure() {
  local source=$1 build=$2
  shift 2
  emcmake cmake -S "$source" -B "$build" -DCMAKE_CROSSCOMPILING_EMULATOR="$kxl_emulator" "$@"
}
