#pragma once

#include <array>
#include <cstdint>

namespace corvane {

// What the main window remembers between the settings steps: the region table loaded last
// (during a restore first the backup's, then the device's) and the version words that the
// backup and restore compare. Everything starts at zero and outlives each step.
struct SettingsState {
  std::array<uint8_t, 68> RegionTable{};
  uint16_t SettingsVersion = 0;
  uint16_t DeviceVersion = 0;
  uint16_t SettingsLayoutVersion = 0;
  uint16_t DeviceLayoutVersion = 0;
};

}  // namespace corvane
