#!/usr/bin/env bash
# Sets up what the demo needs, then runs a technician's whole service cycle against corvane-sim:
# back the settings up, load a new firmware image, let the device forget its settings (as a
# new firmware does), write the backup back, and show that flash and settings are as expected.
# Then the same cycle in one command, `corvane-cli cycle`, against an emulator that leaves the
# line at the reset and comes back, as a replugged device does. Last, a production line: three
# devices behind one hub, all cycled at once with `cycle --all`, that come back from their
# reset under each other's port names, and each gets its own settings back.
# It builds only the two programs it runs, in a folder of their own (no tests, no desktop
# program: scripts/setup.sh builds everything), and shows the build's progress as it goes.
# Usage: scripts/demo.sh [BUILD_DIR]   (default build-demo; an existing build folder is reused)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-demo}

echo "== Setting up (1 of 3): installing the packages the build needs…"
scripts/install-packages.sh cmake make g++ pkg-config libcli11-dev nlohmann-json3-dev python3

echo "== Building corvane-cli and corvane-sim (2 of 3) into $build…"
if [ ! -f "$build/CMakeCache.txt" ]; then
  if ! configured=$(cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF \
                      -DCORVANE_BUILD_GUI=OFF 2>&1); then
    echo "$configured" >&2
    exit 1
  fi
