#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs
# every test with CTest, then builds the fuzz targets with clang and replays their committed
# corpus and regression inputs, then builds the core suites for the web and runs them under node,
# and the page in headless Chromium.
set -euo pipefail
if [ $# = 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  cat <<'USAGE'
usage: ./test.sh
Installs what is missing, checks that every C++ file is formatted (tools/scripts/format.sh), builds with AddressSanitizer and UndefinedBehaviorSanitizer in
build/test/, runs every test with CTest, builds the fuzz targets with clang in build/fuzz/ and
replays their corpora, builds the core suites for the web in build/web-tests/ and runs them
under node, checks the page in headless Chromium against the native programs, and ends with one
line counting the tests passed and failed.
USAGE
  exit 0
fi
cd "$(dirname "$0")"

tools/scripts/ensure_packages.sh cmake g++ make pkg-config clang libclang-rt-14-dev \
  libsdl2-dev libgif-dev libpng-dev libjpeg-dev libimagequant-dev libassimp-dev \
  libgtest-dev libgmock-dev libbenchmark-dev libavcodec-dev libavformat-dev libswscale-dev \
  libavutil-dev dpkg-dev xvfb xauth xdotool imagemagick \
  assimp-testmodels glmark2-data emscripten nodejs chromium libutfcpp-dev clang-format

# Unformatted C++ fails the run before anything is built.
tools/scripts/format.sh --check

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/leak_suppressions.txt:print_suppressions=0"

build=build/test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKXL_SANITIZE=ON -DKXL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs"
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
ctest --test-dir "$build" --output-on-failure -j "$jobs" | tee -a "$summary"

fuzz=build/fuzz
CXX=clang++ cmake -S . -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKXL_SANITIZE=ON \
  -DKXL_FUZZ=ON -DKXL_BUILD_TESTS=OFF >/dev/null
cmake --build "$fuzz" -j "$jobs"
ctest --test-dir "$fuzz" --output-on-failure -j "$jobs" | tee -a "$summary"

# The core suites again, built for the web and run under node: the page runs the same code.
. tools/scripts/emscripten_env.sh
web_tests=build/web-tests
emscripten_configure . "$web_tests" -DCMAKE_BUILD_TYPE=Release -DKXL_WEB=OFF >/dev/null
cmake --build "$web_tests" -j "$jobs"
ctest --test-dir "$web_tests" --output-on-failure -j "$jobs" | tee -a "$summary"

# The page itself in Debian's headless Chromium, against the native programs built above.
./web.sh --build-only >/dev/null
command -v npm >/dev/null || tools/scripts/ensure_packages.sh npm
(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund >/dev/null)
node tests/web/page_test.mjs build/web/site "$build/bin" build/web-page-test | tee -a "$summary"

# One closing line over every run.
awk '/tests passed, .* tests failed out of/ { failed += $4; total += $NF }
     END { printf "tests: %d passed, %d failed\n", total - failed, failed }' "$summary"
