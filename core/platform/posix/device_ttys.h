#pragma once

// The ttys of the device (USB 04d8:000a) as sysfs shows them; shared by the device list and the
// system checks.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct DeviceTty {
  std::string name;      // "ttyACM0"
  std::string product;   // the USB product string, empty when the device has none
  std::string location;  // the USB device's name in sysfs ("1-1.4.2"), empty when not one
  std::string serial;    // its USB serial number, empty when it has none
};

// The ttys under `sysfsRoot` whose USB device is 04d8:000a, ttyACM9 before ttyACM10.
std::vector<DeviceTty> FindDeviceTtys(const std::filesystem::path& sysfsRoot);

// The first line of a sysfs attribute, without its line end; nullopt when it cannot be read.
std::optional<std::string> ReadSysfsAttribute(const std::filesystem::path& file);

}  // namespace corvane
