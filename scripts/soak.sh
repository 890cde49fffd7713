#!/usr/bin/env bash
# Builds corvane-cli, corvane-sim and the fault soak (Release) and runs the soak: backup, flash
# and restore steps against the emulator with random device faults, every outcome judged
# against the device's memory and the files. Writes the counts as JSON into the build folder.
# Usage: scripts/soak.sh [BUILD_DIR] [--steps N] [--seed S] ...   (corvane_soak --help)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bench-folder.sh
cmake --build "$build" --target corvane_soak -j"$(nproc)" >/dev/null
"$build/bench/corvane_soak" --json "$build/corvane-soak.json" "$@"
