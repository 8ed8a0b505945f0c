#!/usr/bin/env bash
# usage: tools/scripts/ensure_packages.sh PACKAGE...
# Installs the Debian packages named that are not installed yet. As root it runs apt-get;
# otherwise it prints the one apt-get line to run and fails.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/usage.sh"
if [ $# = 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  usage
  exit 0
fi
missing=()
for package in "$@"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null || apt-get update
apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
