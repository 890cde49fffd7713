#!/usr/bin/env bash
# Makes the Windows zip corvane-VERSION-windows-x64.zip from a Windows build folder: the
# desktop program corvane.exe, corvane-cli.exe and a short quick-start text in Russian.
# Usage: scripts/windows/package.sh [WINDOWS_BUILD_DIR] [OUTPUT_DIR]
#   Prints the path of the zip it made.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
win=$(cd "${1:-build-win}" && pwd)
out=$(mkdir -p "${2:-$win}" && cd "${2:-$win}" && pwd)
"$root/scripts/install-packages.sh" zip >/dev/null

version=$(sed -n 's/^project(Corvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in CMakeLists.txt"; exit 1; }
name=corvane-$version-windows-x64
for exe in gui/win32/corvane.exe cli/corvane-cli.exe; do
  [ -f "$win/$exe" ] || { echo "no $exe in $win: run scripts/windows/build.sh first"; exit 1; }
done

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
mkdir "$staging/$name"
cp "$win/gui/win32/corvane.exe" "$win/cli/corvane-cli.exe" "$staging/$name/"
# Windows editors and Notepad read the text as UTF-8 by its byte order mark; lines end CR LF.
printf '\xEF\xBB\xBF' >"$staging/$name/Прочитай меня.txt"
sed 's/$/\r/' "$root/scripts/windows/quick-start.txt" >>"$staging/$name/Прочитай меня.txt"

rm -f "$out/$name.zip"
# Names inside the zip are UTF-8 (zip marks them so, and Windows Explorer reads them).
(cd "$staging" && zip -q -X -r "$out/$name.zip" "$name")
echo "$out/$name.zip"
