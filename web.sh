#!/usr/bin/env bash
# ./web.sh [--build-only]: installs what is missing (Debian's emscripten), builds the libraries
# the page needs from Debian's source packages (once; see tools/scripts/web_libraries.sh), builds
# the page into build/web/site/ (static files to copy to any host) and the element's npm package
# into build/web/npm/ with its tarball beside it, serves the site on 127.0.0.1 only and prints
# the URL. KXL_WEB_PORT chooses the port (default 8356).
set -euo pipefail
if [ $# = 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  cat <<'USAGE'
usage: ./web.sh [--build-only]
Installs what is missing (Debian's emscripten), builds the libraries the page needs from
Debian's source packages (once), builds the page into build/web/site/ (static files to copy to
any host; embed.html there shows the element <korvander-viewer> on a page of its own) and the
element's npm package into build/web/npm/, packed by npm pack into
build/web/korvander-viewer-VERSION.tgz, then serves the site on 127.0.0.1 only and prints the
URL; --build-only stops after the build. KXL_WEB_PORT chooses the port (default 8356).
USAGE
  exit 0
fi
cd "$(dirname "$0")"

tools/scripts/ensure_packages.sh cmake make emscripten nodejs python3 dpkg-dev libutfcpp-dev
# npm bundles share.js; a Node.js that brings its own npm needs no Debian npm beside it.
command -v npm >/dev/null || tools/scripts/ensure_packages.sh npm

tools/scripts/web_libraries.sh build/web
. tools/scripts/emscripten_env.sh
emscripten_configure . build/web -DCMAKE_BUILD_TYPE=Release -DKXL_BUILD_TESTS=OFF \
  -DKXL_WEB_LIBRARIES="$PWD/build/web/libs" >/dev/null
cmake --build build/web -j "$(nproc)"
# The tarball npm would publish, for `npm install ./build/web/korvander-viewer-VERSION.tgz`.
tarball=$(cd build/web/npm && npm pack --pack-destination .. --silent)
echo "The page is in build/web/site/ (embed.html: two viewers), the npm package in build/web/npm/" \
  "and its tarball in build/web/$tarball."
[ "${1:-}" = "--build-only" ] && exit 0

port=${KXL_WEB_PORT:-8356}
# The port comes from the environment: take it only as a plain number in range.
if ! [[ $port =~ ^[0-9]{1,5}$ ]] || [ "$port" -lt 1024 ] || [ "$port" -gt 65535 ]; then
  echo "web.sh: KXL_WEB_PORT must be a number from 1024 to 65535, not \"$port\"" >&2
  exit 2
fi
echo "Open http://127.0.0.1:$port/ (Ctrl-C stops the server)."
exec python3 -m http.server --bind 127.0.0.1 --directory build/web/site "$port"
