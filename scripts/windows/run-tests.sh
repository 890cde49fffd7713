#!/usr/bin/env bash
# Runs the Windows build under Wine: the unit tests, the Win32 serial tests on a COM port
# mapped to the pseudo-terminal of the Linux emulator, the exchange timing (reported, never
# judged), the command-line program's info, flash, backup and restore, with the device found
# through the Wine registry, and the Windows zip: unpacked into a folder whose name has spaces
# and Cyrillic letters, its corvane-cli.exe run from there and its corvane.exe driven through
# all three steps under Xvfb (screenshots in WINDOWS_BUILD_DIR/screenshots).
# Usage: scripts/windows/run-tests.sh [WINDOWS_BUILD_DIR] [LINUX_BUILD_DIR]
#   LINUX_BUILD_DIR holds a Linux build with corvane-sim (and, for the Linux side of the
#   timing, corvane_exchange_timing).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
win=$(cd "${1:-build-win}" && pwd)
linux=$(cd "${2:-build-linux-for-win}" && pwd)
sim=$linux/sim/corvane-sim
[ -x "$sim" ] || { echo "no corvane-sim in $linux"; exit 1; }

source "$root/scripts/windows/wine-env.sh" "$win"
work=$win/stage
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

sim_pid=""
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    exec {sim_input}>&-
    sim_pid=""
  fi
}
cleanup() {
  stop_sim
  wine_stop
}
trap cleanup EXIT

# Starts the emulator on a pseudo-terminal reached as COM$1 under Wine; extra options follow.
start_sim() {
  local number=$1
  shift
  local link=$work/com$number
  # The emulator also ends at the end of its input: give it a pipe that stays open.
  [ -p "$work/sim.in" ] || mkfifo "$work/sim.in"
  exec {sim_input}<>"$work/sim.in"
  rm -f "$work/sim.out"
  "$sim" --link "$link" "$@" >"$work/sim.out" 2>"$work/sim.err" <"$work/sim.in" &
  sim_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/sim.out" ] && break
    sleep 0.05
  done
  [ -s "$work/sim.out" ] || { cat "$work/sim.err"; echo "corvane-sim did not start"; exit 1; }
  wine_map_com "$number" "$link"
}

# The desktop program needs a display; Wine's services are started with it.
wine_display
wine_start
acp=$(wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null |
  tr -d '\r' | awk '$1 == "ACP" {print $3}') || true
[ "$acp" = 1251 ] && pass "Wine runs with code page 1251, as a Russian Windows" ||
  fail "Wine's code page is ${acp:-unknown}, not 1251"

echo "--- unit tests under Wine"
if timeout 900 wine "$win/tests/corvane_core_tests.exe" --gtest_brief=1 >"$work/core_tests.log" 2>&1; then
  pass "corvane_core_tests: $(grep -E '^\[  PASSED  \]' "$work/core_tests.log")"
else
  tail -40 "$work/core_tests.log"
  fail corvane_core_tests
fi

echo "--- Win32 platform tests, serial ones on COM5 = corvane-sim"
start_sim 5
# (CORVANE_TEST_STUCK_COM, a line that never reads, is for a real Windows PC: Wine's serial
# writes to a pseudo-terminal do not end at the write time-out.)
if CORVANE_TEST_COM=COM5 timeout 600 wine "$win/tests/windows/corvane_windows_tests.exe" --gtest_brief=1 \
    >"$work/windows_tests.log" 2>&1; then
  pass "corvane_windows_tests: $(grep -E '^\[  PASSED  \]' "$work/windows_tests.log")"
else
  tail -40 "$work/windows_tests.log"
  fail corvane_windows_tests
fi

# Figures for people to read; how fast a shared machine answers right now is no test.
echo "--- added waiting per exchange (reported, not judged)"
timeout 300 wine "$win/tests/windows/corvane_exchange_timing.exe" COM5 2000 | tee "$work/timing-wine.txt" ||
  echo "    (the timing run counted failed exchanges or was cut short; figures only)"
stop_sim
if [ -x "$linux/tests/windows/corvane_exchange_timing" ]; then
  echo "(the same on Linux, for comparison)"
  start_sim 5
  timeout 300 "$linux/tests/windows/corvane_exchange_timing" "$(head -1 "$work/sim.out")" 2000 |
    tee "$work/timing-linux.txt" || echo "    (the timing run counted failed exchanges; figures only)"
  stop_sim
fi

cli=$win/cli/corvane-cli.exe
if [ ! -f "$cli" ]; then
  echo "no corvane-cli.exe in $win: the command-line checks are left out"
