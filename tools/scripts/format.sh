#!/usr/bin/env bash
# Formats every C++ source with the repository's .clang-format, or with --check lists the files
# that are not formatted and fails.
set -euo pipefail
cd "$(dirname "$0")/../.."

usage() {
  cat <<'USAGE'
usage: tools/scripts/format.sh [--check]

  (no argument)  rewrites every tracked .cpp, .h and .inc file with clang-format
  --check        changes nothing; lists the files clang-format would change and exits 1 if any
USAGE
}

check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  -h | --help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac

tools/scripts/ensure_packages.sh clang-format
# The formatting is fixed by one clang-format version: another major version may lay out the
# same code differently.
formatter=clang-format-14
command -v "$formatter" >/dev/null || formatter=clang-format

mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.inc')
if [ "$check" = 0 ]; then
  "$formatter" -i "${sources[@]}"
  exit 0
fi
unformatted=()
for f in "${sources[@]}"; do
  if ! "$formatter" --dry-run -Werror "$f" >/dev/null 2>&1; then unformatted+=("$f"); fi
done
if [ "${#unformatted[@]}" -gt 0 ]; then
  echo "format: these files are not formatted (run tools/scripts/format.sh):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "format: all ${#sources[@]} C++ files formatted"
