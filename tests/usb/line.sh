#!/bin/sh
# A line of devices on the real USB stack: corvane-sim plays USB_VM_DEVICES devices (8 by
# default), each on a controller of its own, whose new firmware forgets their settings; one
# `corvane-cli cycle --all` updates them all at once. Every reset is a real unplug, and the
# ttyACM numbers change hands as the devices come back in another order, so each device must
# be followed by its USB location to get its own settings back.
# shellcheck shell=dash
. "$(dirname "$0")/lib.sh"

devices=${USB_VM_DEVICES:-8}
make_rom new.rom 65536 1 0x0100
mkdir -p backups

sim_start --line "$devices" --new-firmware-resets-settings --save-settings settings.bin
check "the emulator puts $devices devices on the bus" sim_wait_devices "$devices"

corvane-cli --quiet cycle --all new.rom --dir backups >cycle.out 2>&1
status=$?
tail -n 1 cycle.out
check_eq "cycle --all on $devices devices (exit 0)" 0 $status
check_eq "every device left the bus at its reset" "$devices" "$(grep -c ' gone$' sim.out)"
sim_stop
check_eq "the emulator stops and saves every device" 0 $?

# Device K's settings memory holds 'L' and K at the start of each region (the first region
# starts at byte 128), and the new firmware cleared it: only its own backup brings that back.
k=1
while [ "$k" -le "$devices" ]; do
  mark=$(od -An -tu1 -j 128 -N 2 "settings.$k-1.bin" 2>/dev/null | tr -s ' ')
  check_eq "device $k-1 holds its own settings again" " 76 $k" "$mark"
  k=$((k + 1))
done
summary
