#include "app/window_state.h"

#include <algorithm>

#include "app/ini_file.h"

namespace corvane {
namespace {

// How much of a window's top edge must lie on a screen for the person to reach it with the
// mouse and drag it: its title bar, or the whole window when it is smaller.
constexpr int64_t kGrabWidth = 64;
constexpr int64_t kGrabHeight = 32;

// Whether the window's title bar lies on `screen`. In 64 bits: a stored edge may be near the
// end of the 32-bit range.
bool TitleBarOn(const ScreenRect& window, const ScreenRect& screen) {
  const int64_t left = std::max<int64_t>(window.left, screen.left);
  const int64_t right =
      std::min<int64_t>(int64_t{window.left} + window.width, int64_t{screen.left} + screen.width);
  const int64_t grabHeight = std::min<int64_t>(std::max(window.height, 0), kGrabHeight);
  const bool topOnScreen = window.top >= screen.top &&
                           int64_t{window.top} + grabHeight <= int64_t{screen.top} + screen.height;
  return topOnScreen && right - left >= std::min<int64_t>(std::max(window.width, 0), kGrabWidth);
}

}  // namespace

ScreenRect PlaceOnScreen(const ScreenRect& window, const std::vector<ScreenRect>& screens) {
  if (screens.empty()) return window;
  if (std::any_of(screens.begin(), screens.end(),
                  [&](const ScreenRect& screen) { return TitleBarOn(window, screen); })) {
    return window;
  }
  const ScreenRect& main = screens.front();
  ScreenRect placed = window;
  placed.left = static_cast<int32_t>(
      main.left + std::max<int64_t>(0, (int64_t{main.width} - window.width) / 2));
  placed.top = static_cast<int32_t>(
      main.top + std::max<int64_t>(0, (int64_t{main.height} - window.height) / 2));
  return placed;
}

void ReadWindowState(const IniFile& ini, const std::string& section, PlacedWindow& window) {
  const int32_t state = ini.ReadInteger(section, "State", static_cast<int32_t>(window.State()));
  // A number that is no window state leaves the state as it is.
  if (state >= 0 && state <= 2) window.SetState(static_cast<WindowShowState>(state));
  if (window.State() == WindowShowState::Maximized) return;

  window.SetLeft(ini.ReadInteger(section, "Left", window.Left()));
  if (window.Left() < 0) window.SetLeft(0);
  window.SetTop(ini.ReadInteger(section, "Top", window.Top()));
  if (window.Top() < 0) window.SetTop(0);
  if (window.Sizeable()) {
    window.SetWidth(ini.ReadInteger(section, "Width", window.Width()));
    if (window.Width() < 0) window.SetWidth(100);
    window.SetHeight(ini.ReadInteger(section, "Height", window.Height()));
    if (window.Height() < 0) window.SetHeight(100);
  }

  const ScreenRect stored{window.Left(), window.Top(), window.Width(), window.Height()};
  const ScreenRect placed = PlaceOnScreen(stored, window.Screens());
  if (placed.left != stored.left) window.SetLeft(placed.left);
  if (placed.top != stored.top) window.SetTop(placed.top);
}

void WriteWindowState(IniFile& ini, const std::string& section, const PlacedWindow& window) {
  ini.WriteInteger(section, "State", static_cast<int32_t>(window.State()));
  ini.WriteInteger(section, "Left", window.Left());
  ini.WriteInteger(section, "Top", window.Top());
  ini.WriteInteger(section, "Width", window.Width());
  ini.WriteInteger(section, "Height", window.Height());
}

}  // namespace corvane
