#!/usr/bin/env bash
# Runs a shell scenario inside a QEMU guest that has Linux's real USB stack: Debian's own kernel
# with dummy_hcd (N virtual host/device controller pairs), configfs gadgets, cdc_acm and udev.
# A gadget made on dummy_udc.K shows up as /dev/ttyACMn on the host side of the same kernel,
# exactly as a device plugged into a USB port does, and its device side is /dev/ttyGSm. Only the
# tools it lacks are installed on this machine (QEMU, busybox-static; udev's libraries where
# udev is absent): the kernel and udev are unpacked from their Debian packages into a cache.
# Software emulation unless /dev/kvm is usable.
#
# Usage: scripts/usb-vm.sh [--build DIR] [--devices N] [--timeout S] SCENARIO [ARGS...]
#   --build DIR    the build folder whose cli/corvane-cli and sim/corvane-sim go into the guest
#                  (default: build in the repository)
#   --devices N    dummy_hcd controllers, 1 to 32 (default 8)
#   --timeout S    stop the guest after S seconds (default 300)
# Prints what the scenario prints (standard output and error, through the guest's console, so
# "\r\n" comes back as "\n") and exits with its status. Exit status 125, with the reason on
# stderr, when the guest could not be started or set up, did not finish in time, or stopped
# before the scenario ended; 2 for a wrong command line.
#
# What a scenario can rely on inside the guest:
# - It runs as root under busybox `sh SCENARIO ARGS...`, standard input /dev/null, in /scratch
#   (empty, writable by every user). Its folder /scenario also holds tests/usb/lib.sh (source it
#   as "$(dirname "$0")/lib.sh"): pass/fail counting, gadgets made by hand, waiting for a path.
# - PATH finds corvane-cli and corvane-sim (/opt/corvane/cli, /opt/corvane/sim, beside
#   /opt/corvane/locale as in a build folder) and busybox's applets. The host's locale archive
#   comes along when there is one, so LANG=ru_RU.UTF-8 works where the host has that locale.
# - /sys/class/udc/dummy_udc.0 .. dummy_udc.(N-1); USB_VM_DEVICES holds N. The device on
#   dummy_udc.K is at location (K+1)-1, under /sys/devices/platform/dummy_hcd.K/usb(K+1)/.
# - configfs on /sys/kernel/config, with usb_gadget/ and the acm function available.
# - systemd-udevd running with Debian's 50-udev-default and 60-serial rules and
#   packaging/60-corvane.rules (a ttyACM of 04d8:000a gets group dialout, mode 0660 and the
#   /dev/serial/by-id and by-path links); `udevadm settle` waits for it. The usb, tty and udc
#   devices present at boot have been through it; its messages are in /run/udevd.log.
# - Users root, tech (uid 1000, member of dialout) and guest (uid 1001, in no device group).
#   Run a command as one of them, arguments passed as they are:
#     su -s /bin/sh tech -c 'exec "$@"' sh COMMAND ARGS...     (lib.sh: as_user tech COMMAND ...)
# - proc, sysfs, devtmpfs (with devpts and /dev/shm), tmpfs on /run and /tmp; no network.
# - The scenario is not a session leader: opening a tty does not make it its controlling
#   terminal, so an unplug does not hang it up.
set -euo pipefail
shopt -s lastpipe nullglob

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
self="$repo/scripts/usb-vm.sh"
build="$repo/build"
devices=8
timeout_s=300
# A run that could not give the scenario's own status.
vm_failed=125

usage() {
  awk '/^# Usage:/ { p = 1 } p { line = $0; sub(/^# ?/, "", line); print line } /^#   --timeout/ { exit }' "$self"
}
die() {
  echo "usb-vm: $*" >&2
  exit "$vm_failed"
}
usage_error() {
  echo "usb-vm: $*" >&2
  usage >&2
  exit 2
}

while (($#)); do
  case $1 in
    --build | --devices | --timeout)
      (($# >= 2)) || usage_error "$1 needs a value"
      case $1 in
        --build) build=$2 ;;
        --devices) devices=$2 ;;
        --timeout) timeout_s=$2 ;;
      esac
      shift 2
      ;;
    -h | --help)
      usage
      exit 0
      ;;
    --)
      shift
      break
      ;;
    -*) usage_error "unknown option $1" ;;
    *) break ;;
  esac
