#!/usr/bin/env bash
# web_libraries.sh BUILD_DIR: the C libraries the page links that Debian ships only for the
# native machine, built from Debian's own source packages with emscripten, into
# BUILD_DIR/libs/NAME/{include,lib}. The sources are fetched with a private apt configuration
# under BUILD_DIR/apt (the machine's own apt sources and state are left alone) and each library
# is built once: a second run finds its stamp and does nothing.
set -euo pipefail
build=$(realpath -m "$1")
here=$(dirname "$(realpath "$0")")
. "$here/emscripten_env.sh"

apt_root=$build/apt
apt_options=(-o "Dir::Etc::SourceList=$apt_root/sources.list"
  -o "Dir::Etc::SourceParts=$apt_root/sources.list.d"
  -o "Dir::Etc::PreferencesParts=$apt_root/preferences.d"
  -o "Dir::State::Lists=$apt_root/lists" -o "Dir::Cache=$apt_root/cache"
  -o Debug::NoLocking=1)

# Debian's source package NAME, unpacked with its patches into BUILD_DIR/sources/NAME.
fetch_source() {
  local name=$1 sources=$build/sources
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

# giflib: the GIF encoder behind the native recorder, so the page's GIF has the same bytes.
build_giflib() {
  local out=$build/libs/giflib
  [ -f "$out/built" ] && return
  fetch_source giflib
  local src=$build/sources/giflib
  rm -rf "$out" && mkdir -p "$out/include" "$out/lib" "$out/obj"
  for file in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
    emcc -O2 -c "$src/$file.c" -o "$out/obj/$file.o"
  done
  emar rcs "$out/lib/libgif.a" "$out"/obj/*.o
  cp "$src/gif_lib.h" "$out/include/"
  touch "$out/built"
}

build_giflib
