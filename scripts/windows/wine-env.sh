# Sourced by the Windows stage scripts: runs the Windows build under Wine with a prefix of its
# own inside the build folder, no debug output, and one persistent wineserver (without it
# every program start costs seconds).
# Usage: source scripts/windows/wine-env.sh BUILD_DIR; wine_start; ...; wine_stop

wine_scripts=$(dirname "${BASH_SOURCE[0]}")

wine_install() {
  "$wine_scripts/../install-packages.sh" wine64 wine >/dev/null
}

# Wine converts file names and arguments with the Unix locale's character set: UTF-8, so that
# Cyrillic names reach the programs intact.
export LC_ALL=C.UTF-8
export WINEPREFIX="$1/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

wine_start() {
  wine_install
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix $WINEPREFIX"
    wineboot --init >/dev/null 2>&1
  fi
  # Fails harmlessly when a server for this prefix already runs.
  wineserver --persistent 2>/dev/null || true
  # The prefix's services start with the first program; started here, they do not hold on to
  # the output of a later one.
  wineboot >/dev/null 2>&1 </dev/null
}

wine_stop() {
  wineserver --kill 2>/dev/null || true
}

# Maps COM$1 to the Unix device $2 (a pseudo-terminal, or a link to one).
wine_map_com() {
  ln -sfn "$2" "$WINEPREFIX/dosdevices/com$1"
}
