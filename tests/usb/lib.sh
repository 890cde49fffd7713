# Helpers for the scenarios that scripts/usb-vm.sh runs in its guest (busybox sh, as root).
# A scenario sources this file from its own folder:  . "$(dirname "$0")/lib.sh"
# and ends with `summary`, whose status is the scenario's.
# shellcheck shell=dash

usb_passed=0
usb_failed=0

pass() {
  usb_passed=$((usb_passed + 1))
  echo "PASS: $*"
}

fail() {
  usb_failed=$((usb_failed + 1))
  echo "FAIL: $*"
}

# check DESCRIPTION COMMAND [ARGS...]: passes when the command succeeds.
check() {
  local description=$1
  shift
  if "$@"; then pass "$description"; else fail "$description"; fi
}

# check_not DESCRIPTION COMMAND [ARGS...]: passes when the command fails.
check_not() {
  local description=$1
  shift
  if "$@"; then fail "$description"; else pass "$description"; fi
}

# check_eq DESCRIPTION EXPECTED ACTUAL: a failure shows both.
check_eq() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: expected '$2', got '$3'"; fi
}

# summary: the closing count; status 0 only when no check failed.
summary() {
  echo "$usb_passed passed, $usb_failed failed"
  [ "$usb_failed" -eq 0 ]
}

# Whether PATH is there; a link counts even when it leads nowhere.
present() {
  [ -e "$1" ] || [ -L "$1" ]
}

# poll_until SECONDS COMMAND [ARGS...]: runs the command every 50 ms until it succeeds;
# status 1 when it has not within SECONDS. A device node and its links appear some 0.1-0.5 s
# after a plug, and nothing tells when.
poll_until() {
  local tries=$(($1 * 20))
  shift
  until "$@"; do
    [ "$tries" -gt 0 ] || return 1
    tries=$((tries - 1))
    sleep 0.05
  done
}

absent() {
  ! present "$1"
}

# wait_for PATH [SECONDS]: until PATH is there (default 10 s); status 1 when it never came.
wait_for() {
  poll_until "${2:-10}" present "$1"
}

# wait_gone PATH [SECONDS]: until PATH is gone (default 10 s); status 1 when it stayed.
wait_gone() {
  poll_until "${2:-10}" absent "$1"
}

# as_user USER COMMAND [ARGS...]: runs the command as USER (tech, guest) with its groups; the
# arguments reach it as they are, never through a shell's parsing.
as_user() {
  local user=$1
  shift
  su -s /bin/sh "$user" -c 'exec "$@"' as_user "$@"
}

# --- Gadgets made by hand in configfs ------------------------------------------------------------
usb_gadgets=/sys/kernel/config/usb_gadget

# gadget_make NAME SERIAL [PRODUCT [MANUFACTURER [VID PID]]]: a gadget with one CDC ACM
# function (acm.usb0), not plugged in yet. By default it is the device's bootloader:
# 04d8:000a, "Microchip Technology Inc.", "Caldervonite Bootloader".
gadget_make() {
  local g="$usb_gadgets/$1"
  mkdir "$g" &&
    echo "${5:-0x04d8}" >"$g/idVendor" &&
    echo "${6:-0x000a}" >"$g/idProduct" &&
    echo 0x0100 >"$g/bcdDevice" &&
    echo 0x0200 >"$g/bcdUSB" &&
    mkdir "$g/strings/0x409" &&
    echo "${4:-Microchip Technology Inc.}" >"$g/strings/0x409/manufacturer" &&
    echo "${3:-Caldervonite Bootloader}" >"$g/strings/0x409/product" &&
    echo "$2" >"$g/strings/0x409/serialnumber" &&
    mkdir -p "$g/configs/c.1/strings/0x409" &&
    echo "CDC ACM" >"$g/configs/c.1/strings/0x409/configuration" &&
    echo 100 >"$g/configs/c.1/MaxPower" &&
    mkdir "$g/functions/acm.usb0" &&
    ln -s "$g/functions/acm.usb0" "$g/configs/c.1/acm.usb0"
}

