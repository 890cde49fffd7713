#!/usr/bin/env bash
# Builds Corvane's Debian package (desktop program, corvane-cli, corvane-sim, udev rule, desktop
# entry, manual pages, bash completion) and prints the package file's path as its last line.
# Usage: scripts/package-deb.sh [BUILD_DIR] [extra cmake options...]
# BUILD_DIR (default build-deb) may be a folder scripts/setup.sh or scripts/test.sh built
# (CI reuses its test build); a new one is a Release build without the tests. Either way it is
# configured to install under /usr, where the package puts the programs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}
shift || true
# dpkg-dev brings dpkg-shlibdeps, which finds the libraries the package depends on, and
# dpkg-parsechangelog; CPack recognises the programs with `file`; locales has the sources of the
# locale the Russian manual pages are written under.
scripts/install-packages.sh dpkg-dev file help2man locales >&2
fresh=()
[ -f "$build/CMakeCache.txt" ] || fresh=(-DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF)
scripts/setup.sh "$build" "${fresh[@]}" -DCMAKE_INSTALL_PREFIX=/usr "$@" >&2
rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$build/package" >&2
deb=$(ls "$(cd "$build" && pwd)"/package/corvane_*.deb)
# The package carries packaging/debian/changelog: its newest entry must be this version.
version=$(dpkg-deb --field "$deb" Version)
logged=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
if [ "$version" != "$logged" ]; then
  echo "package-deb: the package is $version but packaging/debian/changelog's newest entry is" \
       "$logged: add an entry for $version" >&2
  exit 1
fi
echo "$deb"
