#pragma once

#include <string>
#include <vector>

namespace corvane {

// One instance of the device's USB id (04d8:000a) as the system lists it.
struct DeviceEntry {
  std::string instance;      // the instance key's name (Windows) or the tty's name (Linux)
  std::string friendlyName;  // "Caldervonite ... (COM7)"
};

// The source of (instance, friendly name) pairs for USB 04d8/000a: the registry on Windows,
// sysfs on Linux, a list in tests.
class DeviceList {
 public:
  virtual ~DeviceList() = default;
  // In the order the system gives them.
  virtual std::vector<DeviceEntry> Entries() = 0;
};

}  // namespace corvane
