# The desktop program corvane.exe under Wine and Xvfb, driven with xdotool against
# corvane-sim on COM5. Sourced by run-tests.sh, which provides: $work, $sim_pid, start_sim,
# stop_sim, pass, fail, and a display ($DISPLAY). Arguments: the folder corvane.exe runs from
# (beside it: its ini file and the backups), and the folder for the screenshots.
# Nothing here waits a fixed time for a window: every wait polls for the window with a
# generous limit, so a busy machine only makes the run slower.

desktop_dir=$1
shots=$2
mkdir -p "$shots"
rm -f "$shots"/*.png
exe="$desktop_dir/corvane.exe"
title='Corvane  (Версия 25.11.17)'

# Prints the id of the first visible window whose title matches the regular expression $1,
# within $2 seconds (default 60); fails when none appears.
find_window() {
  local pattern=$1 limit=${2:-60} id
  local deadline=$(($(date +%s) + limit))
  while :; do
    id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -1) || true
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# Waits until no visible window's title matches $1 (within $2 seconds, default 60).
window_gone() {
  local pattern=$1 limit=${2:-60}
  local deadline=$(($(date +%s) + limit))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  return 1
}

window_title() { xwininfo -id "$1" | sed -n 's/^xwininfo: Window id: [^"]*"\(.*\)"$/\1/p'; }
window_size() { xwininfo -id "$1" | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print w, h}'; }
window_origin() {
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}'
}

# What is on the screen where window $1 is (a window's own X contents can be empty for
# Wine's pop-ups), into $shots/$2.png.
shoot() {  # shoot WINDOW NAME
  local width height x y
  read -r width height < <(window_size "$1")
  read -r x y < <(window_origin "$1")
  import -window root -crop "${width}x${height}+${x}+${y}" +repage "$shots/$2.png" 2>/dev/null ||
    fail "no screenshot $2"
}

# Presses a key in window $1 (the key goes to the control with the focus there).
press() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1" 2>/dev/null || true
  xdotool key --clearmodifiers "$2" || true
}

# Wine draws the frame: the client area sits inside equal borders left, right and below,
# and under the caption. Clicks go to client coordinates of the main window.
main_id=""
client_x=0
client_y=0
locate_client() {
  local width height x y border
  read -r width height < <(window_size "$main_id")
  read -r x y < <(window_origin "$main_id")
  border=$(((width - 810) / 2))
  client_x=$((x + border))
  client_y=$((y + height - 249 - border))
}
click_client() {  # click_client X Y
  locate_client
  xdotool mousemove --sync $((client_x + $1)) $((client_y + $2)) click 1 || true
}

# Answers what a step shows until its closing information box: a file dialog gets the text
# $2 typed into its name box, a question gets Yes; each box is photographed as $1-<kind>.
# Prints the kind of the last box ("info" or "error").
answer_step() {
  local name=$1 typed=$2 deadline=$(($(date +%s) + 300)) id shot_progress=1
  while [ "$(date +%s)" -lt "$deadline" ]; do
    if id=$(find_window '^(Открыть|Open)$' 0); then
      press "$id" ctrl+a
      xdotool type --delay 30 "$typed" || true
      xdotool key Return || true
      window_gone '^(Открыть|Open)$' 30 || true
    elif id=$(find_window '^Confirm$' 0); then
      shoot "$id" "$name-confirm"
      press "$id" Return
      window_gone '^Confirm$' 30 || true
    elif id=$(find_window '^(Information|Error)$' 0); then
      local kind=info
      [ "$(window_title "$id")" = Error ] && kind=error
      if ((shot_progress)); then
        # The box comes while the progress window is still on screen.
        local progress
        progress=$(find_window '^Progress\.\.\.$' 0) && shoot "$progress" "$name-progress"
        shot_progress=0
      fi
      shoot "$id" "$name-$kind"
      press "$id" Return
      window_gone '^(Information|Error)$' 30 || true
      echo "$kind"
      return 0
    else
      sleep 0.2
    fi
  done
  echo timeout
}

# A step's button, by its centre in the main window's client area.
click_step() {
  case $1 in
    backup) click_client 204 164 ;;   # bGetParams: group (8, 72) + (8, 80), 377 x 25
    firmware) click_client 604 68 ;;  # bLoadProg: group (408, 8) + (8, 48)
    restore) click_client 604 164 ;;  # bSetParams: group (408, 112) + (8, 40)
  esac
}

echo "--- corvane.exe under Wine, driven with xdotool (screenshots in $shots)"
rm -f "$desktop_dir"/*.nast "$desktop_dir/corvane.ini"
# The automatic search finds the emulator on COM5 through the registry.
device_key='HKLM\SYSTEM\CurrentControlSet\Enum\USB\Vid_04d8&Pid_000a'
wine reg delete "$device_key" /f >/dev/null 2>&1 || true

(cd "$desktop_dir" && exec wine "$exe") >"$work/desktop.out" 2>&1 &
desktop_pid=$!
if ! main_id=$(find_window '^Corvane  ' 120); then
  fail "the main window of corvane.exe did not appear"
  kill "$desktop_pid" 2>/dev/null || true
  return 0
fi
pass "the main window appeared"
[ "$(window_title "$main_id")" = "$title" ] && pass "title \"$title\"" ||
  fail "title \"$(window_title "$main_id")\""
# The client area: the X window is the outer frame, which Wine draws with equal borders.
read -r outer_w outer_h < <(window_size "$main_id")
border=$(((outer_w - 810) / 2))
if ((outer_w > 810 && (outer_w - 810) % 2 == 0 && outer_h - 249 - border > border)); then
  pass "client area 810 x 249 (outer ${outer_w} x ${outer_h}, border $border)"
else
  fail "outer size ${outer_w} x ${outer_h} does not hold an 810 x 249 client area"
fi
# Centred on the 1280 x 1024 screen (the work area may leave room for a task bar).
read -r main_x main_y < <(window_origin "$main_id")
if (( main_x == (1280 - outer_w) / 2 || main_x == (1280 - outer_w + 1) / 2 )); then
  pass "centred across the screen (left edge $main_x)"
else
  fail "not centred: left edge $main_x for width $outer_w"
fi
shoot "$main_id" main-window

# A second copy ends at once with status 0 and leaves the first alone.
second=0
(cd "$desktop_dir" && timeout 60 wine "$exe") >/dev/null 2>&1 || second=$?
[ "$second" = 0 ] && pass "a second copy exits with status 0" || fail "a second copy: status $second"
[ "$(xdotool search --onlyvisible --name '^Corvane  ' | wc -l)" = 1 ] ||
  fail "a second main window appeared"

# No device in the registry: "Не вижу МК." in the error box.
click_step backup
[ "$(answer_step no-device "")" = error ] && pass "backup without a device shows an error" ||
  fail "backup without a device showed no error"

wine reg add "$device_key\\5&1a2b3c4d&0&3" /v FriendlyName /d "Caldervonite Bootloader (COM5)" /f >/dev/null
python3 - "$work/images/firmware.rom" <<'PY'
import os, random, struct, sys
random.seed(9)
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
body = bytes(random.getrandbits(8) for _ in range(3 * 16384))
with open(sys.argv[1], "wb") as f:
    f.write(body + struct.pack("<BHI", 1, 0x0100, 0x9D000000))
PY
# A device that never answers: the progress window waits with Cancel, and Esc presses it.
start_sim 5 --fault silent:cmd=1:count=0
click_step backup
if progress=$(find_window '^Progress\.\.\.$' 120); then
  shoot "$progress" connecting-progress
  press "$progress" Escape
  if window_gone '^Progress\.\.\.$' 60; then
    pass "Esc on the progress window cancels the connection"
  else
    fail "Esc did not cancel the connection"
  fi
  if box=$(find_window '^(Information|Error)$' 2); then
    fail "a cancelled connection showed a message"
    press "$box" Return
  fi
else
  fail "no progress window while connecting"
fi
stop_sim

start_sim 5 --save-flash "$work/desktop-flash.bin"

# The manual port dialog opens without a password once the automatic search is off.
click_client 140 16  # cbAuto: (8, 8), 265 x 17
click_client 204 44  # bRS232: (8, 32), 393 x 25
if dialog=$(find_window '^Выбор номера порта$' 60); then
  shoot "$dialog" port-dialog
  pass "the port dialog opens without a password"
  press "$dialog" Escape
  window_gone '^Выбор номера порта$' 30 || fail "the port dialog did not close with Esc"
else
  fail "no port dialog"
  if box=$(find_window '^(Error|Контроль доступа)$' 1); then press "$box" Escape; fi
fi
click_client 140 16  # the automatic search on again

# Step 1: the backup lands beside the executable.
click_step backup
result=$(answer_step backup "")
backup=$(ls "$desktop_dir"/*.nast 2>/dev/null | head -1) || true
if [ "$result" = info ] && [ -n "$backup" ]; then
  pass "backup: $(basename "$backup") beside corvane.exe"
else
  fail "backup: $result, file: ${backup:-none}"
fi

# Step 2: the firmware, chosen by typing its full path into the file dialog.
click_step firmware
result=$(answer_step firmware "$(winepath -w "$work/images/firmware.rom")")
[ "$result" = info ] && pass "firmware update ended with its closing message" ||
  fail "firmware update: $result"

# The replug question answered with Esc counts as No: the restore does not begin.
click_step restore
if box=$(find_window '^Confirm$' 120); then
  press "$box" Escape
  if window_gone '^Confirm$' 30 && ! find_window '^(Progress\.\.\.|Открыть|Open)$' 3 >/dev/null; then
    pass "Esc in the replug question is No"
  else
    fail "Esc in the replug question did not end the restore"
  fi
else
  fail "no replug question"
fi

# Step 3: the backup back into the device; the dialog opens in the program's folder.
click_step restore
result=$(answer_step restore "$(basename "${backup:-none.nast}")")
[ "$result" = info ] && pass "restore ended with its closing message" || fail "restore: $result"

# The settings read now equal those backed up before the firmware update.
after="$work/desktop-after"
rm -rf "$after"
mkdir -p "$after"
(cd "$desktop_dir" && timeout 120 wine ./corvane-cli.exe --quiet --port COM5 backup --dir "$(winepath -w "$after")") \
  >"$work/desktop-cli.out" 2>&1 || fail "corvane-cli.exe backup from the program's folder"
second_backup=$(ls "$after"/*.nast 2>/dev/null | head -1) || true
if [ -n "$backup" ] && [ -n "$second_backup" ] && cmp -s "$backup" "$second_backup"; then
  pass "restore: the settings are back as backed up"
else
  fail "restore: the settings differ from the backup"
fi

# Closing the window stores the settings in the ini file beside the executable.
press "$main_id" alt+F4
if window_gone '^Corvane  ' 60 && wait "$desktop_pid"; then
  pass "the window closes"
else
  fail "the window did not close"
  kill "$desktop_pid" 2>/dev/null || true
fi
grep -q '^Auto=1' "$desktop_dir/corvane.ini" 2>/dev/null && grep -q '^Port=5' "$desktop_dir/corvane.ini" &&
  pass "corvane.ini beside the executable holds Auto=1 and Port=5" ||
  fail "corvane.ini: $(tr '\r\n' '  ' <"$desktop_dir/corvane.ini" 2>/dev/null)"

stop_sim
if cmp -s -n $((3 * 16384)) "$work/images/firmware.rom" "$work/desktop-flash.bin"; then
  pass "the emulator's flash holds the image chosen in the window"
else
  fail "the emulator's flash does not hold the image"
fi
wine reg delete "$device_key" /f >/dev/null 2>&1 || true

# A placement in the ini file far off every screen (a hand-edited or damaged file) brings the
# window back onto the screen, and the place it is shown at is what is saved on closing. The
# window is found once its title is set, which is while it reads the ini file: its place is
# judged by what it saves, and the window is waited for in polls with a limit.
on_screen() {  # on_screen WINDOW: whether the window is visible and wholly on the screen
  local width height x y
  xdotool search --onlyvisible --name '^Corvane  ' 2>/dev/null | grep -x "$1" >/dev/null || return 1
  read -r width height < <(window_size "$1")
  read -r x y < <(window_origin "$1")
  ((x >= 0 && y >= 0 && x + width <= 1280 && y + height <= 1024))
}
# Waits until process $1 has ended (within $2 seconds), and ends it when it has not.
process_ends() {
  local deadline=$(($(date +%s) + $2))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    kill -0 "$1" 2>/dev/null || { wait "$1" 2>/dev/null; return; }
    sleep 0.2
  done
  kill "$1" 2>/dev/null || true
  return 1
}
sed -i 's/^Left=[-0-9]*/Left=2147483647/; s/^Top=[-0-9]*/Top=2147483647/' "$desktop_dir/corvane.ini"
(cd "$desktop_dir" && exec wine "$exe") >"$work/desktop-placement.out" 2>&1 &
desktop_pid=$!
if main_id=$(find_window '^Corvane  ' 120); then
  deadline=$(($(date +%s) + 30))
  shown=no
  while [ "$(date +%s)" -lt "$deadline" ]; do
    on_screen "$main_id" && shown=yes && break
    sleep 0.2
  done
  read -r main_x main_y < <(window_origin "$main_id")
  # A click on the logo, which does nothing, gives the new window the keyboard for Alt+F4.
  click_client 700 220
  press "$main_id" alt+F4
  if window_gone '^Corvane  ' 60 && process_ends "$desktop_pid" 60; then
    saved_x=$(tr -d '\r' <"$desktop_dir/corvane.ini" | sed -n 's/^Left=//p')
    saved_y=$(tr -d '\r' <"$desktop_dir/corvane.ini" | sed -n 's/^Top=//p')
    if [ "$shown" = yes ] && [ "$saved_x $saved_y" = "$main_x $main_y" ]; then
      pass "a placement off every screen is shown and saved on it (Left=$saved_x, Top=$saved_y)"
    else
      fail "a placement off every screen: saved Left=$saved_x, Top=$saved_y; shown at $main_x, $main_y (on the screen: $shown)"
    fi
  else
    fail "a placement off every screen: the window could not be closed; ini: $(tr '\r\n' '  ' <"$desktop_dir/corvane.ini")"
  fi
