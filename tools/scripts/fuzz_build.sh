#!/usr/bin/env bash
# usage: tools/scripts/fuzz_build.sh [TARGET...]
# Builds the fuzz targets (all, or the CMake targets named, e.g. fuzz_picture) with clang,
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in build/fuzz/. The picture
# target's libpng, libjpeg and libimagequant are built once from Debian's source packages with
# the same instrumentation into build/fuzz-libs/ (the system's copies carry no coverage
# feedback, so the fuzzer could not see inside them); a second run finds their stamps.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/usage.sh"
if [ $# = 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  usage
  exit 0
fi
here=$(dirname "$(realpath "$0")")
cd "$here/../.."
build=build/fuzz
libs=$PWD/build/fuzz-libs
. "$here/debian_sources.sh"
debian_sources_at "$libs"

# What the fuzz build's own code is compiled with (the top CMakeLists.txt's KXL_FUZZ and
# KXL_SANITIZE), and RelWithDebInfo's optimisation.
kxl_fuzz_cflags() {
  echo -O2 -g -DNDEBUG -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all \
    -fno-omit-frame-pointer
}

# Compiles the C files FILES... of SOURCE_DIR into LIB_DIR/libNAME.a with clang.
# compile_instrumented NAME SOURCE_DIR LIB_DIR "FLAGS" FILES...
compile_instrumented() {
  local name=$1 src=$2 lib=$3 flags=$4
  shift 4
  mkdir -p "$lib/obj"
  for file in "$@"; do
    # shellcheck disable=SC2046,SC2086
    clang $(kxl_fuzz_cflags) $flags -c "$src/$file.c" -o "$lib/obj/$file.o"
  done
  ar rcs "$lib/lib$name.a" "$lib"/obj/*.o
  rm -rf "$lib/obj"
}

# libpng over the system's zlib, with the configuration Debian's source ships prebuilt.
build_png() {
  local out=$libs/libs/png signature
  signature=$(build_signature build_png compile_instrumented kxl_fuzz_cflags)
  is_built "$out/built" "$signature" && return
  fetch_source libpng1.6
  local src=$libs/sources/libpng1.6
  rm -rf "$out" && mkdir -p "$out/include" "$out/lib"
  cp "$src/scripts/pnglibconf.h.prebuilt" "$out/include/pnglibconf.h"
  compile_instrumented png16 "$src" "$out/lib" "-I$out/include" png pngerror pngget pngmem \
    pngpread pngread pngrio pngrtran pngrutil pngset pngtrans pngwio pngwrite pngwtran pngwutil
  cp "$src/png.h" "$src/pngconf.h" "$out/include/"
  echo "$signature" >"$out/built"
}

# libjpeg-turbo by its own CMake build, without its SIMD code: assembly carries no coverage and
# no sanitizer checks, and the C forms decode to the same pixels.
build_jpeg() {
  local out=$libs/libs/jpeg signature
  signature=$(build_signature build_jpeg kxl_fuzz_cflags)
  is_built "$out/built" "$signature" && return
  fetch_source libjpeg-turbo
  local src=$libs/sources/libjpeg-turbo
  rm -rf "$out" && mkdir -p "$out/include" "$out/lib"
  CC=clang cmake -S "$src" -B "$out/build" -DCMAKE_BUILD_TYPE=None \
    "-DCMAKE_C_FLAGS=$(kxl_fuzz_cflags)" -DWITH_SIMD=0 -DENABLE_SHARED=0 -DWITH_TURBOJPEG=0 \
    >/dev/null
  cmake --build "$out/build" -j "$(nproc)" --target jpeg-static >/dev/null
  cp "$out/build/libjpeg.a" "$out/lib/"
  cp "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" "$out/build/jconfig.h" "$out/include/"
  rm -rf "$out/build"
  echo "$signature" >"$out/built"
}

# libimagequant, found by pkg-config as the system's is.
build_imagequant() {
  local out=$libs/libs/imagequant signature
  signature=$(build_signature build_imagequant compile_instrumented kxl_fuzz_cflags)
  is_built "$out/built" "$signature" && return
  fetch_source libimagequant
  local src=$libs/sources/libimagequant
  rm -rf "$out" && mkdir -p "$out/include" "$out/lib/pkgconfig"
  compile_instrumented imagequant "$src" "$out/lib" "-std=c99" blur kmeans libimagequant \
    mediancut mempool nearest pam
  cp "$src/libimagequant.h" "$out/include/"
  printf 'Name: imagequant\nDescription: libimagequant, instrumented for fuzzing\nVersion: %s\nLibs: -L%s -limagequant -lm\nCflags: -I%s\n' \
    "$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)" "$out/lib" "$out/include" \
    >"$out/lib/pkgconfig/imagequant.pc"
  echo "$signature" >"$out/built"
}

build_png
build_jpeg
build_imagequant

# CMake keeps what it found: a build directory configured before these libraries existed (or
# elsewhere) is configured afresh, and afterwards every one of them must be ours.
prefixes="$libs/libs/png;$libs/libs/jpeg;$libs/libs/imagequant"
found() {
  grep -q "^PNG_LIBRARY_RELEASE:FILEPATH=$libs/libs/png/" "$build/CMakeCache.txt" &&
    grep -q "^JPEG_LIBRARY_RELEASE:FILEPATH=$libs/libs/jpeg/" "$build/CMakeCache.txt" &&
    grep -q "^pkgcfg_lib_IMAGEQUANT_imagequant:FILEPATH=$libs/libs/imagequant/" "$build/CMakeCache.txt"
}
fresh=()
[ -f "$build/CMakeCache.txt" ] && ! found && fresh=(--fresh)
CXX=clang++ cmake "${fresh[@]}" -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKXL_SANITIZE=ON -DKXL_FUZZ=ON -DKXL_BUILD_TESTS=OFF "-DCMAKE_PREFIX_PATH=$prefixes" >/dev/null
found || { echo "fuzz_build.sh: $build did not take the instrumented libraries of $libs" >&2; exit 1; }
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
