#!/usr/bin/env bash
# usage: tools/scripts/web_libraries.sh BUILD_DIR
# The C libraries the page links that Debian ships only for the native machine, built from
# Debian's own source packages with emscripten, into BUILD_DIR/libs/NAME/{include,lib}. The
# sources are fetched with a private apt configuration under BUILD_DIR/apt (the machine's own
# apt sources and state are left alone; debian_sources.sh) and each library is built once: a
# second run finds its stamp and does nothing.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/usage.sh"
if [ $# = 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  usage
  exit 0
fi
[ $# = 1 ] || { usage >&2 && exit 2; }
build=$(realpath -m "$1")
here=$(dirname "$(realpath "$0")")
repository=$(realpath "$here/../..")
. "$here/emscripten_env.sh"
. "$here/debian_sources.sh"
debian_sources_at "$build"

# giflib: the GIF encoder behind the native recorder, so the page's GIF has the same bytes.
build_giflib() {
  local out=$build/libs/giflib signature
  signature=$(build_signature build_giflib)
  is_built "$out/built" "$signature" && return
  fetch_source giflib
  local src=$build/sources/giflib
  rm -rf "$out" && mkdir -p "$out/include" "$out/lib" "$out/obj"
  for file in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
    emcc -O2 -c "$src/$file.c" -o "$out/obj/$file.o"
  done
  emar rcs "$out/lib/libgif.a" "$out"/obj/*.o
  cp "$src/gif_lib.h" "$out/include/"
  echo "$signature" >"$out/built"
}

# Compiles the C files FILES... of SOURCE_DIR into BUILD_DIR/libs/NAME/lib/libNAME.a.
# compile_library NAME SOURCE_DIR "FLAGS" FILES...
compile_library() {
  local name=$1 src=$2 flags=$3
  shift 3
  local out=$build/libs/$name
  mkdir -p "$out/obj" "$out/lib" "$out/include"
  for file in "$@"; do
    # shellcheck disable=SC2086
    emcc -O2 $flags -c "$src/$file.c" -o "$out/obj/$file.o"
  done
  emar rcs "$out/lib/lib$name.a" "$out"/obj/*.o
}

# zlib, libpng, libjpeg-turbo and libimagequant: the picture tool's decoders and quantizer, for
# the page's picture module.
build_picture_libraries() {
  local out=$build/libs signature merge_qsort=$repository/platform/web/merge_qsort.cpp
  signature=$(build_signature build_picture_libraries compile_library -- "$merge_qsort")
  is_built "$out/picture.built" "$signature" && return
  local name
  for name in zlib libpng1.6 libjpeg-turbo libimagequant; do fetch_source "$name"; done
  local src=$build/sources
  rm -rf "$out/z" "$out/png" "$out/jpeg" "$out/imagequant"
  compile_library z "$src/zlib" "-DHAVE_UNISTD_H -DHAVE_STDARG_H" adler32 compress crc32 deflate gzclose gzlib gzread gzwrite \
    infback inffast inflate inftrees trees uncompr zutil
  cp "$src/zlib/zlib.h" "$src/zlib/zconf.h" "$out/z/include/"

  cp "$src/libpng1.6/scripts/pnglibconf.h.prebuilt" "$out/z/include/pnglibconf.h"
  compile_library png "$src/libpng1.6" "-I$out/z/include" png pngerror pngget pngmem pngpread \
    pngread pngrio pngrtran pngrutil pngset pngtrans pngwio pngwrite pngwtran pngwutil
  cp "$src/libpng1.6/png.h" "$src/libpng1.6/pngconf.h" "$out/z/include/pnglibconf.h" \
    "$out/png/include/"

  # libjpeg-turbo's own CMake build, without its SIMD code (x86 and Arm only). CMake's type-size
  # probe misreads the web toolchain's output, so the two sizes it needs are given.
  emcmake cmake -S "$src/libjpeg-turbo" -B "$out/jpeg/build" -DCMAKE_BUILD_TYPE=Release \
    -DWITH_SIMD=0 -DENABLE_SHARED=0 -DWITH_TURBOJPEG=0 -DHAVE_SIZE_T=TRUE -DSIZE_T=4 \
    -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4 >/dev/null
  cmake --build "$out/jpeg/build" -j "$(nproc)" --target jpeg-static >/dev/null
  mkdir -p "$out/jpeg/lib" "$out/jpeg/include"
  cp "$out/jpeg/build/libjpeg.a" "$out/jpeg/lib/"
  cp "$src/libjpeg-turbo/jpeglib.h" "$src/libjpeg-turbo/jmorecfg.h" "$src/libjpeg-turbo/jerror.h" \
    "$out/jpeg/build/jconfig.h" "$out/jpeg/include/"

  # libimagequant's palette and nearest-colour tree depend on how qsort orders equal keys: it
  # gets glibc's order (merge_qsort.cpp says why), so a photo quantizes as natively.
  mkdir -p "$out/imagequant/obj"
  em++ -O2 -std=c++20 -c "$merge_qsort" -o "$out/imagequant/obj/merge_qsort.o"
  compile_library imagequant "$src/libimagequant" \
    "-std=c99 -DUSE_SSE=1 -D__amd64=1 -msimd128 -msse -Dqsort=kxl_merge_qsort" blur kmeans \
    libimagequant mediancut mempool nearest pam
  cp "$src/libimagequant/libimagequant.h" "$out/imagequant/include/"
  echo "$signature" >"$out/picture.built"
}

# assimp: the model import behind mesh_to_3ds, for the page's model module, with the readers of
# the formats the page offers (3DS too: the preparation imports a .3ds it has to merge or fit). Debian's source leaves out the copies of minizip, stb and utf8cpp
# that assimp bundles and patches it to use the system's: minizip is built here from zlib's
# source, stb_image comes from Debian's libstb source, and utf8cpp (header-only) from Debian's
# libutfcpp-dev, whose source tarball the archive no longer serves. Draco stays out; Debian's
# patch still asks CMake for it, so an empty package answers.
build_assimp() {
  local out=$build/libs/assimp signature
  signature=$(build_signature build_assimp)
  is_built "$out/built" "$signature" && return
  fetch_source assimp
  fetch_source libstb
  local src=$build/sources deps=$out/deps
  rm -rf "$out" && mkdir -p "$deps/include/stb" "$deps/include/minizip" "$deps/lib" \
    "$deps/pkgconfig" "$deps/draco" "$deps/obj"
  cp "$src/libstb/stb_image.h" "$deps/include/stb/"
  for file in ioapi unzip; do
    emcc -O2 -DHAVE_UNISTD_H -I"$build/libs/z/include" -c "$src/zlib/contrib/minizip/$file.c" \
      -o "$deps/obj/$file.o"
    cp "$src/zlib/contrib/minizip/$file.h" "$deps/include/minizip/"
  done
  emar rcs "$deps/lib/libminizip.a" "$deps"/obj/*.o
  printf 'Name: minizip\nDescription: minizip for the web\nVersion: 1.2.13\nCflags: -I%s\nLibs: %s\n' \
    "$deps/include/minizip" "$deps/lib/libminizip.a" >"$deps/pkgconfig/minizip.pc"
  echo 'set(DRACO_LIBRARIES "")' >"$deps/draco/dracoConfig.cmake"
  PKG_CONFIG_LIBDIR=$deps/pkgconfig emcmake cmake -S "$src/assimp" -B "$out/build" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DASSIMP_BUILD_TESTS=OFF \
    -DASSIMP_BUILD_ASSIMP_TOOLS=OFF -DASSIMP_BUILD_SAMPLES=OFF -DASSIMP_BUILD_DOCS=OFF \
    -DASSIMP_BUILD_ZLIB=OFF -DASSIMP_NO_EXPORT=ON -DASSIMP_BUILD_ALL_IMPORTERS_BY_DEFAULT=OFF \
    -DASSIMP_BUILD_3DS_IMPORTER=ON -DASSIMP_BUILD_OBJ_IMPORTER=ON -DASSIMP_BUILD_PLY_IMPORTER=ON -DASSIMP_BUILD_STL_IMPORTER=ON \
    -DASSIMP_BUILD_GLTF_IMPORTER=ON -DASSIMP_BUILD_OFF_IMPORTER=ON -DASSIMP_BUILD_DRACO=OFF \
    -DASSIMP_WARNINGS_AS_ERRORS=OFF -DASSIMP_INSTALL=OFF -Ddraco_DIR="$deps/draco" \
    -DZLIB_INCLUDE_DIR="$build/libs/z/include" -DZLIB_LIBRARY="$build/libs/z/lib/libz.a" \
    "-DCMAKE_CXX_FLAGS=-fexceptions -I/usr/include/utf8cpp -I$deps/include" >/dev/null
  cmake --build "$out/build" -j "$(nproc)" >/dev/null
  mkdir -p "$out/include" "$out/lib"
  cp -r "$src/assimp/include/assimp" "$out/include/"
  cp "$out/build/include/assimp/config.h" "$out/include/assimp/"
  cp "$out/build/lib/libassimp.a" "$deps/lib/libminizip.a" "$out/lib/"
  echo "$signature" >"$out/built"
}

# meshoptimizer: the preparation's welding and simplifier, for the page's model module. Debian's
# 0.18, as the native build links, so a model is simplified to the same faces.
build_meshoptimizer() {
  local out=$build/libs/meshoptimizer signature
  signature=$(build_signature build_meshoptimizer)
  is_built "$out/built" "$signature" && return
  fetch_source meshoptimizer
  local src=$build/sources/meshoptimizer/src file
  rm -rf "$out" && mkdir -p "$out/include" "$out/lib" "$out/obj"
  for file in "$src"/*.cpp; do
    em++ -O2 -c "$file" -o "$out/obj/$(basename "$file" .cpp).o"
  done
  emar rcs "$out/lib/libmeshoptimizer.a" "$out"/obj/*.o
  cp "$src/meshoptimizer.h" "$out/include/"
  echo "$signature" >"$out/built"
}

build_giflib
build_picture_libraries
build_assimp
build_meshoptimizer