else
  fail "the main window did not appear with a placement off every screen"
  kill "$desktop_pid" 2>/dev/null || true
fi

# Windows numbers USB serial devices far above the probed COM1-COM32: the automatic search
# finds a device at COM45 through the port its registry key gives (PortName), and all three
# steps run there.
instance45="$device_key\\6&2b3c4d5e&0&45"
wine reg add "$instance45" /v FriendlyName /d "Caldervonite Bootloader (COM45)" /f >/dev/null
wine reg add "$instance45\\Device Parameters" /v PortName /d COM45 /f >/dev/null
rm -f "$desktop_dir"/*.nast
start_sim 45 --save-flash "$work/desktop-flash45.bin"
(cd "$desktop_dir" && exec wine "$exe") >"$work/desktop-com45.out" 2>&1 &
desktop_pid=$!
if main_id=$(find_window '^Corvane  ' 120); then
  click_step backup
  result=$(answer_step com45-backup "")
  backup=$(ls "$desktop_dir"/*.nast 2>/dev/null | head -1) || true
  if [ "$result" = info ] && [ -n "$backup" ]; then
    pass "COM45: the search finds the device and backs it up into $(basename "$backup")"
  else
    fail "COM45 backup: $result, file: ${backup:-none}"
  fi
  click_step firmware
  result=$(answer_step com45-firmware "$(winepath -w "$work/images/firmware.rom")")
  [ "$result" = info ] && pass "COM45: firmware update ended with its closing message" ||
    fail "COM45 firmware update: $result"
  click_step restore
  result=$(answer_step com45-restore "$(basename "${backup:-none.nast}")")
  [ "$result" = info ] && pass "COM45: restore ended with its closing message" ||
    fail "COM45 restore: $result"
  rm -rf "$after" && mkdir -p "$after"
  (cd "$desktop_dir" && timeout 120 wine ./corvane-cli.exe --quiet --port COM45 backup --dir "$(winepath -w "$after")") \
    >"$work/desktop-cli.out" 2>&1 || fail "corvane-cli.exe --port COM45 backup"
  second_backup=$(ls "$after"/*.nast 2>/dev/null | head -1) || true
  if [ -n "$backup" ] && [ -n "$second_backup" ] && cmp -s "$backup" "$second_backup"; then
    pass "COM45: the settings are back as backed up"
  else
    fail "COM45: the settings after the restore differ from the backup"
  fi
  click_client 700 220
  press "$main_id" alt+F4
  if window_gone '^Corvane  ' 60 && process_ends "$desktop_pid" 60; then
    grep -q '^Port=45' "$desktop_dir/corvane.ini" && pass "corvane.ini keeps Port=45" ||
      fail "COM45: corvane.ini: $(tr '\r\n' '  ' <"$desktop_dir/corvane.ini" 2>/dev/null)"
  else
    fail "COM45: the window did not close"
  fi
else
  fail "the main window did not appear for the device at COM45"
  kill "$desktop_pid" 2>/dev/null || true
fi
stop_sim
if cmp -s -n $((3 * 16384)) "$work/images/firmware.rom" "$work/desktop-flash45.bin"; then
  pass "COM45: the emulator's flash holds the image chosen in the window"
else
  fail "COM45: the emulator's flash does not hold the image"
fi
wine reg delete "$device_key" /f >/dev/null 2>&1 || true
