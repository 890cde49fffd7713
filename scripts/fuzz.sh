#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs each for SECONDS (default 60) on one core, starting from the committed seed corpus.
# New inputs go to the build folder's corpus, never into fuzz/corpus. Prints the executions
# each target reached; exits non-zero when a target found a crash or a broken rule (the input
# is kept in the build folder as crash-*).
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]   (BUILD_DIR=... to build elsewhere)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=${BUILD_DIR:-build-fuzz}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(reply_receiver firmware_image settings_restore ini_reader device_names)

scripts/install-packages.sh clang libclang-rt-14-dev cmake make libgtest-dev >/dev/null
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCORVANE_FUZZ=ON -DCORVANE_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  log="$build/fuzz-$target.log"
  set +e
  (cd "$build" && "./fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 "corpus/$target" "$OLDPWD/fuzz/corpus/$target") >"$log" 2>&1
  result=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ $result -eq 0 ]; then
    echo "$target: ${runs:-?} executions, nothing found"
  else
    echo "$target: FOUND A PROBLEM after ${runs:-?} executions (exit $result); see $log"
    tail -30 "$log"
    status=1
  fi
done
exit $status
