#pragma once

#include <vector>

#include "platform/device_list.h"
#include "platform/device_location.h"

namespace corvane::testing {

// The tests' device lists describe entries as Windows lists them: an entry given no port of
// its own has the one its name ends with ("... (COM7)"), as the registry list reads it when the
// instance has no PortName.
inline std::vector<DeviceEntry> NumberedAsWindows(std::vector<DeviceEntry> entries) {
  for (DeviceEntry& entry : entries) {
    if (!entry.port) entry.port = WindowsPortNumberOf("", entry.friendlyName);
  }
  return entries;
}

}  // namespace corvane::testing
