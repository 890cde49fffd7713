#!/bin/sh
# The guest's USB stack on its own, no emulator of ours: a gadget made by hand as the device's
# bootloader (04d8:000a) on dummy_udc.0, seen by the host side through cdc_acm and udev, bytes
# sent both ways, unplugged and plugged back; last what `corvane-cli ports` makes of it.
# Usage: scripts/usb-vm.sh tests/usb/smoke.sh
# shellcheck shell=dash source-path=SCRIPTDIR source=lib.sh
. "$(dirname "$0")/lib.sh"

serial=CVUSB01
location=/sys/devices/platform/dummy_hcd.0/usb1/1-1
by_id=/dev/serial/by-id/usb-Microchip_Technology_Inc._Caldervonite_Bootloader_$serial-if00
by_path=/dev/serial/by-path/platform-dummy_hcd.0-usb-0:1:1.0

# The node and its udev links belong to the device at 1-1.
check_host_side() {
  local device
  device=$(readlink -f /sys/class/tty/ttyACM0/device)
  case $device in
    "$location"/*) pass "$1: ttyACM0 is the device at 1-1 on dummy_hcd.0" ;;
    *) fail "$1: ttyACM0 is $device, not under $location" ;;
  esac
  check_eq "$1: by-id link" /dev/ttyACM0 "$(readlink -f "$by_id")"
  check_eq "$1: by-path link" /dev/ttyACM0 "$(readlink -f "$by_path")"
}

check "gadget made in configfs" gadget_make boot "$serial"
check "gadget plugged into dummy_udc.0" gadget_plug boot dummy_udc.0
check "/dev/ttyACM0 appears" wait_for /dev/ttyACM0 10
udevadm settle
check_host_side "plugged"
check_eq "driver" cdc_acm "$(basename "$(readlink -f /sys/class/tty/ttyACM0/device/driver)")"

# What the host reads of the device.
while read -r attribute expected; do
  check_eq "USB $attribute" "$expected" "$(cat "$location/$attribute" 2>/dev/null)"
done <<EOF
idVendor 04d8
idProduct 000a
manufacturer Microchip Technology Inc.
product Caldervonite Bootloader
serial $serial
EOF

# udev's work: packaging/60-corvane.rules hands the node to dialout, whose members can open it.
check_eq "udev: group and mode" "dialout 660" "$(stat -c '%G %a' /dev/ttyACM0)"
check "tech (in dialout) opens ttyACM0" as_user tech sh -c ': <>/dev/ttyACM0'
check_not "guest (not in dialout) cannot open it" as_user guest sh -c ': 2>/dev/null <>/dev/ttyACM0'

# Bytes both ways, raw: NUL, CR, LF, XON, XOFF, DEL and 0xff must come through untouched. A
# read gives up after 5 s without a byte (VTIME), not through busybox's timeout, whose watcher
# would hold the ports open for a second longer and keep ttyACM0's number from the replug.
gs=$(gadget_tty boot)
check_eq "device side" /dev/ttyGS0 "$gs"
exec 3<>/dev/ttyACM0 4<>"$gs"
stty -F /dev/ttyACM0 raw -echo min 0 time 50
stty -F "$gs" raw -echo min 0 time 50
printf '\000\001\r\n\021\023\177\377 Caldervonite\n' >sent
size=$(wc -c <sent)
while read -r direction from to; do
  rm -f received
  cat sent >&"$from"
  head -c "$size" <&"$to" >received
  check "$direction: $size bytes arrive as sent" cmp -s sent received
done <<EOF
ttyACM0-to-ttyGS0 3 4
ttyGS0-to-ttyACM0 4 3
EOF
# Closed before the unplug: a number still held open is not given to the device again.
exec 3>&- 4>&-

check "unplugged" gadget_unplug boot
check "/dev/ttyACM0 vanishes" wait_gone /dev/ttyACM0 5
check "its by-id link vanishes" wait_gone "$by_id" 5
check "plugged back in" gadget_plug boot dummy_udc.0
check "/dev/ttyACM0 is back" wait_for /dev/ttyACM0 10
udevadm settle
check_host_side "replugged"

# Nothing serves ttyGS0, so the device never answers; the list needs no answer, only sysfs.
corvane-cli ports >ports 2>&1
echo "corvane-cli ports:"
sed 's/^/  /' ports
check "corvane-cli ports finds it at 1-1 with its serial" \
  grep -q '^device ttyACM0 .* location 1-1 serial CVUSB01$' ports

check "gadget removed" gadget_remove boot
check "/dev/ttyACM0 gone with it" wait_gone /dev/ttyACM0 5
summary
