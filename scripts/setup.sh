#!/usr/bin/env bash
# Installs what Corvane needs to build and test on Debian 12, then configures and builds it.
# Usage: scripts/setup.sh [BUILD_DIR] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++ pkg-config libgtest-dev libcli11-dev nlohmann-json3-dev qt6-base-dev
          qt6-translations-l10n fonts-dejavu-core xvfb xauth python3 help2man locales gettext)
scripts/install-packages.sh "${packages[@]}"

build=${1:-build}
shift || true
# A new folder is a RelWithDebInfo build; one configured before keeps its build type (a Release
# folder made by scripts/package-deb.sh is not rebuilt from scratch).
type=()
[ -f "$build/CMakeCache.txt" ] || type=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
cmake -S . -B "$build" "${type[@]}" -DCORVANE_BUILD_GUI=ON "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
