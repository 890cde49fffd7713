#!/usr/bin/env bash
# Starts the desktop program against the device emulator: corvane-sim serves on a
# pseudo-terminal (reached through a fixed link), a copy of corvane in a folder of its own gets
# an ini file that maps that link to COM5 and switches the automatic search off, and the
# emulator stops when the window closes. Backups stay in the printed folder.
# Usage: scripts/gui-with-sim.sh [BUILD_DIR] [corvane-sim options...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
if [ ! -f "$build/CMakeCache.txt" ] || ! grep -q '^CORVANE_BUILD_GUI:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_GUI=ON >/dev/null
fi
cmake --build "$build" --target corvane corvane-sim -j"$(nproc)" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-gui.XXXXXX")
cp "$build/gui/qt/corvane" "$work/corvane"
printf '[Common]\r\nAuto=0\r\n[RS232]\r\nPort=5\r\n[Ports]\r\nCOM5=%s\r\n' "$work/device" \
  >"$work/corvane.ini"

# The emulator serves until its standard input closes.
mkfifo "$work/sim-in"
"$build/sim/corvane-sim" --link "$work/device" "$@" <"$work/sim-in" >"$work/sim-out" &
sim_pid=$!
exec 3>"$work/sim-in"
trap 'exec 3>&- 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; rm -f "$work/sim-in" "$work/sim-out" "$work/device"' EXIT
for _ in $(seq 100); do
  [ -e "$work/device" ] && break
  sleep 0.05
done
echo "corvane-sim serves on $(head -n 1 "$work/sim-out") (COM5 = $work/device)"
echo "corvane runs in $work; its backups go there"
"$work/corvane"
