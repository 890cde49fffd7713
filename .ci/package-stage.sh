#!/usr/bin/env bash
# The Debian package: build it, list it, install it with apt, run the installed programs, check
# the udev rule, remove it and check that nothing is left. Runs as root (CI).
# Usage: .ci/package-stage.sh [BUILD_DIR]   (default build-ci: the folder the tests built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-ci}
fail() { echo "package stage: $*" >&2; exit 1; }

deb=$(scripts/package-deb.sh "$build" | tail -n 1)
echo "package: $deb"
dpkg-deb --field "$deb"
listing=$(dpkg -c "$deb")
echo "$listing"
for file in usr/bin/corvane usr/bin/corvane-cli usr/bin/corvane-sim \
            usr/lib/udev/rules.d/60-corvane.rules usr/share/applications/corvane.desktop \
            usr/share/icons/hicolor/scalable/apps/corvane.svg \
            usr/share/bash-completion/completions/corvane-cli \
            usr/share/man/man1/corvane.1.gz usr/share/man/man1/corvane-cli.1.gz \
            usr/share/man/man1/corvane-sim.1.gz; do
  grep -q " \./$file\$" <<<"$listing" || fail "the package lacks /$file"
done
installed_files=$(dpkg -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}')

scripts/install-packages.sh desktop-file-utils
desktop-file-validate packaging/corvane.desktop

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$(realpath "$deb")" >/dev/null
dpkg -s corvane | grep -E '^(Status|Version|Depends|Recommends):'
/usr/bin/corvane-cli --version
/usr/bin/corvane --version
/usr/bin/corvane-sim --version
/usr/bin/corvane-cli ports
status=0
doctor=$(/usr/bin/corvane-cli doctor) || status=$?
echo "$doctor"
echo "doctor: exit $status"
[ "$status" -le 1 ] || fail "doctor ended with status $status"
if ! compgen -G '/sys/bus/usb/devices/*' >/dev/null ||
   ! grep -qsx 04d8 /sys/bus/usb/devices/*/idVendor; then
  grep -q '04d8:000a не найдено' <<<"$doctor" || fail "doctor did not report the missing device"
fi
zcat /usr/share/man/man1/corvane-cli.1.gz | grep doctor >/dev/null || fail "the manual page lacks doctor"
bash -c 'source /usr/share/bash-completion/completions/corvane-cli &&
         COMP_WORDS=(corvane-cli do) COMP_CWORD=1 && _corvane_cli &&
         [ "${COMPREPLY[*]}" = doctor ]' || fail "bash completion does not complete doctor"

rule=/usr/lib/udev/rules.d/60-corvane.rules
if udevadm verify --help >/dev/null 2>&1; then
  udevadm verify "$rule"
fi
python3 scripts/check-udev-rules.py "$rule" --device 04d8:000a

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq corvane >/dev/null
dpkg -s corvane >/dev/null 2>&1 && fail "corvane is still installed"
while read -r file; do
  [ -z "$file" ] || [ ! -e "$file" ] || fail "$file is left after removal"
done <<<"$installed_files"
echo "package stage: installed, ran and removed cleanly"
