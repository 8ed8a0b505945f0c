# Sourced by the scripts that build C libraries from Debian's own source packages:
# web_libraries.sh (for the web, with emscripten) and fuzz_build.sh (instrumented, for the fuzz
# targets). It is not run on its own.
#
#   debian_sources_at DIR   the private apt configuration goes to DIR/apt and the unpacked
#                           sources to DIR/sources; the machine's own apt sources and state are
#                           left alone
#   fetch_source NAME       Debian's source package NAME, unpacked with its patches into
#                           DIR/sources/NAME (once)
#   build_signature, is_built: the stamp a library leaves once it is built

debian_sources_at() {
  debian_root=$1
  apt_root=$debian_root/apt
  apt_options=(-o "Dir::Etc::SourceList=$apt_root/sources.list"
    -o "Dir::Etc::SourceParts=$apt_root/sources.list.d"
    -o "Dir::Etc::PreferencesParts=$apt_root/preferences.d"
    -o "Dir::State::Lists=$apt_root/lists" -o "Dir::Cache=$apt_root/cache"
    -o Debug::NoLocking=1)
}

fetch_source() {
  local name=$1 sources=$debian_root/sources
  [ -f "$sources/$name.unpacked" ] && return
  if [ ! -f "$apt_root/updated" ]; then
    mkdir -p "$apt_root"/{lists/partial,cache/archives/partial,sources.list.d,preferences.d}
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
      "http://deb.debian.org/debian bookworm main" >"$apt_root/sources.list"
    apt-get "${apt_options[@]}" update -q >/dev/null
    touch "$apt_root/updated"
  fi
  mkdir -p "$sources"
  (cd "$sources" && rm -rf "$name" && apt-get "${apt_options[@]}" source -q --download-only "$name" >/dev/null 2>&1 &&
    dpkg-source -x "$(ls -t "$name"_*.dsc | head -n 1)" "$name" >/dev/null 2>&1)
  touch "$sources/$name.unpacked"
}

# A library's stamp holds the signature of how it was built: the text of the shell functions
# that build it (every flag is in them) and of our own files compiled into it. A stamp with
# another signature is stale, so changing a flag or such a file rebuilds the library once.
# build_signature FUNCTIONS... [-- FILES...]
build_signature() {
  local functions=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do functions+=("$1") && shift; done
  [ $# -gt 0 ] && shift
  { declare -f "${functions[@]}" && if [ $# -gt 0 ]; then cat "$@"; fi; } | sha256sum | cut -d ' ' -f 1
}
# is_built STAMP SIGNATURE: whether the stamp says so; if not, the stamp goes before the rebuild,
# so that a rebuild that fails half-way is never taken for a finished one.
is_built() {
  [ -f "$1" ] && [ "$(cat "$1")" = "$2" ] && return 0
  rm -f "$1"
  return 1
}