fi
# The whole build output goes to a log; the terminal gets a line every few percent (make counts
# each target's share anew, so a smaller figure starts a new count), and the log's end when the
# build fails.
log="$build/demo-build.log"
exec 5>"$log"
shown=-5
while IFS= read -r line; do
  printf '%s\n' "$line" >&5
  if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
    percent=${BASH_REMATCH[1]}
  elif [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
    percent=$((BASH_REMATCH[1] * 100 / BASH_REMATCH[2]))
  else
    continue
  fi
  ((percent >= shown)) || shown=-5
  if ((percent >= shown + 5)); then
    shown=$percent
    detail=${line#*] }
    detail=${detail#Building CXX object }
    echo "   build: $percent% (${detail/CMakeFiles\/*.dir\//})"
  fi
done < <(cmake --build "$build" --target corvane-cli corvane-sim -j"$(nproc)" 2>&1 ||
         echo "corvane-demo-build-failed $?")
exec 5>&-
if grep -q '^corvane-demo-build-failed' "$log"; then
  tail -n 40 "$log" >&2
  echo "demo: the build failed; its whole output is in $log" >&2
  exit 1
fi
echo "   build: done"

echo "== Running the demo (3 of 3)"
cli="$build/cli/corvane-cli"
sim="$build/sim/corvane-sim"
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-demo.XXXXXX")
trap 'exec 3>&- 4>&- 2>/dev/null || true; rm -rf "$work"' EXIT

# Starts the emulator with the given options; it serves until its standard input closes.
start_sim() {
  mkfifo "$work/sim-in"
  "$sim" "$@" <"$work/sim-in" >"$work/sim-out" &
  sim_pid=$!
  exec 3>"$work/sim-in"
  for _ in $(seq 100); do
    [ -s "$work/sim-out" ] && break
    sleep 0.05
  done
  port=$(head -n 1 "$work/sim-out")
  echo "corvane-sim serves on $port"
}
stop_sim() {
  exec 3>&-
  wait "$sim_pid"
  rm -f "$work/sim-in"
}

echo "== The device as it comes in"
start_sim --type 1 --device-version 0x0100 --save-settings "$work/settings-before.bin" \
  --save-flash "$work/flash.bin"
"$cli" --port "$port" info

echo "== Step 1: back the settings up"
mkdir "$work/backups"
"$cli" --port "$port" --quiet backup --dir "$work/backups"
backup=$(ls "$work/backups"/*.nast)

echo "== Step 2: load a new firmware image (512 KB)"
tools/make-sample-rom "$work/new-firmware.rom" --type 1 --version 0x0100
"$cli" --port "$port" --quiet flash "$work/new-firmware.rom"
stop_sim

echo "== The new firmware starts with its settings cleared"
python3 - "$work/settings-before.bin" "$work/settings-cleared.bin" <<'PY'
import struct, sys
memory = bytearray(open(sys.argv[1], "rb").read())
count = struct.unpack_from("<i", memory, 32)[0]
for i in range(1, min(count, 14) + 1):
    offset, size = struct.unpack_from("<HH", memory, 32 + 4 * i)
    memory[offset:offset + size - 4] = bytes(size - 4)
open(sys.argv[2], "wb").write(memory)
PY
start_sim --type 1 --device-version 0x0100 --settings "$work/settings-cleared.bin" \
  --save-settings "$work/settings-after.bin"

echo "== Step 3: write the saved settings back"
"$cli" --port "$port" --quiet restore "$backup" --yes
stop_sim

echo "== What the device holds now"
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
rom = open(f"{work}/new-firmware.rom", "rb").read()
flash = open(f"{work}/flash.bin", "rb").read()
pages = len(rom) // 16384
whole = rom[:pages * 16384]
print(f"flash: {len(flash)} bytes programmed, {'equal to' if flash == whole else 'DIFFERENT FROM'} "
      f"the image's {pages} whole pages")
before = open(f"{work}/settings-before.bin", "rb").read()
after = open(f"{work}/settings-after.bin", "rb").read()
count = struct.unpack_from("<i", before, 32)[0]
ok = True
for i in range(1, min(count, 14) + 1):
    offset, size = struct.unpack_from("<HH", before, 32 + 4 * i)
    same = before[offset:offset + size - 4] == after[offset:offset + size - 4]
    ok &= same
    print(f"settings region {i}: offset {offset}, {size} bytes: "
          f"{'restored' if same else 'NOT RESTORED'}")
mark = after[16:20].hex(" ")
print(f"settings header bytes 16-19 (marked by the update): {mark}")
sys.exit(0 if ok and flash == whole else 1)
PY

echo
echo "== The same in one command: corvane-cli cycle"
echo "(the emulator now leaves the line at the reset and comes back on the same path a second"
echo "later, as a replugged device does, and its new firmware starts with its settings cleared)"
start_sim --type 1 --device-version 0x0100 --settings "$work/settings-before.bin" \
  --save-settings "$work/settings-cycle.bin" --link "$work/ttyCorvane" \
  --replug-after-reset 1000 --new-firmware-resets-settings
echo "its port for the cycle: $work/ttyCorvane (a link to its terminal, made again when it is back)"
mkdir "$work/cycle-backups"
"$cli" --port "$work/ttyCorvane" cycle "$work/new-firmware.rom" --dir "$work/cycle-backups"
stop_sim

echo "== What the device holds after the cycle"
python3 - "$work/settings-before.bin" "$work/settings-cycle.bin" <<'PY'
import struct, sys
before = open(sys.argv[1], "rb").read()
after = open(sys.argv[2], "rb").read()
count = struct.unpack_from("<i", before, 32)[0]
restored = 0
for i in range(1, min(count, 14) + 1):
    offset, size = struct.unpack_from("<HH", before, 32 + 4 * i)
    restored += before[offset:offset + size - 4] == after[offset:offset + size - 4]
print(f"settings regions restored: {restored} of {min(count, 14)}")
sys.exit(0 if restored == min(count, 14) else 1)
PY

echo
echo "== A production line: corvane-cli cycle --all on three devices behind one hub"
echo "(each device holds settings of its own; after its reset device 2 is away for one second,"
echo "device 3 for two and device 1 for three, and each comes back under the lowest free port"
echo "name: 2 under 1's, 3 under 2's, 1 under 3's)"
# What each device holds as it comes in: a line started with nothing to serve saves it and ends.
"$sim" --line 3 --root "$work/line" --save-settings "$work/line-before.bin" </dev/null \
  >/dev/null 2>&1
mkfifo "$work/line-in"
"$sim" --line 3 --root "$work/line" --replug-ms 2:1000 --replug-ms 3:2000 --replug-ms 1:3000 \
  --new-firmware-resets-settings --save-settings "$work/line-after.bin" \
  <"$work/line-in" >"$work/line-out" &
line_pid=$!
exec 4>"$work/line-in"
for _ in $(seq 200); do
  grep -q '^CORVANE_SYSFS_ROOT=' "$work/line-out" && break
  sleep 0.05
done
environment=$(grep '^CORVANE_SYSFS_ROOT=' "$work/line-out")
head -n 3 "$work/line-out"
echo "$environment"
sysfs_root=${environment#CORVANE_SYSFS_ROOT=}
sysfs_root=${sysfs_root% CORVANE_DEV_ROOT=*}
dev_root=${environment##* CORVANE_DEV_ROOT=}
mkdir "$work/line-backups"
CORVANE_SYSFS_ROOT="$sysfs_root" CORVANE_DEV_ROOT="$dev_root" \
  "$cli" --quiet cycle --all "$work/new-firmware.rom" --dir "$work/line-backups"
exec 4>&-
wait "$line_pid"

echo "== What each device of the line holds after the cycle"
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
before, after = {}, {}
for line in open(f"{work}/line-out"):
    words = line.split()
    if len(words) != 3 or words[2] == "gone":
        continue
    location, tty = words[0], words[1]
    before.setdefault(location, tty)
    after[location] = tty
ok = True
for location in sorted(before):
    start = open(f"{work}/line-before.{location}.bin", "rb").read()
    end = open(f"{work}/line-after.{location}.bin", "rb").read()
    # The header carries the update's mark; from the region table on the device must hold
    # exactly what it came in with, its own settings and nobody else's.
    own = len(start) == len(end) == 4096 and start[32:] == end[32:]
    ok &= own
    print(f"{location}: port {before[location]} before, {after[location]} after, "
          f"own settings back: {'yes' if own else 'NO'}")
sys.exit(0 if ok else 1)
PY

echo
echo "== Done. scripts/gui-with-sim.sh shows the desktop program against the emulator (it builds"
echo "the desktop program first); scripts/test.sh builds and runs the tests."
