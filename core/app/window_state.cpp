#include "app/window_state.h"

#include "app/ini_file.h"

namespace corvane {

void ReadWindowState(const IniFile& ini, const std::string& section, PlacedWindow& window) {
  const int32_t state = ini.ReadInteger(section, "State", static_cast<int32_t>(window.State()));
  // A number that is no window state leaves the state as it is.
  if (state >= 0 && state <= 2) window.SetState(static_cast<WindowShowState>(state));
  if (window.State() == WindowShowState::Maximized) return;

  window.SetLeft(ini.ReadInteger(section, "Left", window.Left()));
  if (window.Left() < 0) window.SetLeft(0);
  window.SetTop(ini.ReadInteger(section, "Top", window.Top()));
  if (window.Top() < 0) window.SetTop(0);
  if (!window.Sizeable()) return;

  window.SetWidth(ini.ReadInteger(section, "Width", window.Width()));
  if (window.Width() < 0) window.SetWidth(100);
  window.SetHeight(ini.ReadInteger(section, "Height", window.Height()));
  if (window.Height() < 0) window.SetHeight(100);
}

void WriteWindowState(IniFile& ini, const std::string& section, const PlacedWindow& window) {
  ini.WriteInteger(section, "State", static_cast<int32_t>(window.State()));
  ini.WriteInteger(section, "Left", window.Left());
  ini.WriteInteger(section, "Top", window.Top());
  ini.WriteInteger(section, "Width", window.Width());
  ini.WriteInteger(section, "Height", window.Height());
}

}  // namespace corvane
