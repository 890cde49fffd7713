#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "link/menu_item.h"

namespace corvane {

class SettingsStore;

// Root of the device-link classes: the device's name for menus, the ini section of its
// settings, the optional menu hooks, and the first row of virtual operations. A link object
// is created once by the program and lives until the program ends.
class TSLBaseDevice {
 public:
  TSLBaseDevice(MenuItem* menuHost, MenuItem* secondMenuHost);
  virtual ~TSLBaseDevice() = default;
  TSLBaseDevice(const TSLBaseDevice&) = delete;
  TSLBaseDevice& operator=(const TSLBaseDevice&) = delete;

  // Virtual operations, in the order of the family's table.
  virtual void LoadSettings(SettingsStore& ini);
  virtual void SaveSettings(SettingsStore& ini);
  virtual void SpareHook1() {}
  virtual void SpareHook2() {}
  virtual bool IsReady() { return true; }
  virtual void SpareHook3() {}
  virtual void SpareHook4() {}
  virtual void SpareHook5() {}
  virtual void ActiveChanged() {}
  virtual void Activate();
  virtual void Deactivate();

  // Adds the device's item under each host whose Show flag is set.
  void AddMenuItems();
  // Adds a command under the device's item in MenuHost; nullptr when there is none.
  MenuItem* AddSubItem(const std::string& caption, const std::string& shortCutText,
                       int32_t helpContext, std::function<void()> onClick);

  bool Active = false;
  std::string SettingsSection;
  MenuItem* MenuHost = nullptr;
  bool ShowInMenuHost = false;
  MenuItem* DeviceMenuItem = nullptr;
  MenuItem* SecondMenuHost = nullptr;
  bool ShowInSecondMenuHost = false;
  MenuItem* SecondDeviceMenuItem = nullptr;
  std::string DeviceName;
  int32_t ClockFrequency = 7372800;
  int16_t ControllerType = 663;
  int8_t Reserved = 3;  // a library default whose meaning nothing here relies on
};

}  // namespace corvane
