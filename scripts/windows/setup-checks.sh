#!/usr/bin/env bash
# The setup program corvane-VERSION-setup.exe under Wine, as a technician and an IT department
# use it: installed silently, both programs run from the installed folder, uninstalled
# silently.
#   1. /S into the user's programs folder: the files, the Start menu entry and the uninstall
#      key with its values; then the silent uninstall leaves nothing (folder, Start menu,
#      key).
#   2. /S /D= into a folder with spaces and Cyrillic letters: corvane-cli.exe --version and
#      ports, corvane.exe started and closed (it writes corvane.ini beside itself, so the
#      folder is writable); then the silent uninstall removes what was installed and keeps
#      what the programs wrote (the ini file, a backup) and nothing else.
# Usage: scripts/windows/setup-checks.sh [WINDOWS_BUILD_DIR]
#   Makes the setup program with package.sh from that build first.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
win=$(cd "${1:-build-win}" && pwd)

made=$("$root/scripts/windows/package.sh" "$win")
setup=$(sed -n 2p <<<"$made")
[ -f "$setup" ] || { echo "package.sh made no setup program: $made"; exit 1; }
version=$(sed -n 's/^project(Corvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

source "$root/scripts/windows/wine-env.sh" "$win"
work=$win/setup-stage
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
trap wine_stop EXIT

wine_display
wine_start
"$root/scripts/install-packages.sh" xdotool x11-utils >/dev/null

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane'
# The uninstall key as it is now, into $work/key.reg (reg export writes UTF-16, so names with
# Cyrillic letters come through, which reg query's output in the console code page does
# not); fails when there is no key.
export_key() {
  rm -f "$work/key.reg"
  timeout 60 wine reg export "$key" "$(winepath -w "$work/key.reg")" /y >/dev/null 2>&1 &&
    [ -s "$work/key.reg" ]
}
# The value $1 of the last export (a DWORD in decimal); fails when there is none.
reg_value() {
  python3 - "$work/key.reg" "$1" <<'PY'
import re, sys
text = open(sys.argv[1], "rb").read().decode("utf-16")
for line in text.splitlines():
    m = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
    if not m or re.sub(r"\\(.)", r"\1", m.group(1)) != sys.argv[2]:
        continue
    value = m.group(2)
    if value.startswith("dword:"):
        print(int(value[6:], 16))
    elif value.startswith('"') and value.endswith('"'):
        print(re.sub(r"\\(.)", r"\1", value[1:-1]))
    else:
        print(value)
    sys.exit(0)
sys.exit(1)
PY
}
key_exists() { timeout 60 wine reg query "$key" >/dev/null 2>&1; }
# A Windows folder of the prefix's user, from its environment variable.
user_folder() { timeout 60 wine cmd /c echo "%$1%" | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }

local_app_data=$(user_folder LOCALAPPDATA)
app_data=$(user_folder APPDATA)
default_dir="$local_app_data\\Programs\\Corvane"
start_menu=$(unix_path "$app_data\\Microsoft\\Windows\\Start Menu\\Programs\\Corvane")
custom_dir="$local_app_data\\Программы техника\\Corvane и настройки"
[ -n "$local_app_data" ] && [ -n "$start_menu" ] || { echo "the prefix names no user folders"; exit 1; }

# What the build puts into the setup program: the installed folder holds these and the
# uninstaller.
installed=(corvane.exe corvane-cli.exe "Прочитай меня.txt" uninstall.exe)
catalogues=()
shopt -s nullglob
for f in "$win"/locale/*/LC_MESSAGES/*.mo; do catalogues+=("${f#"$win/"}"); done
shopt -u nullglob

# Nothing of an earlier run may count as this one's work.
forget_install() {
  timeout 60 wine reg delete "$key" /f >/dev/null 2>&1 || true
  # (The custom folder's parent is this script's too.)
  rm -rf "$(unix_path "$default_dir")" "$(dirname "$(unix_path "$custom_dir")")" "$start_menu"
}
forget_install

# Runs the setup program silently, into folder $1 (a Windows path) when given. It ends when it
# has installed.
install_silently() {
  local status=0
  if (($#)); then
    # /D= must stand unquoted at the end of the command line, spaces and all; Wine would
    # quote an argument with spaces, cmd passes the line as it stands.
    (cd "$(dirname "$setup")" && timeout 300 wine cmd /c "$(basename "$setup") /S /D=$1") \
      >"$work/setup.out" 2>&1 || status=$?
  else
    timeout 300 wine "$setup" /S >"$work/setup.out" 2>&1 || status=$?
  fi
  if [ "$status" = 0 ]; then
    pass "silent install${1:+ /D=$1}"
  else
    fail "silent install${1:+ /D=$1}: status $status"
    return 1
  fi
}

# Checks the installed folder $1 (Windows path): the files, the Start menu entry and the
# uninstall key.
check_install() {
  local dir=$1 unix f
  unix=$(unix_path "$dir")
  local missing=()
  for f in "${installed[@]}" "${catalogues[@]}"; do
    [ -f "$unix/$f" ] || missing+=("$f")
  done
  ((${#missing[@]} == 0)) && pass "installed into $dir: ${installed[*]} ${catalogues[*]}" ||
    fail "not installed into $dir: ${missing[*]}"
  cmp -s "$win/gui/win32/corvane.exe" "$unix/corvane.exe" && cmp -s "$win/cli/corvane-cli.exe" "$unix/corvane-cli.exe" ||
    fail "the installed programs differ from the build's"

  # A shortcut holds its target's full path, in UTF-16 or in the ANSI code page.
  local link
  for link in "Corvane.lnk:corvane.exe" "Прочитай меня.lnk:Прочитай меня.txt"; do
    if [ ! -f "$start_menu/${link%%:*}" ]; then
      fail "no Start menu entry ${link%%:*} in $start_menu"
    elif python3 -c 'import sys
data = open(sys.argv[1], "rb").read()
sys.exit(not any(sys.argv[2].encode(c).lower() in data.lower() for c in ("utf-16-le", "cp1251")))' \
        "$start_menu/${link%%:*}" "$dir\\${link#*:}"; then
      pass "Start menu entry ${link%%:*} for ${link#*:}"
    else
      fail "the Start menu entry ${link%%:*} does not point to ${link#*:}"
    fi
  done

  local name expected actual
  export_key || fail "no uninstall key $key"
  for name in DisplayName DisplayVersion Publisher InstallLocation UninstallString \
      QuietUninstallString NoModify NoRepair; do
    case $name in
      DisplayName) expected="Corvane $version" ;;
      DisplayVersion) expected=$version ;;
      Publisher) expected=Corvane ;;
      InstallLocation) expected=$dir ;;
      UninstallString) expected="\"$dir\\uninstall.exe\"" ;;
      QuietUninstallString) expected="\"$dir\\uninstall.exe\" /S" ;;
      NoModify | NoRepair) expected=1 ;;
    esac
    actual=$(reg_value "$name") || actual="(none)"
    [ "$actual" = "$expected" ] || fail "uninstall key: $name is $actual, not $expected"
  done
  actual=$(reg_value EstimatedSize) || actual=0
  local size_kb
  size_kb=$(du -sk "$unix" 2>/dev/null | cut -f1) || size_kb=0
  # Within the folder's size as du counts it (blocks, not bytes).
  if ((actual > 0 && actual <= size_kb)); then
    pass "uninstall key with its values (EstimatedSize $actual KB)"
  else
    fail "uninstall key: EstimatedSize $actual for a folder of $size_kb KB"
  fi
}

# Runs the uninstaller the key names, silently. It copies itself away and returns at once:
# the uninstall has ended when its last act, deleting the key, is done (bounded).
uninstall() {
  local quiet exe status=0
  export_key && quiet=$(reg_value QuietUninstallString) || { fail "no QuietUninstallString"; return 1; }
  exe=${quiet#\"}
  exe=${exe%%\"*}
  [ "$quiet" = "\"$exe\" /S" ] || { fail "QuietUninstallString is not \"...\" /S: $quiet"; return 1; }
  timeout 120 wine "$exe" /S >"$work/uninstall.out" 2>&1 || status=$?
  [ "$status" = 0 ] || { fail "the uninstaller exited with status $status"; return 1; }
  local deadline=$(($(date +%s) + 300))
  while key_exists; do
    if [ "$(date +%s)" -ge "$deadline" ]; then
      fail "the silent uninstall did not end within 300 s"
      return 1
    fi
    sleep 0.5
  done
  pass "silent uninstall ended"
}

# Lists what is left of an install into folder $1 (Windows path) besides the files named
# after it; fails naming them.
check_left() {
  local dir=$1 unix left
  shift
  unix=$(unix_path "$dir")
  if [ -d "$unix" ]; then
    left=$(cd "$unix" && find . -mindepth 1 | sed 's|^\./||' | sort)
    if [ "$left" != "$(printf '%s\n' "$@" | sed '/^$/d' | sort)" ]; then
      fail "left in $dir: $(tr '\n' ' ' <<<"$left")(kept should be only: ${*:-nothing})"
    elif (($#)); then
      pass "the uninstall kept only what the programs wrote: $*"
    else
      fail "the empty folder $dir is left"
    fi
  elif (($#)); then
    fail "the uninstall removed the folder $dir with the files the programs wrote: $*"
  else
    pass "nothing left in $dir"
  fi
  if [ -e "$start_menu" ]; then
    fail "left in the Start menu: $start_menu: $(ls -A "$start_menu" | tr '\n' ' ')"
  else
    pass "no Start menu entry left"
  fi
  if key_exists; then
    fail "the uninstall key is left: $key"
  else
    pass "no uninstall key left"
  fi
}

echo "--- $(basename "$setup"): its language is the user's"
# Wine takes the user's language from the Unix locale a program starts under. The first page
# is enough: the window's caption is the language's own.
for case in "ru_RU.UTF-8|Установка Corvane $version" "C.UTF-8|Corvane $version Setup"; do
  (cd "$work" && LC_ALL=${case%%|*} exec wine "$setup") >"$work/setup-window.out" 2>&1 &
  setup_pid=$!
  deadline=$(($(date +%s) + 120))
  shown=""
  while [ -z "$shown" ] && [ "$(date +%s)" -lt "$deadline" ] && kill -0 "$setup_pid" 2>/dev/null; do
    shown=$(xdotool search --onlyvisible --name "^${case#*|}\$" 2>/dev/null | head -1) || true
    [ -n "$shown" ] || sleep 0.2
  done
  if [ -n "$shown" ]; then
    pass "under ${case%%|*} the setup program's window is \"${case#*|}\""
  else
    fail "under ${case%%|*} no setup window \"${case#*|}\"; windows: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' ';')"
  fi
  kill "$setup_pid" 2>/dev/null || true
  wait "$setup_pid" 2>/dev/null || true
done

echo "--- silent install into the user's programs folder and uninstall"
if install_silently; then
  check_install "$default_dir"
  uninstall && check_left "$default_dir"
fi
forget_install

echo "--- silent install into a folder of the IT department's choice (/D), both programs run from it"
if install_silently "$custom_dir"; then
  check_install "$custom_dir"
  app=$(unix_path "$custom_dir")

  status=0
  (cd "$app" && timeout 120 wine ./corvane-cli.exe --version >"$work/cli.out" 2>&1) || status=$?
  [ "$status" = 0 ] && [ "$(tr -d '\r' <"$work/cli.out")" = "corvane-cli $version" ] &&
    pass "installed corvane-cli.exe --version: $(tr -d '\r' <"$work/cli.out")" ||
    fail "installed corvane-cli.exe --version: status $status, $(cat "$work/cli.out")"
  status=0
  (cd "$app" && timeout 120 wine ./corvane-cli.exe ports >"$work/cli.out" 2>&1) || status=$?
  [ "$status" = 0 ] && pass "installed corvane-cli.exe ports" ||
    fail "installed corvane-cli.exe ports: status $status, $(cat "$work/cli.out")"

  # The desktop program from the installed folder (started elsewhere, as the Start menu
  # does): its window appears, and closing it writes corvane.ini beside it.
  (cd "$work" && exec wine "$app/corvane.exe") >"$work/desktop.out" 2>&1 &
  desktop_pid=$!
  deadline=$(($(date +%s) + 120))
  main_id=""
  while [ -z "$main_id" ] && [ "$(date +%s)" -lt "$deadline" ]; do
    main_id=$(xdotool search --onlyvisible --name '^Corvane  ' 2>/dev/null | head -1) || true
    [ -n "$main_id" ] || sleep 0.2
  done
  if [ -z "$main_id" ]; then
    fail "the installed corvane.exe showed no main window"
    kill "$desktop_pid" 2>/dev/null || true
  else
    pass "the installed corvane.exe shows its main window"
    xdotool windowfocus --sync "$main_id" 2>/dev/null || true
    xdotool key --clearmodifiers alt+F4 || true
    deadline=$(($(date +%s) + 60))
    while kill -0 "$desktop_pid" 2>/dev/null && [ "$(date +%s)" -lt "$deadline" ]; do sleep 0.2; done
    if kill -0 "$desktop_pid" 2>/dev/null; then
      fail "the installed corvane.exe did not close"
      kill "$desktop_pid" 2>/dev/null || true
    fi
  fi
  wait "$desktop_pid" 2>/dev/null || true
  [ -f "$app/corvane.ini" ] && pass "corvane.ini written beside the installed corvane.exe" ||
    fail "no corvane.ini beside the installed corvane.exe"

  # A backup of a device's settings, as step 1 leaves it beside the program.
  backup=2025_11_17_09_30.nast
  printf 'settings' >"$app/$backup"
  kept=("$backup")
  [ -f "$app/corvane.ini" ] && kept+=(corvane.ini)
  uninstall && check_left "$custom_dir" "${kept[@]}"
fi
forget_install

if ((failures)); then
  echo "Setup program: $failures check(s) failed"
  exit 1
fi
echo "Setup program: all checks passed"
