/*
 * Base behaviour for link classes: settings do nothing until overridden, activation flips a flag
 * and notifies, and menu items hang under optional hosts.
 */
#include "link/tsl_base_device.h"

namespace corvane {

TSLBaseDevice::TSLBaseDevice(MenuItem* menuHost, MenuItem* secondMenuHost)
    : MenuHost(menuHost), SecondMenuHost(secondMenuHost) {}

void TSLBaseDevice::LoadSettings(SettingsStore&) {}
void TSLBaseDevice::SaveSettings(SettingsStore&) {}

void TSLBaseDevice::Activate() {
  // Set before the call, so an override of ActiveChanged sees the new state.
  Active = true;
  ActiveChanged();
}

void TSLBaseDevice::Deactivate() {
  Active = false;
  ActiveChanged();
}

void TSLBaseDevice::AddMenuItems() {
  if (MenuHost && ShowInMenuHost) DeviceMenuItem = &MenuHost->AddItem(DeviceName);
  if (SecondMenuHost && ShowInSecondMenuHost) {
    SecondDeviceMenuItem = &SecondMenuHost->AddItem(DeviceName);
  }
}

MenuItem* TSLBaseDevice::AddSubItem(const std::string& caption, const std::string& shortCutText,
                                    int32_t helpContext, std::function<void()> onClick) {
  // Null until AddMenuItems has run with MenuHost shown, so that call must come before any
  // subitem.
  if (!DeviceMenuItem) return nullptr;
  MenuItem& item = DeviceMenuItem->AddItem(caption);
  item.SetHelpContext(helpContext);
  item.SetShortCut(shortCutText);
  if (onClick) item.SetOnClick(std::move(onClick));
  return &item;
}

}  // namespace corvane
