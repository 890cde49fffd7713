// The device list on Linux: the ttys whose USB device is 04d8:000a, found through sysfs.
#include <optional>
#include <string>
#include <vector>

#include "platform/port_table.h"
#include "platform/posix/device_ttys.h"
#include "platform/posix/sysfs_device_list.h"
#include "platform/posix/sysfs_device_name.h"
#include "platform/posix/system_roots.h"

namespace corvane {
namespace {

// Keeps only a reference to the table, so the table has to outlive the list, while both roots are
// copies of its own. No scan result is stored: a call of Entries() walks sysfs again and so sees
// devices plugged or unplugged since the last one.
class SysfsDeviceList final : public DeviceList {
 public:
  SysfsDeviceList(const PortTable& table, std::filesystem::path root, std::filesystem::path dev)
      : table_(table), root_(std::move(root)), dev_(std::move(dev)) {}

  std::vector<DeviceEntry> Entries() override {
    std::vector<DeviceEntry> entries;
    for (DeviceTty& tty : FindDeviceTtys(root_)) {
      // The table is asked for the full path, "/dev/ttyACM0" for dev_ "/dev" and the tty
      // "ttyACM0". A tty without a number stays in the list, with nullopt as its number and the
      // bare product as its name.
      const std::optional<int> number = table_.NumberOf((dev_ / tty.name).string());
      // sysfs shows a tty only while its device is plugged in.
      entries.push_back({tty.name, DeviceFriendlyName(tty.product, number), std::move(tty.location),
                         std::move(tty.serial), number, true});
    }
    return entries;
  }

 private:
  const PortTable& table_;
  std::filesystem::path root_;
  std::filesystem::path dev_;
};

}  // namespace

std::unique_ptr<DeviceList> CreateSysfsDeviceList(const PortTable& table,
                                                  const std::filesystem::path& sysfsRoot,
                                                  const std::filesystem::path& devRoot) {
  return std::make_unique<SysfsDeviceList>(table, sysfsRoot, devRoot);
}

std::unique_ptr<DeviceList> CreateSystemDeviceList(const PortTable& table) {
  // The roots are read once, at creation; the list keeps them for its whole life.
  const SystemRoots roots = CurrentSystemRoots();
  return CreateSysfsDeviceList(table, roots.sysfs, roots.dev);
}

}  // namespace corvane
