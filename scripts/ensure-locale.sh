#!/usr/bin/env bash
# Makes sure the Russian UTF-8 locale exists, so that the tests can run the programs in Russian
# (a locale that is not generated leaves a program in English). Installs the `locales` package
# and generates ru_RU.UTF-8 when it is missing (with sudo unless run as root).
# Usage: scripts/ensure-locale.sh
set -euo pipefail
cd "$(dirname "$0")/.."

has_locale() {
  locale -a 2>/dev/null | grep -qiE '^ru_RU\.utf-?8$'
}

has_locale && exit 0
scripts/install-packages.sh locales
sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
if [ -f /etc/locale.gen ] && grep -qE '^# *ru_RU\.UTF-8' /etc/locale.gen; then
  $sudo sed -i 's/^# *ru_RU.UTF-8/ru_RU.UTF-8/' /etc/locale.gen
elif ! grep -qE '^ru_RU\.UTF-8' /etc/locale.gen 2>/dev/null; then
  echo "ru_RU.UTF-8 UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
fi
$sudo locale-gen >/dev/null
if ! has_locale; then
  echo "ensure-locale: ru_RU.UTF-8 could not be generated" >&2
  exit 1
fi
