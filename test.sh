#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs
# every test with CTest, then builds the fuzz targets with clang and replays their committed
# corpus and regression inputs, then builds the core suites for the web and runs them under node,
# and the page and its element in headless Chromium. A failing run does not stop the others: the
# closing line counts every test of every run, and the exit code is 1 if one failed.
set -euo pipefail
if [ $# = 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  cat <<'USAGE'
usage: ./test.sh
Installs what is missing, checks that every C++ file is formatted (tools/scripts/format.sh), builds with AddressSanitizer and UndefinedBehaviorSanitizer in
build/test/, runs every test with CTest, builds the fuzz targets with clang in build/fuzz/ and
replays their corpora (tools/scripts/fuzz_build.sh: the first time it builds libpng, libjpeg
and libimagequant instrumented, about two minutes), builds the core suites for the web in
build/web-tests/ and runs them under node, checks the page and its element (embed.html, the npm
package) in headless Chromium against the native programs (its frames and files, its worker and
several files at once, its explore mode, and every .3ds of several objects in Debian's assimp-testmodels and glmark2-data through
the demo's road and the page's), and ends with one line counting the tests passed, failed and
skipped; its exit code is 1 if a test failed.
USAGE
  exit 0
fi
cd "$(dirname "$0")"

tools/scripts/ensure_packages.sh cmake g++ make pkg-config clang libclang-rt-14-dev \
  libsdl2-dev libgif-dev libpng-dev libjpeg-dev libimagequant-dev libassimp-dev \
  libmeshoptimizer-dev libxxhash-dev zlib1g-dev \
  libgtest-dev libgmock-dev libbenchmark-dev libavcodec-dev libavformat-dev libswscale-dev \
  libavutil-dev dpkg-dev lintian xvfb xauth xdotool imagemagick \
  assimp-testmodels glmark2-data emscripten nodejs chromium libutfcpp-dev clang-format python3

# Unformatted C++ fails the run before anything is built.
tools/scripts/format.sh --check

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/leak_suppressions.txt:print_suppressions=0"

build=build/test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKXL_SANITIZE=ON -DKXL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs"
# Each run leaves its report here for the closing line; a run that fails lets the others go on.
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --output-junit "$reports/native.xml" ||
  status=1

tools/scripts/fuzz_build.sh
ctest --test-dir build/fuzz --output-on-failure -j "$jobs" --output-junit "$reports/fuzz.xml" ||
  status=1

# The core suites again, built for the web and run under node: the page runs the same code.
. tools/scripts/emscripten_env.sh
web_tests=build/web-tests
emscripten_configure . "$web_tests" -DCMAKE_BUILD_TYPE=Release -DKXL_WEB=OFF >/dev/null
cmake --build "$web_tests" -j "$jobs"
ctest --test-dir "$web_tests" --output-on-failure -j "$jobs" --output-junit "$reports/web.xml" ||
  status=1

# The page and the element (embed.html, the npm package) in Debian's headless Chromium, against
# the native programs built above.
./web.sh --build-only >/dev/null
command -v npm >/dev/null || tools/scripts/ensure_packages.sh npm
(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund >/dev/null)
# Each page suite in its own work folder: page (frames and files), models (every .3ds of several
# objects in Debian's model packages, through the demo's road and the page's), files (the
# worker and several files at once), explore, share (the downloads).
for suite in page files models explore share; do
  node "tests/web/${suite}_test.mjs" build/web/site "$build/bin" "build/web-$suite-test" |
    tee "$reports/$suite.txt" || status=1
done
node tests/web/element_test.mjs build/web/site build/web/npm "$build/bin" build/web-element-test |
  tee "$reports/element.txt" || status=1
# The gallery's page (web/gallery) as the gallery program writes it, from disk and over http.
node tests/web/gallery_test.mjs build/web/site "$build/bin" build/web-gallery-test |
  tee "$reports/gallery.txt" || status=1
# The package installed on a site of its own that serves a strict Content-Security-Policy.
node tests/web/site_test.mjs build/web/npm "$build/bin" build/web-site-test |
  tee "$reports/site.txt" || status=1

# One closing line over every run; a run that failed without a failed test (a crash before its
# report) fails the script too.
tools/scripts/test_summary.py "$reports"/{native,fuzz,web}.xml "$reports"/*.txt || status=1
exit $status
