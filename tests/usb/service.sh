#!/bin/sh
# The service tool on the real USB stack: corvane-sim plays two devices as USB gadgets, the
# kernel's cdc_acm driver gives them ttyACM ports and udev its rules, and corvane-cli finds
# them by their real USB locations, backs one up and runs the whole cycle, whose reset is a
# real unplug and re-enumeration; then again while another program still holds the old port,
# so that the device comes back under another number and is followed by its location.
# shellcheck shell=dash
. "$(dirname "$0")/lib.sh"

make_rom new.rom 65536 1 0x0100
mkdir -p backups cycle1 cycle2

sim_start --line 2 --save-settings settings.bin
check "the emulator puts two devices on the bus" sim_wait_devices 2
acm1=$(sim_tty 1-1)
acm2=$(sim_tty 2-1)
check "device 1 is found at 1-1 ($acm1)" [ -n "$acm1" ]
check "device 2 is found at 2-1 ($acm2)" [ -n "$acm2" ]

ports=$(corvane-cli ports 2>&1)
echo "$ports"
check "ports names 1-1 and its serial number" contains "$ports" "location 1-1 serial CVUSB01"
check "ports names 2-1 and its serial number" contains "$ports" "location 2-1 serial CVUSB02"

corvane-cli info >info.out 2>&1
check_eq "two devices and no choice: nothing is touched (exit 2)" 2 $?
check "the refusal lists both locations" grep -q "2-1" info.out

check_eq "--device 2-1 info" "type 1, version 0x0100" "$(corvane-cli --device 2-1 info 2>&1)"

corvane-cli --quiet --device 1-1 backup --dir backups >backup.out 2>&1
check_eq "a backup through cdc_acm (exit 0)" 0 $?
check "the backup file is there" sh -c 'ls backups/*.nast >/dev/null'

corvane-cli --quiet --device 1-1 cycle new.rom --dir cycle1 >cycle1.out 2>&1
status=$?
cat cycle1.out
check_eq "the cycle through a real re-enumeration (exit 0)" 0 $status
check "the device left the bus at its reset" grep -q "^1-1 .* gone$" sim.out

# Another program holds device 2's port while it restarts: the kernel cannot give the number
# back, and the device returns under another one.
sleep 600 <"$acm2" &
holder=$!
corvane-cli --quiet --device 2-1 cycle new.rom --dir cycle2 >cycle2.out 2>&1
status=$?
cat cycle2.out
kill "$holder" 2>/dev/null
check_eq "the cycle while the old port is held open (exit 0)" 0 $status
back=$(sim_tty 2-1)
check "device 2 came back under another number ($acm2 -> $back)" [ "$back" != "$acm2" ]

sim_stop
check_eq "the emulator stops and saves both devices" 0 $?
check "device 1's settings are saved" [ -s settings.1-1.bin ]
check "device 2's settings are saved" [ -s settings.2-1.bin ]
summary
