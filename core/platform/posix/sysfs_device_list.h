#pragma once

// The device list as Linux shows it in sysfs; tests point it at a tree of their own.
#include <filesystem>
#include <memory>

#include "platform/device_list.h"

namespace corvane {

class PortTable;

// The ttys under `sysfsRoot` whose USB device is 04d8:000a, named
// "<USB product string> (COMn)" with n the number `table` gives the tty's path (the tty's name
// under `devRoot`), each with its USB device's location and serial number. A system without
// sysfs lists no device.
std::unique_ptr<DeviceList> CreateSysfsDeviceList(const PortTable& table,
                                                  const std::filesystem::path& sysfsRoot,
                                                  const std::filesystem::path& devRoot = "/dev");

}  // namespace corvane