done
(($#)) || usage_error "no scenario given"
if ! [[ $devices =~ ^[0-9]+$ ]] || ((10#$devices < 1 || 10#$devices > 32)); then
  usage_error "--devices takes a number from 1 to 32 (dummy_hcd's limit)"
fi
if ! [[ $timeout_s =~ ^[0-9]+$ ]] || ((10#$timeout_s == 0)); then
  usage_error "--timeout takes a number of seconds"
fi
devices=$((10#$devices))
timeout_s=$((10#$timeout_s))
scenario=$1
shift
if ! [ -f "$scenario" ] || ! [ -r "$scenario" ]; then
  usage_error "no readable scenario file $scenario"
fi
cli="$build/cli/corvane-cli"
sim="$build/sim/corvane-sim"
for program in "$cli" "$sim"; do
  [ -x "$program" ] ||
    die "$program is not built (cmake --build $build --target corvane-cli corvane-sim)"
done
[ "$(dpkg --print-architecture 2>/dev/null)" = amd64 ] ||
  die "the guest is an amd64 Debian kernel running the programs built here: this needs an amd64 Debian"

cache=${XDG_CACHE_HOME:-$HOME/.cache}/corvane-usb-vm
mkdir -p "$cache/debs"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/corvane-usb-vm.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"

# --- What this machine needs ------------------------------------------------------------------
missing=()
command -v qemu-system-x86_64 >/dev/null || missing+=(qemu-system-x86)
command -v busybox >/dev/null || missing+=(busybox-static)
command -v xz >/dev/null || missing+=(xz-utils)
command -v objcopy >/dev/null || missing+=(binutils)
if ((${#missing[@]})); then
  echo "usb-vm: installing ${missing[*]}" >&2
  "$repo/scripts/install-packages.sh" "${missing[@]}"
fi
busybox=$(command -v busybox)

# Preparing the cache is done under a lock so that two runs never build the same file at once;
# each file is written beside its final name and renamed into place.
exec 9>"$cache/lock"
flock 9

# The newest of the given files (by name, which orders Debian versions well enough here).
newest() {
  (($#)) && printf '%s\n' "$@" | sort -V | tail -n 1
}

sandbox=()
# apt hands a download as root to its own user, who cannot write our folder: it only warns.
[ -z "$sudo" ] && sandbox=(-o APT::Sandbox::User=root)
download() {
  rm -rf "$tmp/download"
  mkdir -p "$tmp/download"
  (cd "$tmp/download" && apt-get download -qq "${sandbox[@]}" "$1") >&2 || return 1
  local files=("$tmp/download/"*.deb)
  ((${#files[@]})) && mv "${files[@]}" "$cache/debs/"
}

# Prints the path of PACKAGE's .deb in the cache, downloading apt's candidate version when the
# cache lacks it; a cached version serves when apt knows none or the download fails.
deb_of() {
  local package=$1 candidate
  local -a files=()
  candidate=$(apt-cache policy "$package" 2>/dev/null | awk '$1 == "Candidate:" { print $2 }')
  if [ -n "$candidate" ] && [ "$candidate" != "(none)" ]; then
    files=("$cache/debs/${package}_${candidate//:/%3a}_"*.deb)
    if ((${#files[@]} == 0)); then
      echo "usb-vm: downloading $package $candidate" >&2
      download "$package" || echo "usb-vm: apt-get download $package failed" >&2
      files=("$cache/debs/${package}_${candidate//:/%3a}_"*.deb)
    fi
  fi
  ((${#files[@]})) || files=("$cache/debs/${package}_"*.deb)
  ((${#files[@]})) || die "no $package package in $cache/debs and apt could not fetch one (apt-get update?)"
  newest "${files[@]}"
}

# The kernel linux-image-amd64 stands for (never installed here, only unpacked).
kernel_dependency() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }'
}
resolve_packages() {
  kernel_package=$(kernel_dependency)
  kernel_deb=""
  if [ -z "$kernel_package" ]; then
    cached=("$cache/debs/linux-image-"[0-9]*-amd64_*.deb)
    if ((${#cached[@]})); then
      kernel_deb=$(newest "${cached[@]}")
    else
      echo "usb-vm: apt knows no linux-image-amd64; updating the package lists" >&2
      $sudo apt-get update -qq
      kernel_package=$(kernel_dependency)
      [ -n "$kernel_package" ] || die "apt knows no linux-image-amd64"
    fi
  fi
  [ -n "$kernel_deb" ] || kernel_deb=$(deb_of "$kernel_package")
  udev_deb=$(deb_of udev)
}
# Asking apt takes seconds; its answer only changes when the package lists do.
lists_stamp=$(stat -c %Y /var/lib/apt/lists /var/cache/apt/pkgcache.bin 2>/dev/null | paste -sd ' ' - || true)
resolved="$cache/packages"
if [ -n "$lists_stamp" ] && [ -f "$resolved" ] &&
  { read -r stamp && read -r kernel_deb && read -r udev_deb; } <"$resolved" &&
  [ "$stamp" = "$lists_stamp" ] && [ -f "$kernel_deb" ] && [ -f "$udev_deb" ]; then
  :
else
  resolve_packages
  printf '%s\n' "$lists_stamp" "$kernel_deb" "$udev_deb" >"$resolved"
fi

# The modules of the USB stack in the order they depend on each other (modinfo -F depends),
# under lib/modules/RELEASE/kernel/.
modules=(
  drivers/usb/common/usb-common
  drivers/usb/core/usbcore
  drivers/usb/gadget/udc/udc-core
  fs/configfs/configfs
  drivers/usb/gadget/libcomposite
  drivers/usb/gadget/udc/dummy_hcd
  drivers/usb/gadget/function/u_serial
  drivers/usb/gadget/function/usb_f_acm
  drivers/usb/class/cdc-acm
)

# --- The kernel: its uncompressed image and the modules, taken out of the package ---------------
kernel_dir="$cache/kernel/$(basename "$kernel_deb" .deb)"
if [ ! -f "$kernel_dir/release" ]; then
  echo "usb-vm: unpacking ${kernel_deb##*/}" >&2
  work="$kernel_dir.partial"
  rm -rf "$work"
  mkdir -p "$work/unpacked" "$work/modules"
  # The package holds some 400 MB of modules; only the image and the USB stack's are taken out
  # of it (what dpkg -x would unpack, limited to those members).
  wanted_members=('./boot/vmlinuz-*' './lib/modules/*/modules.builtin')
  for m in "${modules[@]}"; do wanted_members+=("./lib/modules/*/kernel/$m.ko*"); done
  dpkg-deb --fsys-tarfile "$kernel_deb" |
    tar -x -C "$work/unpacked" --wildcards --no-wildcards-match-slash "${wanted_members[@]}" 2>/dev/null || true
  vmlinuz=("$work/unpacked/boot/vmlinuz-"*)
  ((${#vmlinuz[@]} == 1)) || die "no kernel image in ${kernel_deb##*/}"
  release=${vmlinuz[0]##*/vmlinuz-}
  moddir="$work/unpacked/lib/modules/$release"
  for m in "${modules[@]}"; do
    found=("$moddir/kernel/$m".ko*)
    out="$work/modules/$m.ko"
    mkdir -p "$(dirname "$out")"
    if ((${#found[@]} == 0)); then
      # Built into this kernel: nothing to load.
      grep -qx "kernel/$m.ko" "$moddir/modules.builtin" 2>/dev/null ||
        die "${kernel_deb##*/} has no module $m"
      continue
    fi
    case ${found[0]} in
      *.ko) cp "${found[0]}" "$out" ;;
      *.ko.xz) xz -dc "${found[0]}" >"$out" ;;
      *.ko.gz) gzip -dc "${found[0]}" >"$out" ;;
      *.ko.zst) zstd -qdc "${found[0]}" >"$out" ;;
      *) die "cannot read module ${found[0]##*/}" ;;
    esac
  done
  # QEMU starts the uncompressed ELF kernel through its PVH entry point, which skips the
  # bzImage's own decompression: about half the boot time under emulation. The ELF is the xz
  # stream inside the bzImage.
  cp "${vmlinuz[0]}" "$work/vmlinuz"
  offsets=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$work/vmlinuz" | cut -d: -f1 || true)
  for offset in $offsets; do
    if xz -dc --single-stream < <(tail -c +$((offset + 1)) "$work/vmlinuz") >"$work/vmlinux" 2>/dev/null &&
      [ "$(head -c 4 "$work/vmlinux" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ]; then
      break
    fi
    rm -f "$work/vmlinux"
  done
  # Without the PVH note (Xen note type 18) QEMU refuses the ELF; the bzImage still boots.
  if [ -f "$work/vmlinux" ] && ! readelf -n "$work/vmlinux" 2>/dev/null | grep -q 'Xen.*(0x00000012)'; then
    rm -f "$work/vmlinux"
  fi
  [ -f "$work/vmlinux" ] || echo "usb-vm: no PVH kernel inside ${vmlinuz[0]##*/}; booting the slower bzImage" >&2
  rm -rf "$work/unpacked"
  echo "$release" >"$work/release"
  rm -rf "$kernel_dir"
  mkdir -p "$(dirname "$kernel_dir")"
  mv "$work" "$kernel_dir"
fi
release=$(cat "$kernel_dir/release")
kernel="$kernel_dir/vmlinux"
[ -f "$kernel" ] || kernel="$kernel_dir/vmlinuz"

# --- udev: the package unpacked; systemd-udevd is udevadm under that name ---------------------
udev_dir="$cache/udev/$(basename "$udev_deb" .deb)"
if [ ! -x "$udev_dir/bin/udevadm" ]; then
  rm -rf "$udev_dir.partial"
  mkdir -p "$udev_dir.partial"
  dpkg -x "$udev_deb" "$udev_dir.partial"
  rm -rf "$udev_dir"
  mv "$udev_dir.partial" "$udev_dir"
fi
udevadm="$udev_dir/bin/udevadm"

# --- Shared libraries -------------------------------------------------------------------------
# Prints the libraries (and the loader) that each program needs, as the host's loader finds
# them, and "missing NAME" for any it cannot find.
libraries_of() {
  local program
  for program in "$@"; do
    # A static program is no dynamic executable to ldd, which then fails.
    { ldd "$program" 2>/dev/null || true; } | awk '
      $2 == "=>" && $3 == "not" { print "missing " $1; next }
      $2 == "=>" && $3 ~ /^\// { print $3; next }
      $1 ~ /^\// { print $1 }'
  done | sort -u
}
programs=("$cli" "$sim" "$udevadm" "$busybox")
libraries=$(libraries_of "${programs[@]}")
if grep -q '^missing ' <<<"$libraries"; then
  # udev's libraries are not always on a machine without udev: install them (not udev).
  wanted=$(dpkg-deb -f "$udev_deb" Depends | tr ',' '\n' | sed 's/[(|].*//; s/ //g' | grep '^lib' || true)
  echo "usb-vm: installing the libraries udev needs: ${wanted//$'\n'/ }" >&2
  # shellcheck disable=SC2086  # one package a word
  "$repo/scripts/install-packages.sh" $wanted
  libraries=$(libraries_of "${programs[@]}")
  if grep -q '^missing ' <<<"$libraries"; then
    die "libraries not found for the guest: $(grep '^missing ' <<<"$libraries" | cut -d' ' -f2 | tr '\n' ' ')"
  fi
fi

# --- The initramfs: three cpio archives, concatenated --------------------------------------------
# A part is described by a list of entries ("f SRC DEST", "s SRC DEST" for a program whose
# debug sections are dropped, "l TARGET DEST", "d MODE DEST") and cached under a hash of that
# list, of every source's content and of this script; the kernel unpacks the archives one after
# the other. The base (kernel modules, busybox, udev) changes with the packages, the programs
# part (programs, libraries, rules, /init) with a build; the scenario's own, a few kilobytes, is
# made afresh for each run, so that editing a scenario leaves the others cached.
add_file() {
  part+=("f	$1	$2")
  sources+=("$1")
}
add_program() {
  part+=("s	$1	$2")
  sources+=("$1")
}
add_link() { part+=("l	$1	$2"); }
add_dir() { part+=("d	$1	$2"); }
add_tree() { # SRC_DIR DEST_DIR: every file below, links followed
  local file
  while IFS= read -r -d '' file; do
    add_file "$1/$file" "$2/$file"
  done < <(cd "$1" && find . -mindepth 1 \( -type f -o -type l \) -printf '%P\0')
}

# Prints the cpio file of the part described in part and sources, building it when the cache
# has none.
build_part() { # NAME [FOLDER]
  local name=$1 folder=${2:-$cache/initramfs} key entry kind a b dest
  # Where a file comes from is left out: generated files live in a new folder each run.
  key=$({
    printf '%s\n' "${part[@]}" | awk -F '\t' '$1 == "f" || $1 == "s" { $2 = "" } { print }'
    sha256sum -- "${sources[@]}" "$self" | cut -d' ' -f1
  } | sha256sum | cut -c1-24)
  local out="$folder/$name-$key.cpio"
  if [ ! -f "$out" ]; then
    local stage="$tmp/stage-$name"
    rm -rf "$stage"
    mkdir -p "$stage" "$folder"
    for entry in "${part[@]}"; do
      IFS=$'\t' read -r kind a b <<<"$entry"
      dest="$stage/${b#/}"
      case $kind in
        d) mkdir -p "$dest" && chmod "$a" "$dest" ;;
        l) mkdir -p "$(dirname "$dest")" && ln -sfn "$a" "$dest" ;;
        f) mkdir -p "$(dirname "$dest")" && cp -L --preserve=mode "$a" "$dest" ;;
        s)
          mkdir -p "$(dirname "$dest")"
          objcopy --strip-debug "$a" "$dest" 2>/dev/null || cp -L "$a" "$dest"
          chmod 0755 "$dest"
          ;;
      esac
    done
    (cd "$stage" && find . -mindepth 1 | LC_ALL=C sort |
      "$busybox" cpio -o -H newc -R 0:0 >"$out.partial" 2>"$tmp/cpio.err") ||
      die "cpio failed: $(cat "$tmp/cpio.err")"
    mv "$out.partial" "$out"
    rm -rf "$stage"
    # Older archives of this part are of no more use.
    find "$folder" -name "$name-*.cpio" ! -newer "$out" ! -name "${out##*/}" -mmin +60 -delete
  fi
  touch "$out"
  echo "$out"
}

# Base.
part=()
sources=()
for d in bin sbin usr/bin usr/sbin lib lib64 etc proc sys dev run; do
  add_dir 0755 "/$d"
done
add_dir 1777 /tmp
add_dir 1777 /scratch
add_dir 0700 /root
add_file "$busybox" /bin/busybox
while IFS= read -r applet; do
  case $applet in bin/busybox | */udevadm) continue ;; esac
  add_link /bin/busybox "/$applet"
done < <("$busybox" --list-full)
for m in "${modules[@]}"; do
  [ -f "$kernel_dir/modules/$m.ko" ] && add_file "$kernel_dir/modules/$m.ko" "/lib/modules/$release/kernel/$m.ko"
done
add_file "$udevadm" /bin/udevadm
add_link /bin/udevadm /lib/systemd/systemd-udevd
debian_rules=()
for r in 50-udev-default 60-serial; do
  add_file "$udev_dir/lib/udev/rules.d/$r.rules" "/lib/udev/rules.d/$r.rules"
  debian_rules+=("$udev_dir/lib/udev/rules.d/$r.rules")
done
base_cpio=$(build_part base)

# Programs.
part=()
sources=()
gen="$tmp/gen"
mkdir -p "$gen"
rules="$repo/packaging/60-corvane.rules"

# Every group the rules name must exist, or udev leaves the node to root. Known groups keep
# this machine's numbers (Debian's); others get free numbers of their own.
declare -A gid_of=([root]=0 [tech]=1000 [guest]=1001)
for g in $({
  printf '%s\n' tty dialout
  grep -ho 'GROUP="[^"]*"' "$rules" "${debian_rules[@]}" | cut -d'"' -f2
} | sort -u); do
  # A name that is no plain group name would break the file's lines: no rule of ours has one.
  [[ $g =~ ^[a-z_][a-z0-9_-]*$ ]] || die "a rule names the group '$g'"
  [ -n "${gid_of[$g]:-}" ] && continue
  gid=$(getent group "$g" | cut -d: -f3 || true)
  if [[ " ${gid_of[*]} " == *" $gid "* ]]; then gid=""; fi
  if [ -z "$gid" ]; then
    gid=900
    while [[ " ${gid_of[*]} " == *" $gid "* ]]; do gid=$((gid + 1)); done
  fi
  gid_of[$g]=$gid
done
for g in "${!gid_of[@]}"; do
  members=""
  [ "$g" = dialout ] && members=tech
  echo "$g:x:${gid_of[$g]}:$members"
done | sort -t: -k3,3n >"$gen/group"
cat >"$gen/passwd" <<'EOF'
root:x:0:0:root:/root:/bin/sh
tech:x:1000:1000:Technician:/home/tech:/bin/sh
guest:x:1001:1001:Not in dialout:/home/guest:/bin/sh
EOF

# The scenario's name and arguments, each single-quoted for the guest's shell.
quote() {
  local s=${1//\'/\'\\\'\'}
  printf "'%s'" "$s"
}
# The scenario keeps its name in the guest (it shows in its messages) unless that name could
# clash with lib.sh or needs quoting.
guest_name=$(basename "$scenario")
[[ $guest_name =~ ^[A-Za-z0-9][A-Za-z0-9._+-]*$ ]] && [ "$guest_name" != lib.sh ] || guest_name=scenario.sh
{
  printf 'scenario=/scenario/%s\n' "$guest_name"
  printf 'set --'
  for a in "$@"; do printf ' %s' "$(quote "$a")"; done
  printf '\n'
} >"$gen/run"

{
  echo "#!/bin/sh"
  echo "release='$release'"
  echo "load() {"
  echo "  insmod \"/lib/modules/\$release/kernel/\$1.ko\" \$2 || setup_failed \"could not load \$1\""
  echo "}"
  echo "load_modules() {"
  for m in "${modules[@]}"; do
    # A module built into the kernel has no file and nothing to load.
    [ -f "$kernel_dir/modules/$m.ko" ] || continue
    case $m in
      */dummy_hcd) echo "  load $m num=\$devices" ;;
      *) echo "  load $m" ;;
    esac
  done
  echo "}"
  cat <<'EOF'
mount -t devtmpfs devtmpfs /dev
exec </dev/console >/dev/console 2>&1
PATH=/opt/corvane/cli:/opt/corvane/sim:/usr/sbin:/usr/bin:/sbin:/bin
HOME=/root
SYSTEMD_PAGER=cat
export PATH HOME SYSTEMD_PAGER

mount -t proc proc /proc
devices=8
mark=
for word in $(cat /proc/cmdline); do
  case $word in
    usbvm.devices=*) devices=${word#*=} ;;
    usbvm.mark=*) mark=${word#*=} ;;
  esac
done
setup_failed() {
  echo "usb-vm: $*"
  echo "@@usb-vm-$mark setup-failed@@"
  poweroff -f
}

# The initramfs's root is a tmpfs, open to everyone until told otherwise.
chmod 0755 /
mount -t sysfs sysfs /sys
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /tmp
mkdir -p /dev/pts /dev/shm
tty_gid=$(awk -F: '$1 == "tty" { print $3 }' /etc/group)
mount -t devpts -o "gid=${tty_gid:-5},mode=0620,ptmxmode=0666" devpts /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
ln -sf /proc/self/fd /dev/fd
ln -sf /proc/self/fd/0 /dev/stdin
ln -sf /proc/self/fd/1 /dev/stdout
ln -sf /proc/self/fd/2 /dev/stderr
hostname usb-vm
ip link set lo up 2>/dev/null
for user in tech guest; do
  mkdir -p "/home/$user"
  chown "$user:$user" "/home/$user"
  chmod 0700 "/home/$user"
done

load_modules
mount -t configfs configfs /sys/kernel/config || setup_failed "could not mount configfs"
[ -e /sys/class/udc/dummy_udc.0 ] || setup_failed "no /sys/class/udc/dummy_udc.0"
# Kept out of --daemon, which sends its messages nowhere, so that its log can tell why a rule
# did not apply.
/lib/systemd/systemd-udevd >/run/udevd.log 2>&1 &
tries=200
until [ -S /run/udev/control ]; do
  [ "$tries" -gt 0 ] || setup_failed "systemd-udevd did not start: $(cat /run/udevd.log)"
  tries=$((tries - 1))
  sleep 0.05
done
# Only what scenarios work with is replayed to udev: all of it takes a second longer.
udevadm trigger --action=add --subsystem-match=usb --subsystem-match=tty --subsystem-match=udc
udevadm settle --timeout=60 || echo "usb-vm: udevadm settle timed out"

USB_VM_DEVICES=$devices
export USB_VM_DEVICES
. /scenario/.run
cd /scratch
echo "@@usb-vm-$mark begin@@"
sh "$scenario" "$@" </dev/null
status=$?
echo "@@usb-vm-$mark status=$status@@"
poweroff -f
EOF
} >"$gen/init"
chmod 0755 "$gen/init"

add_file "$gen/init" /init
add_file "$gen/passwd" /etc/passwd
add_file "$gen/group" /etc/group
add_file "$rules" /etc/udev/rules.d/60-corvane.rules
add_program "$cli" /opt/corvane/cli/corvane-cli
add_program "$sim" /opt/corvane/sim/corvane-sim
[ -d "$build/locale" ] && add_tree "$build/locale" /opt/corvane/locale
while IFS= read -r library; do
  add_file "$library" "$library"
done <<<"$libraries"
for locale in /usr/lib/locale/locale-archive /usr/lib/locale/C.utf8; do
  if [ -d "$locale" ]; then
    add_tree "$locale" "$locale"
  elif [ -f "$locale" ]; then
    add_file "$locale" "$locale"
  fi
done
programs_cpio=$(build_part programs)

# The scenario.
part=()
sources=()
add_file "$scenario" "/scenario/$guest_name"
add_file "$repo/tests/usb/lib.sh" /scenario/lib.sh
add_file "$gen/run" /scenario/.run
scenario_cpio=$(build_part scenario "$tmp")

exec 9>&-

# --- The run ----------------------------------------------------------------------------------
cat "$base_cpio" "$programs_cpio" "$scenario_cpio" >"$tmp/initramfs.cpio"
# A mark of this run's own around the scenario's output, so that nothing the scenario prints
# can be taken for its status.
mark=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
begin="@@usb-vm-$mark begin@@"
status_mark="@@usb-vm-$mark status="
setup_mark="@@usb-vm-$mark setup-failed@@"
accel=(-accel tcg)
# KVM when this machine offers it; software emulation otherwise.
[ -r /dev/kvm ] && [ -w /dev/kvm ] && accel=(-accel kvm -accel tcg)

console="$tmp/console.log"
state=boot
status=""
set +e
# --foreground keeps QEMU in this terminal's process group, so that Ctrl+C stops it.
timeout --foreground -k 10 "$timeout_s" qemu-system-x86_64 \
  -nographic -m 512 -nic none -no-reboot -smp 1 "${accel[@]}" \
  -kernel "$kernel" -initrd "$tmp/initramfs.cpio" \
  -append "console=ttyS0 quiet loglevel=0 panic=-1 usbvm.devices=$devices usbvm.mark=$mark" \
  </dev/null 2>"$tmp/qemu.err" |
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%$'\r'}
    printf '%s\n' "$line" >>"$console"
    case $state in
      boot)
        if [[ $line == *"$begin"* ]]; then
          state=scenario
        elif [[ $line == *"$setup_mark"* ]]; then
          state=setup-failed
        fi
        ;;
      scenario)
        if [[ $line == *"$status_mark"* ]]; then
          # Output that did not end its last line still gets out, as it was.
          printf '%s' "${line%%"$status_mark"*}"
          status=${line#*"$status_mark"}
          status=${status%%@@*}
          state=finished
        else
          printf '%s\n' "$line"
        fi
        ;;
    esac
  done
qemu_status=${PIPESTATUS[0]}
set -e

show_console() {
  echo "usb-vm: the guest's console (last lines):" >&2
  grep -v "@@usb-vm-$mark" "$console" 2>/dev/null | tail -n 40 | sed 's/^/  /' >&2 || true
  if [ -s "$tmp/qemu.err" ]; then
    echo "usb-vm: QEMU said:" >&2
    sed 's/^/  /' "$tmp/qemu.err" >&2
  fi
}
case $state in
  finished)
    [[ $status =~ ^[0-9]+$ ]] || die "the scenario's status came garbled: $status"
    exit "$status"
    ;;
  setup-failed)
    show_console
    die "the guest could not set its USB stack up"
    ;;
esac
if ((qemu_status == 124 || qemu_status == 137)); then
  [ "$state" = scenario ] && die "the scenario did not finish within $timeout_s s (--timeout)"
  show_console
  die "the guest did not start within $timeout_s s (--timeout)"
fi
show_console
if [ "$state" = scenario ]; then
  die "the guest stopped before the scenario ended (QEMU exit status $qemu_status)"
fi
die "the guest did not start (QEMU exit status $qemu_status)"
