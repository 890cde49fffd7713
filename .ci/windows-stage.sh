#!/usr/bin/env bash
# The Windows stage of CI, run after the Linux one: builds corvane.exe, corvane-cli.exe and the
# tests with the mingw-w64 cross compiler (one build folder), packs the Windows zip and the
# setup program, and runs everything under Wine against the Linux emulator, corvane.exe under
# Xvfb; then installs the setup program silently, runs both programs from the installed
# folder and uninstalls it.
# Usage: .ci/windows-stage.sh [LINUX_BUILD_DIR]
#   LINUX_BUILD_DIR: the Linux stage's build (default build-ci); corvane-sim is taken from it,
#   and built there if it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
linux=${1:-build-ci}
jobs=$(nproc)

if [ ! -f "$linux/CMakeCache.txt" ]; then
  cmake -S . -B "$linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$linux" --target corvane-sim corvane_exchange_timing -j"$jobs" >/dev/null

scripts/windows/build.sh build-win
scripts/windows/run-tests.sh build-win "$linux"
scripts/windows/setup-checks.sh build-win