else
  echo "--- corvane-cli.exe against corvane-sim"
  # Three instances of USB 04d8:000a in the registry, in this order: one that is not the
  # device (no "Caldervonite", though it names the emulator's port), one that names a port
  # that cannot be opened, and the device on COM5.
  device_key='HKLM\SYSTEM\CurrentControlSet\Enum\USB\Vid_04d8&Pid_000a'
  wine reg delete "$device_key" /f >/dev/null 2>&1 || true
  wine reg add "$device_key\\5&1a2b3c4d&0&1" /v FriendlyName /d "USB Serial Device (COM5)" /f >/dev/null
  wine reg add "$device_key\\5&1a2b3c4d&0&2" /v FriendlyName /d "Caldervonite Bootloader (COM9)" /f >/dev/null
  wine reg add "$device_key\\5&1a2b3c4d&0&3" /v FriendlyName /d "Caldervonite Bootloader (COM5)" /f >/dev/null

  # Runs corvane-cli.exe in $work with the given arguments; its output goes to $work/cli.out
  # and $work/cli.err, its exit status to $status.
  run_cli() {
    status=0
    # No step takes more than a few seconds here; a hang ends in exit status 124.
    (cd "$work" && timeout 120 wine "$cli" "$@" >"$work/cli.out" 2>"$work/cli.err") || status=$?
  }
  expect() {  # expect STATUS WHAT
    if [ "$status" = "$1" ]; then
      pass "$2"
    else
      fail "$2 (exit status $status, expected $1)"
      cat "$work/cli.out" "$work/cli.err"
    fi
  }

  # A firmware image for the emulator's device (type 1, version 0x0100, based at 0x9D000000):
  # four whole pages and a tail that is not programmed.
  python3 - "$work/прошивка.rom" <<'PY'
import random, struct, sys
random.seed(8)
body = bytes(random.getrandbits(8) for _ in range(4 * 16384 + 1000))
with open(sys.argv[1], "wb") as f:
    f.write(body + struct.pack("<BHI", 1, 0x0100, 0x9D000000))
