#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")"

tools/scripts/ensure_packages.sh cmake g++ make pkg-config libsdl2-dev libgif-dev libpng-dev \
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth \
  assimp-testmodels glmark2-data

build=build/test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKXL_SANITIZE=ON -DKXL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
