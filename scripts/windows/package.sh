#!/usr/bin/env bash
# Makes, from a Windows build folder, the two things a technician gets:
#   corvane-VERSION-windows-x64.zip  the programs in a folder, to unpack anywhere writable;
#   corvane-VERSION-setup.exe        the setup program (NSIS, scripts/windows/corvane.nsi):
#                                    per user, no administrator rights, a Start menu entry
#                                    and an uninstaller.
# Both hold the desktop program corvane.exe, corvane-cli.exe, a short quick-start text in
# Russian, and the message catalogues of the build (locale\LANG\LC_MESSAGES\*.mo beside the
# programs) when the build made any.
# Usage: scripts/windows/package.sh [WINDOWS_BUILD_DIR] [OUTPUT_DIR]
#   Prints the path of the zip, then the path of the setup program.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
win=$(cd "${1:-build-win}" && pwd)
out=$(mkdir -p "${2:-$win}" && cd "${2:-$win}" && pwd)
"$root/scripts/install-packages.sh" zip nsis >/dev/null

version=$(sed -n 's/^project(Corvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "no version x.y.z in CMakeLists.txt"; exit 1; }
name=corvane-$version-windows-x64
setup=corvane-$version-setup.exe
for exe in gui/win32/corvane.exe cli/corvane-cli.exe; do
  [ -f "$win/$exe" ] || { echo "no $exe in $win: run scripts/windows/build.sh first"; exit 1; }
done

# The catalogues are the compiled .mo files only: the build folder's locale may hold other
# things (a Unix locale compiled for Wine by older versions of wine-env.sh).
shopt -s nullglob
catalogues=()
for mo in "$win"/locale/*/LC_MESSAGES/*.mo; do
  relative=${mo#"$win/"}
  # The names go into the setup program's script: nothing there may be read as syntax.
  [[ $relative =~ ^locale/[A-Za-z0-9_@.-]+/LC_MESSAGES/[A-Za-z0-9_.-]+\.mo$ ]] ||
    { echo "a catalogue with an unexpected name: $relative"; exit 1; }
  catalogues+=("$relative")
done
shopt -u nullglob

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
app=$staging/$name
mkdir "$app"
cp "$win/gui/win32/corvane.exe" "$win/cli/corvane-cli.exe" "$app/"
# Windows editors and Notepad read the text as UTF-8 by its byte order mark; lines end CR LF.
printf '\xEF\xBB\xBF' >"$app/Прочитай меня.txt"
sed 's/$/\r/' "$root/scripts/windows/quick-start.txt" >>"$app/Прочитай меня.txt"
for relative in "${catalogues[@]}"; do
  (cd "$win" && cp --parents "$relative" "$app/")
done

rm -f "$out/$name.zip"
# Names inside the zip are UTF-8 (zip marks them so, and Windows Explorer reads them).
(cd "$staging" && zip -q -X -r "$out/$name.zip" "$name")
echo "$out/$name.zip"

# The setup program is made inside a folder of its own, every path in its script relative to
# it (makensis -NOCD): no path of this machine, whatever characters it holds, reaches the
# script.
nsis=$staging/setup
mkdir "$nsis"
cp "$app/corvane.exe" "$app/corvane-cli.exe" "$nsis/"
cp "$app/Прочитай меня.txt" "$nsis/quick-start.txt"
icon=()
if [ -f "$win/gui/win32/corvane.ico" ]; then
  cp "$win/gui/win32/corvane.ico" "$nsis/"
  icon=(-DICON)
fi
windows_path() { tr / '\\' <<<"$1"; }
{
  echo '!macro InstallCatalogues'
  for relative in "${catalogues[@]}"; do
    (cd "$win" && cp --parents "$relative" "$nsis/")
    echo "  SetOutPath \"\$INSTDIR\\$(windows_path "$(dirname "$relative")")\""
    echo "  File \"$relative\""
  done
  echo '!macroend'
  echo '!macro UninstallCatalogues'
  declare -A folders=()
  for relative in "${catalogues[@]}"; do
    echo "  Delete \"\$INSTDIR\\$(windows_path "$relative")\""
    folder=$(dirname "$relative")
    while [ "$folder" != . ]; do
      folders[$folder]=1
      folder=$(dirname "$folder")
    done
  done
  # Deepest first; each goes only when it is empty.
  if ((${#folders[@]})); then
    for folder in $(printf '%s\n' "${!folders[@]}" | awk -F/ '{print NF "\t" $0}' | sort -rn | cut -f2); do
      echo "  RMDir \"\$INSTDIR\\$(windows_path "$folder")\""
    done
  fi
  echo '!macroend'
} >"$nsis/catalogues.nsh"

rm -f "$out/$setup"
if ! (cd "$nsis" && makensis -V2 -NOCD -INPUTCHARSET UTF8 "-DVERSION=$version" "-DOUTFILE=$setup" \
      "${icon[@]}" "$root/scripts/windows/corvane.nsi" >"$staging/makensis.log" 2>&1); then
  cat "$staging/makensis.log"
  echo "makensis could not make $setup"
  exit 1
fi
# Warnings (an unused string, a page without its texts) are worth a look, not a failure.
grep -i warning "$staging/makensis.log" >&2 || true
mv "$nsis/$setup" "$out/$setup"
echo "$out/$setup"