# gadget_plug NAME UDC: plugs the gadget into a controller (dummy_udc.K); one gadget per UDC.
gadget_plug() {
  echo "$2" >"$usb_gadgets/$1/UDC"
}

# gadget_unplug NAME: pulls it out (the UDC's state file may still say "configured").
gadget_unplug() {
  echo "" >"$usb_gadgets/$1/UDC"
}

# gadget_tty NAME: the device side of its serial function, /dev/ttyGSn.
gadget_tty() {
  echo "/dev/ttyGS$(cat "$usb_gadgets/$1/functions/acm.usb0/port_num")"
}

# gadget_remove NAME: unplugs it and takes it apart in the order configfs demands.
gadget_remove() {
  local g="$usb_gadgets/$1"
  if [ -n "$(cat "$g/UDC")" ]; then gadget_unplug "$1" || return 1; fi
  rm "$g/configs/c.1/acm.usb0" &&
    rmdir "$g/configs/c.1/strings/0x409" &&
    rmdir "$g/configs/c.1" &&
    rmdir "$g/functions/acm.usb0" &&
    rmdir "$g/strings/0x409" &&
    rmdir "$g"
}

# acm_of K: the host side (/dev/ttyACMn) of the device plugged into dummy_udc.K; status 1
# when there is none. The number follows the order of plugging, the controller does not.
acm_of() {
  local tty
  for tty in /sys/class/tty/ttyACM*; do
    [ -e "$tty" ] || continue
    case $(readlink -f "$tty/device") in
      "/sys/devices/platform/dummy_hcd.$1/"*)
        echo "/dev/${tty##*/}"
        return 0
        ;;
    esac
  done
  return 1
}

acm_present() {
  local tty
  tty=$(acm_of "$1") && [ -e "$tty" ]
}

# wait_acm K [SECONDS]: prints acm_of K once its node is there (default 10 s).
wait_acm() {
  poll_until "${2:-10}" acm_present "$1" && acm_of "$1"
}

# contains TEXT PART: whether TEXT holds PART.
contains() {
  case $1 in *"$2"*) return 0 ;; esac
  return 1
}

# make_rom FILE SIZE TYPE VERSION: a firmware image of SIZE bytes whose trailer names the device
# TYPE and VERSION (0x0100 is written 00 01) and the flash at 0x9D000000.
make_rom() {
  head -c $(($2 - 7)) /dev/urandom >"$1" &&
    printf "$(printf '\\%03o\\%03o\\%03o' "$3" $(($4 & 255)) $(($4 >> 8)))\\000\\000\\000\\235" >>"$1"
}

# --- The emulator as USB gadgets -----------------------------------------------------------------
# sim_start ARGS...: corvane-sim --usb-gadget ARGS in the background, in the scenario's working
# folder: its lines go to sim.out and its messages to sim.err. Its input is a pipe the scenario
# holds, so it serves until sim_stop.
sim_start() {
  rm -f sim.in
  mkfifo sim.in
  corvane-sim --usb-gadget "$@" <sim.in >sim.out 2>sim.err &
  sim_pid=$!
  exec 3>sim.in
}

sim_has_devices() {
  [ "$(grep -c ' /dev/ttyGS' sim.out)" -ge "$1" ]
}

# sim_wait_devices N [SECONDS]: until the emulator has said where the host found N devices.
sim_wait_devices() {
  poll_until "${2:-20}" sim_has_devices "$1" || {
    cat sim.err
    return 1
  }
}

# sim_tty LOCATION: the device's host-side port as the emulator last said it (/dev/ttyACMn);
# nothing while it is away.
sim_tty() {
  local last
  last=$(grep "^$1 " sim.out | tail -n 1)
  case $last in
    *" gone") ;;
    *) echo "$last" | awk '{ print "/dev/" $2 }' ;;
  esac
}

# sim_stop: ends the emulator (end of its input) and gives its exit status.
sim_stop() {
  exec 3>&-
  wait "$sim_pid"
}
