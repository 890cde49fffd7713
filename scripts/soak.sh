#!/usr/bin/env bash
# Builds corvane-cli, corvane-sim and the fault soak (Release) and runs the soak: backup, flash
# and restore steps against the emulator with random device faults, every outcome judged
# against the device's memory and the files. Writes the counts as JSON into the build folder.
# Usage: scripts/soak.sh [BUILD_DIR] [--steps N] [--seed S] ...   (corvane_soak --help)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
if [[ $# -gt 0 && $1 != -* ]]; then
  build=$1
  shift
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target corvane_soak -j"$(nproc)" >/dev/null
"$build/bench/corvane_soak" --json "$build/corvane-soak.json" "$@"
