#!/usr/bin/env bash
# Builds the benchmark and the device emulator (Release) and runs the benchmark: prints the
# table of results and writes the figures as JSON into the build folder; then shows what the
# pseudo-terminal alone costs, with a minimal device process and no Corvane, and how often 24
# such lines stall past a chunk's reply budget, idle and busy (corvane_pty_stall_probe); then
# how soon the service cycle reaches a device that comes back after its reset
# (corvane_replug_bench); then
# how long `cycle --all` takes on a line of 1, 4, 8, 16 and 24 emulated devices, idle and with
# every processor kept busy (corvane_line_bench); then what one late or doubled answer costs a
# backup, a verified restore and a cycle (corvane_irregularity_bench).
# Usage: scripts/bench.sh [BUILD_DIR] [benchmark options...]   (corvane_bench --help lists them)
# Speed never fails it: only a benchmark that cannot run does.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bench-folder.sh
cmake --build "$build" --target corvane_bench corvane_line_probe corvane_pty_stall_probe corvane_replug_bench corvane_line_bench corvane_irregularity_bench -j"$(nproc)" >/dev/null
"$build/bench/corvane_bench" --json "$build/corvane-bench.json" "$@"
case " $* " in
*" --help "* | *" -h "*) exit 0 ;;
*" --quick "*) probe_exchanges=100 quick=(--quick) ;;
*) probe_exchanges=1000 quick=() ;;
esac
echo
"$build/bench/corvane_line_probe" "$probe_exchanges"
echo
"$build/bench/corvane_pty_stall_probe" "${quick[@]}"
echo
"$build/bench/corvane_replug_bench" --json "$build/corvane-replug.json" "${quick[@]}"
echo
"$build/bench/corvane_line_bench" --json "$build/corvane-line.json" "${quick[@]}"
echo
"$build/bench/corvane_irregularity_bench" --json "$build/corvane-irregularity.json" "${quick[@]}"