PY

  start_sim 5 --save-flash "$work/flash.bin" --save-settings "$work/settings-after.bin" --trace "$work/sim.trace"

  run_cli --port COM5 info
  expect 0 "info on COM5"
  # Windows programs end their lines with CR LF.
  [ "$(tr -d '\r' <"$work/cli.out")" = "type 1, version 0x0100" ] || fail "info printed: $(cat "$work/cli.out")"

  run_cli ports
  expect 0 "ports"
  grep -q '^COM5' "$work/cli.out" || fail "ports does not list COM5: $(cat "$work/cli.out")"
  grep -q 'Caldervonite Bootloader (COM5)' "$work/cli.out" || fail "ports does not list the device"

  run_cli info
  expect 0 "info, the device found in the registry"
  # Windows programs end their lines with CR LF.
  [ "$(tr -d '\r' <"$work/cli.out")" = "type 1, version 0x0100" ] || fail "info printed: $(cat "$work/cli.out")"

  # Folder and file names outside the ANSI code page must survive the trip through the
  # command line and the file calls.
  backups="резервные копии"
  mkdir -p "$work/$backups"
  run_cli --quiet backup --dir "$backups"
  expect 0 "backup through the port found in the registry"
  # (Readers that stop early, such as head or grep -q, would fail a pipeline under pipefail
  # whenever the writer is slower than they are: each check reads its input to the end.)
  first=$(ls "$work/$backups"/*.nast 2>/dev/null | sed -n 1p)
  [ -n "$first" ] || fail "backup wrote no file"

  run_cli --quiet --port COM5 flash прошивка.rom
  expect 0 "flash on COM5"

  start=$(date +%s%N)
  run_cli --quiet flash прошивка.rom
  expect 0 "flash through the port found in the registry"
  echo "    a flash of 4 pages took $(( ($(date +%s%N) - start) / 1000000 )) ms"

  # The emulator's frame trace shows the restore's own writes (cmdPutBuffer, command 4).
  traced=$(wc -l <"$work/sim.trace")
  run_cli --quiet restore --yes "$backups/$(basename "$first")"
  expect 0 "restore through the port found in the registry"
  grep -q "Настройки записаны в МК" "$work/cli.out" "$work/cli.err" || fail "no closing message of the restore"
  awk -v from="$((traced + 1))" 'NR >= from && $2 == "RX" && $7 == "04" {wrote = 1}
    END {exit !wrote}' "$work/sim.trace" ||
    fail "the restore wrote nothing into the emulator's settings memory"

  run_cli --quiet --port COM5 backup --dir "$backups"
  expect 0 "backup on COM5 after the restore"
  second=$(ls -t "$work/$backups"/*.nast | sed -n 1p)
  if [ -n "$first" ] && [ "$second" != "$first" ] && cmp -s "$first" "$second"; then
    pass "the settings read after flash and restore equal those backed up before"
  else
    fail "the settings after flash and restore differ from the backup"
  fi

  stop_sim
  # The emulator's flash now holds the image's four whole pages, and nothing of the tail.
  if cmp -s -n $((4 * 16384)) "$work/прошивка.rom" "$work/flash.bin" &&
     [ "$(stat -c %s "$work/flash.bin")" = $((4 * 16384)) ]; then
    pass "the emulator's flash holds the image"
  else
    fail "the emulator's flash does not hold the image"
  fi

  # A device that does not answer: three attempts, each waiting the whole reply time-out.
  start_sim 5 --fault silent:cmd=1:count=0 --trace "$work/silent.trace"
  start=$(date +%s%N)
  run_cli --port COM5 info
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  expect 1 "info from a silent device"
  grep -q "RS232. Нет связи. Проверьте правильность соединения PC и устройства." "$work/cli.err" ||
    fail "no no-link error: $(cat "$work/cli.err")"
  echo "    three unanswered attempts took $took ms (at least 3 x 100 ms + 2 x 50 ms)"
  stop_sim
  requests=$(awk '$2 == "RX"' "$work/silent.trace" | grep -c . || true)
  [ "$requests" = 3 ] || fail "the silent device was asked $requests times, not 3"

  # A device that vanishes in the middle of a flash: the step ends, it does not hang.
  start_sim 5 --fault hangup:cmd=10:skip=100
  run_cli --quiet --port COM5 flash прошивка.rom
  expect 1 "flash from a device that hangs up"
  grep -q "RS232. Нет связи. Проверьте правильность соединения PC и устройства." "$work/cli.err" ||
    fail "no no-link error: $(cat "$work/cli.err")"
  stop_sim

  # Windows numbers USB serial devices far above COM32. A device at COM45 (its port in
  # PortName, as Windows keeps it) and one at COM200 (in its name alone), each found by the
  # search, named with --port and --device, listed by ports and backed up, alone and with --all.
  # The device at COM5 is away meanwhile; the entry naming COM9 stays, long gone.
  wine reg delete "$device_key\\5&1a2b3c4d&0&3" /f >/dev/null
  for high in 45 200; do
    instance="$device_key\\6&2b3c4d5e&0&$high"
    wine reg add "$instance" /v FriendlyName /d "Caldervonite Bootloader (COM$high)" /f >/dev/null
    wine reg add "$instance" /v LocationInformation /d "Port_#0003.Hub_#00$high" /f >/dev/null
    if [ "$high" = 45 ]; then
      wine reg add "$instance\\Device Parameters" /v PortName /d "COM$high" /f >/dev/null
    fi
    start_sim "$high"
    run_cli info
    expect 0 "info, the device at COM$high found in the registry"
    run_cli --port "COM$high" info
    expect 0 "--port COM$high info"
    run_cli ports
    expect 0 "ports with a device at COM$high"
    tr -d '\r' <"$work/cli.out" | grep -q "^COM$high\$" || fail "ports does not list COM$high: $(cat "$work/cli.out")"
    tr -d '\r' <"$work/cli.out" | grep -q "(COM$high)\" COM$high location" ||
      fail "ports does not give the device COM$high: $(cat "$work/cli.out")"
    rm -rf "$work/high$high" && mkdir -p "$work/high$high"
    run_cli --quiet --device "Port_#0003.Hub_#00$high" backup --dir "$work/high$high"
    expect 0 "--device backup of the device at COM$high"
    run_cli --quiet backup --all --dir "$work/high$high"
    expect 0 "backup --all with the device at COM$high"
    [ "$(ls "$work/high$high"/*.nast 2>/dev/null | wc -l)" = 2 ] ||
      fail "two backups of the device at COM$high expected: $(ls "$work/high$high")"
    stop_sim
    wine reg delete "$instance" /f >/dev/null
  done
  wine reg add "$device_key\\5&1a2b3c4d&0&3" /v FriendlyName /d "Caldervonite Bootloader (COM5)" /f >/dev/null

  # No device behind the registry's entries: the search fails with the product's text.
  run_cli info
  expect 1 "info without a device in the registry"
  grep -q "Не вижу МК." "$work/cli.err" || fail "no \"Не вижу МК.\": $(cat "$work/cli.err")"
  wine reg delete "$device_key" /f >/dev/null 2>&1 || true
fi

if [ -f "$win/gui/win32/corvane.exe" ]; then
  echo "--- the Windows zip, unpacked into a folder with spaces and Cyrillic letters"
  made=$("$root/scripts/windows/package.sh" "$win")
  zip=$(sed -n 1p <<<"$made")
  unpacked="$work/Программы техника/Corvane и настройки"
  mkdir -p "$unpacked"
  unzip -q -o "$zip" -d "$unpacked"
  app=$(ls -d "$unpacked"/corvane-*-windows-x64)
  # The build's message catalogues, when it made any, lie beside the programs.
  for f in corvane.exe corvane-cli.exe "Прочитай меня.txt" \
      $(cd "$win" && shopt -s nullglob && printf '%s\n' locale/*/LC_MESSAGES/*.mo); do
    [ -f "$app/$f" ] && pass "$(basename "$zip") holds $f" || fail "$(basename "$zip") lacks $f"
  done
  status=0
  (cd "$app" && timeout 120 wine ./corvane-cli.exe --help >"$work/cli.out" 2>&1) || status=$?
  [ "$status" = 0 ] && pass "corvane-cli.exe --help from the unpacked folder" ||
    fail "corvane-cli.exe --help from the unpacked folder: status $status"
  source "$root/scripts/windows/desktop-checks.sh" "$app" "$win/screenshots"
fi

if ((failures)); then
  echo "Windows stage: $failures check(s) failed"
  exit 1
fi
echo "Windows stage: all checks passed"
