// The device list on Linux: the ttys whose USB device is 04d8:000a, found through sysfs.
#include <string>
#include <vector>

#include "platform/port_table.h"
#include "platform/posix/device_ttys.h"
#include "platform/posix/sysfs_device_list.h"
#include "platform/posix/sysfs_device_name.h"

namespace corvane {
namespace {

class SysfsDeviceList final : public DeviceList {
 public:
  SysfsDeviceList(const PortTable& table, std::filesystem::path root)
      : table_(table), root_(std::move(root)) {}

  std::vector<DeviceEntry> Entries() override {
    std::vector<DeviceEntry> entries;
    for (const DeviceTty& tty : FindDeviceTtys(root_)) {
      entries.push_back(
          {tty.name, DeviceFriendlyName(tty.product, table_.NumberOf("/dev/" + tty.name))});
    }
    return entries;
  }

 private:
  const PortTable& table_;
  std::filesystem::path root_;
};

}  // namespace

std::unique_ptr<DeviceList> CreateSysfsDeviceList(const PortTable& table,
                                                  const std::filesystem::path& sysfsRoot) {
  return std::make_unique<SysfsDeviceList>(table, sysfsRoot);
}

std::unique_ptr<DeviceList> CreateSystemDeviceList(const PortTable& table) {
  return CreateSysfsDeviceList(table, "/sys");
}

}  // namespace corvane
