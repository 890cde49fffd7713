#!/usr/bin/env bash
# Renders the desktop program's windows (main window, progress window, message boxes, port,
# baud-rate and password dialogs, logo) to PNG files under Xvfb, for review.
# Usage: scripts/render-screenshots.sh [BUILD_DIR] [OUTPUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-out/screenshots}
if [ ! -f "$build/CMakeCache.txt" ] || ! grep -q '^CORVANE_BUILD_GUI:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_GUI=ON >/dev/null
fi
cmake --build "$build" --target corvane-render-screenshots -j"$(nproc)" >/dev/null
mkdir -p "$out"
# One 1280 x 1024 screen; the xcb platform draws with the same fonts as on a desktop.
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  env QT_QPA_PLATFORM=xcb "$build/gui/qt/corvane-render-screenshots" "$out"
