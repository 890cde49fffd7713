#!/usr/bin/env bash
# The Debian package: build it, check it with lintian, list it, install it with apt, run the
# installed programs, check the udev rule, the manual pages and the completion, remove it and
# check that nothing is left. Runs as root (CI).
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
            usr/share/man/man1/corvane-sim.1.gz usr/share/man/ru/man1/corvane.1.gz \
            usr/share/man/ru/man1/corvane-cli.1.gz usr/share/man/ru/man1/corvane-sim.1.gz \
            usr/share/doc/corvane/copyright usr/share/doc/corvane/changelog.Debian.gz \
            usr/share/doc/corvane/README.md usr/share/doc/corvane/JSON.md; do
  grep -q " \./$file\$" <<<"$listing" || fail "the package lacks /$file"
done
# Files that are not root's would be the build user's on every machine that installs them.
if awk '$2 != "root/root"' <<<"$listing" | grep -q .; then
  fail "files in the package are not root's: $(awk '$2 != "root/root"' <<<"$listing")"
fi
dpkg-deb --field "$deb" Depends | grep -qw qt6-qpa-plugins ||
  fail "the package does not depend on qt6-qpa-plugins: the desktop program could not start"

# lintian: an error fails the stage, warnings and notes are shown.
scripts/install-packages.sh lintian
status=0
lintian --fail-on error --display-info "$deb" || status=$?
[ "$status" = 0 ] || fail "lintian found errors in the package (status $status)"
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
  grep -qF 'No USB device 04d8:000a found' <<<"$doctor" || fail "doctor did not report the missing device"
fi
zcat /usr/share/man/man1/corvane-cli.1.gz | grep doctor >/dev/null || fail "the manual page lacks doctor"
zcat /usr/share/man/man1/corvane-cli.1.gz | grep -q /usr/share/doc/corvane/JSON.md ||
  fail "the manual page of corvane-cli does not point to the installed JSON.md"
for program in corvane corvane-cli corvane-sim; do
  zcat "/usr/share/man/ru/man1/$program.1.gz" | grep -q '^\.SH "\?ИМЯ' ||
    fail "the Russian manual page of $program has no Russian section names"
done
zcat /usr/share/doc/corvane/changelog.Debian.gz | head -n 1
# The completion as installed, against the installed program's help.
tests/packaging/completion_test.sh /usr/share/bash-completion/completions/corvane-cli \
  /usr/bin/corvane-cli || fail "the bash completion does not offer what corvane-cli takes"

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
