#!/usr/bin/env bash
# Builds the programs and the integration tests with ThreadSanitizer and runs the tests that
# work on several devices at once (--all, the line emulator, the service cycle). Any data race
# or lock-order report fails: set TSAN_OPTIONS=halt_on_error=1 (as CI does) to stop at the first.
# Usage: scripts/tsan.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tsan}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:second_deadlock_stack=1}
scripts/ensure-locale.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TSAN=ON -DCORVANE_BUILD_GUI=OFF \
  >/dev/null
cmake --build "$build" -j"$(nproc)" --target corvane-cli corvane-sim corvane_integration_tests
# The in-process cycles of AllDevicesCliTest run every device of --all on a thread of this
# process; the line tests run corvane-cli, built with the sanitizer, as a process (a line of 24
# among them) whose report fails them.
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" \
  -R '^(LineCliTest|AllDevicesCliTest|CycleCliTest|SimLine)\.'
