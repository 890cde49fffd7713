# Sourced by the Windows stage scripts: runs the Windows build under Wine with a prefix of its
# own inside the build folder, no debug output, and one persistent wineserver (without it
# every program start costs seconds).
#
# The prefix is made as a Russian technician's PC looks: the Unix locale ru_RU.UTF-8 (made
# with localedef into the build folder's unix-locale when the system has none; the build's
# locale folder holds the program's message catalogues), which gives Wine code page
# 1251 and the Cyrillic MS Sans Serif; Wine's own fonts in the prefix's Fonts folder; and the
# window frames drawn by Wine itself, so that screenshots under Xvfb (no window manager) show
# the title bar and the window's X geometry is its outer frame.
# Usage: source scripts/windows/wine-env.sh BUILD_DIR; wine_start; ...; wine_stop
#        wine_display starts Xvfb for the desktop program (before wine_start).

wine_scripts=$(dirname "${BASH_SOURCE[0]}")
wine_build=$1

wine_install() {
  "$wine_scripts/../install-packages.sh" wine64 wine fonts-wine locales >/dev/null
}

# The Russian UTF-8 locale: the system's if it has one, else compiled into the build folder.
wine_locale() {
  if locale -a 2>/dev/null | grep -ix 'ru_RU.utf8' >/dev/null; then
    return
  fi
  local own=$wine_build/unix-locale
  if [ ! -d "$own/ru_RU.UTF-8" ]; then
    mkdir -p "$own"
    localedef -i ru_RU -f UTF-8 "$own/ru_RU.UTF-8" 2>/dev/null ||
      [ -d "$own/ru_RU.UTF-8" ] || { echo "localedef could not make ru_RU.UTF-8"; return 1; }
  fi
  export LOCPATH=$own
}

export WINEPREFIX="$wine_build/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs while the prefix is made, and no menu entries on this
# machine's desktop for the shortcuts a setup program makes in the prefix.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

wine_start() {
  wine_install
  wine_locale
  # Wine converts file names and arguments with the Unix locale's character set (UTF-8, so
  # Cyrillic names reach the programs intact) and takes its code page from the locale's name.
  # (This shell itself may not see a locale compiled into LOCPATH; its children do.)
  export LC_ALL=ru_RU.UTF-8 2>/dev/null
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix $WINEPREFIX"
    wineboot --init >/dev/null 2>&1
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
  fi
  # Fails harmlessly when a server for this prefix already runs.
  wineserver --persistent 2>/dev/null || true
  # The prefix's services start with the first program; started here, they do not hold on to
  # the output of a later one.
  wineboot >/dev/null 2>&1 </dev/null
}

wine_display_pid=""
# An X server of our own: 1280 x 1024 at 96 dpi, no window manager.
wine_display() {
  "$wine_scripts/../install-packages.sh" xvfb xauth xdotool x11-utils imagemagick >/dev/null
  local n
  for n in $(seq 91 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -dpi 96 -nolisten tcp >/dev/null 2>&1 &
    wine_display_pid=$!
    local _
    for _ in $(seq 100); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    if kill -0 "$wine_display_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=":$n"
      return
    fi
  done
  echo "no X server could be started"
  return 1
}

wine_stop() {
  wineserver --kill 2>/dev/null || true
  if [ -n "$wine_display_pid" ]; then
    kill "$wine_display_pid" 2>/dev/null || true
    wait "$wine_display_pid" 2>/dev/null || true
    wine_display_pid=""
  fi
}

# Maps COM$1 to the Unix device $2 (a pseudo-terminal, or a link to one).
wine_map_com() {
  ln -sfn "$2" "$WINEPREFIX/dosdevices/com$1"
}
