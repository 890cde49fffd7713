#!/usr/bin/env bash
# Sets everything up, builds Corvane and runs its whole test suite.
# Usage: scripts/test.sh [BUILD_DIR] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scripts/setup.sh "$@"
# The tests run the programs under a Russian locale as well as under C.
scripts/ensure-locale.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
