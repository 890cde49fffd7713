#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// One instance of the device's USB id (04d8:000a) as the system lists it.
struct DeviceEntry {
  std::string instance;      // the instance key's name (Windows) or the tty's name (Linux)
  std::string friendlyName;  // "Caldervonite ... (COM7)"
  std::string location;  // where it is plugged in: "1-1.4.2" (Linux), "Port_#0002.Hub_#0004" or the
                         // instance key (Windows)
  std::string serial;    // the USB serial number, empty when the device has none
  // The COM number of its port, as the system found it (never read back out of a name, which
  // the device's own product string is part of); nullopt when the system gives it none.
  std::optional<int> port = std::nullopt;
  // Whether the system lists the device only while it is plugged in (sysfs). The registry keeps
  // an instance key for every socket a device was ever plugged into, so an entry whose port is
  // missing from the machine is a device long gone there, and one plugged in but unusable here.
  bool listedOnlyWhilePresent = false;
};

// The source of the entries for USB 04d8/000a: the registry on Windows,
// sysfs on Linux, a list in tests.
class DeviceList {
 public:
  virtual ~DeviceList() = default;
  // In the order the system gives them.
  virtual std::vector<DeviceEntry> Entries() = 0;
};

class PortTable;

// The system's own list: the registry keys under Enum\USB\Vid_04d8&Pid_000a on Windows; on
// POSIX systems the ttys that sysfs shows for USB 04d8:000a (posix/sysfs_device_list.h), named
// with the port numbers `table` gives their paths.
std::unique_ptr<DeviceList> CreateSystemDeviceList(const PortTable& table);

}  // namespace corvane
