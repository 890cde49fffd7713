// The Linux device list, read from a fake sysfs tree laid out as the kernel lays it out.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/port_table.h"
#include "platform/posix/sysfs_device_list.h"
#include "platform/posix/sysfs_device_name.h"
#include "platform/posix/system_roots.h"
#include "support/scoped_environment.h"
#include "support/sysfs_tree.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

TEST(SysfsDeviceListTest, ListsTheDevicesTtysWithTheirComNumbers) {
  SysfsTree tree;
  const auto acm = tree.UsbDevice("1-1", "04d8", "000a", "Caldervonite Bootloader");
  tree.Tty("ttyACM0", acm / "1-1:1.0");
  const auto other = tree.UsbDevice("1-2", "04d8", "000b", "Something Else");
  tree.Tty("ttyACM1", other / "1-2:1.0");
  const auto second = tree.UsbDevice("1-3", "04D8", "000A", "Caldervonite Bootloader");
  tree.Tty("ttyACM10", second / "1-3:1.0");
  const auto third = tree.UsbDevice("1-4", "04d8", "000a", "Caldervonite Bootloader");
  tree.Tty("ttyACM2", third / "1-4:1.0");
  // A USB serial adapter: the tty hangs below a port object below the interface.
  const auto adapter = tree.UsbDevice("1-5", "04d8", "000a", "Caldervonite Adapter");
  tree.Tty("ttyUSB0", adapter / "1-5:1.0" / "ttyUSB0");
  const fs::path platform = tree.root() / "devices" / "platform" / "serial8250";
  tree.Tty("ttyS0", platform);
  tree.VirtualTty("tty0");

  PortTable table;
  const auto list = CreateSysfsDeviceList(table, tree.root());
  const auto entries = list->Entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].instance, "ttyACM0");
  EXPECT_EQ(entries[0].friendlyName, "Caldervonite Bootloader (COM1)");
  EXPECT_EQ(entries[1].instance, "ttyACM2");
  EXPECT_EQ(entries[1].friendlyName, "Caldervonite Bootloader (COM3)");
  EXPECT_EQ(entries[2].instance, "ttyACM10");
  EXPECT_EQ(entries[2].friendlyName, "Caldervonite Bootloader (COM11)");
  EXPECT_EQ(entries[3].instance, "ttyUSB0");
  EXPECT_EQ(entries[3].friendlyName, "Caldervonite Adapter (COM17)");
}

TEST(SysfsDeviceListTest, NumbersComeFromThePortTable) {
  SysfsTree tree;
  const auto acm = tree.UsbDevice("1-1", "04d8", "000a", "Caldervonite Bootloader");
  tree.Tty("ttyACM0", acm / "1-1:1.0");
  const auto bare = tree.UsbDevice("1-2", "04d8", "000a");  // no product string
  tree.Tty("ttyACM1", bare / "1-2:1.0");

  PortTable table;
  table.Map(1, "/dev/pts/4");  // COM1 is elsewhere for this run: ttyACM0 has no number
  const auto entries = CreateSysfsDeviceList(table, tree.root())->Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].friendlyName, "Caldervonite Bootloader");
  EXPECT_EQ(entries[1].friendlyName, "(COM2)");
}

TEST(SysfsDeviceListTest, EachEntrySaysWhereItIsPluggedInAndItsSerial) {
  SysfsTree tree;
  // Behind a hub on port 1: ports 4 and 2 of it.
  const auto hubbed = tree.UsbDevice("1-1/1-1.4", "04d8", "000a", "Caldervonite", "CV0042 \n");
  tree.Tty("ttyACM0", hubbed / "1-1.4:1.0");
  const auto bare = tree.UsbDevice("1-1/1-1.2", "04d8", "000a", "Caldervonite");
  tree.Tty("ttyACM1", bare / "1-1.2:1.0");
  // A directory named like no USB device gives no location, never its path.
  const auto odd = tree.UsbDevice("strange dir", "04d8", "000a", "Caldervonite", "S1");
  tree.Tty("ttyACM2", odd / "if0");

  PortTable table;
  const auto entries = CreateSysfsDeviceList(table, tree.root())->Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].location, "1-1.4");
  EXPECT_EQ(entries[0].serial, "CV0042");
  EXPECT_EQ(entries[1].location, "1-1.2");
  EXPECT_EQ(entries[1].serial, "");
  EXPECT_EQ(entries[2].location, "");
  EXPECT_EQ(entries[2].serial, "S1");
}

// CORVANE_SYSFS_ROOT and CORVANE_DEV_ROOT put a tree of one's own in place of /sys and /dev:
// the system's list reads the tree, and the ports are numbered after the device files there.
TEST(SysfsDeviceListTest, SystemListFollowsTheRootsInTheEnvironment) {
  SysfsTree tree;
  const auto device = tree.UsbDevice("1-1/1-1.3", "04d8", "000a", "Caldervonite", "CV3");
  tree.Tty("ttyACM2", device / "1-1.3:1.0");
  TempDir dev;
  {
    const ScopedEnvironment sysfs("CORVANE_SYSFS_ROOT", tree.root().string());
    const ScopedEnvironment devices("CORVANE_DEV_ROOT", dev.path().string());
    EXPECT_EQ(CurrentSystemRoots().sysfs, tree.root());
    EXPECT_EQ(CurrentSystemRoots().dev, dev.path());
    EXPECT_EQ(DefaultPortPath(3), (dev.path() / "ttyACM2").string());
    EXPECT_EQ(DefaultPortPath(17), (dev.path() / "ttyUSB0").string());

    PortTable table;
    const auto entries = CreateSystemDeviceList(table)->Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].friendlyName, "Caldervonite (COM3)");
    EXPECT_EQ(entries[0].location, "1-1.3");
    EXPECT_EQ(table.NumberOf((dev.path() / "ttyACM2").string()), 3);
  }
  // Empty means the real root, as unset does.
  const ScopedEnvironment sysfs("CORVANE_SYSFS_ROOT", "");
  const ScopedEnvironment devices("CORVANE_DEV_ROOT", "");
  EXPECT_EQ(CurrentSystemRoots().sysfs, "/sys");
  EXPECT_EQ(CurrentSystemRoots().dev, "/dev");
  EXPECT_EQ(DefaultPortPath(1), "/dev/ttyACM0");
}

TEST(SysfsDeviceListTest, RootsFromTheirValues) {
  EXPECT_EQ(SystemRootsFrom(nullptr, nullptr).sysfs, "/sys");
  EXPECT_EQ(SystemRootsFrom(nullptr, nullptr).dev, "/dev");
  EXPECT_EQ(SystemRootsFrom("", "").sysfs, "/sys");
  EXPECT_EQ(SystemRootsFrom("", "").dev, "/dev");
  EXPECT_EQ(SystemRootsFrom("/tmp/line", nullptr).sysfs, "/tmp/line");
  EXPECT_EQ(SystemRootsFrom("/tmp/line", nullptr).dev, "/dev");
  EXPECT_EQ(SystemRootsFrom(nullptr, "/tmp/line/dev").dev, "/tmp/line/dev");
}

TEST(SysfsDeviceListTest, MissingTreeGivesNoEntries) {
  TempDir empty;
  PortTable table;
  EXPECT_TRUE(CreateSysfsDeviceList(table, empty.path())->Entries().empty());
  EXPECT_TRUE(CreateSysfsDeviceList(table, empty.path() / "absent")->Entries().empty());
}

// What the list makes of the attribute files' bytes, as sysfs or anything posing as it may
// hold them.
TEST(SysfsDeviceNameTest, DeviceIdsAndProductFromAttributeBytes) {
  using Bytes = std::optional<std::string_view>;
  struct Case {
    Bytes vendor, product, productString;
    std::optional<std::string> expected;
  } cases[] = {
      {"04d8\n", "000a\n", "Caldervonite Bootloader\n", "Caldervonite Bootloader"},
      {"04D8", "000A", std::nullopt, ""},
      // Only the first line counts, without the blanks that end it.
      {"04d8 \t\r\n", "000a\nffff", "Caldervonite  \r\nsecond line", "Caldervonite"},
      {"04d8\n", "000a\n", "\n", ""},
      {"04d8\n", "000a\n", " Caldervonite\x01\n", " Caldervonite\x01"},
      // Anything else is another device, or none.
      {"04d8\n", "000b\n", "Caldervonite", std::nullopt},
      {" 04d8\n", "000a\n", "Caldervonite", std::nullopt},
      {"04d8\0"sv, "000a", "Caldervonite", std::nullopt},
      {"\n04d8", "000a", "Caldervonite", std::nullopt},
      {"04d80", "000a", "Caldervonite", std::nullopt},
      {"04d", "000a", "Caldervonite", std::nullopt},
      {"", "000a", "Caldervonite", std::nullopt},
      {std::nullopt, "000a", "Caldervonite", std::nullopt},
      {"04d8", std::nullopt, "Caldervonite", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceProductOf({c.vendor, c.product, c.productString}), c.expected)
        << c.vendor.value_or("(none)") << ":" << c.product.value_or("(none)");
  }
}

TEST(SysfsDeviceNameTest, FriendlyNameEndsWithThePort) {
  EXPECT_EQ(DeviceFriendlyName("Caldervonite Bootloader", 3), "Caldervonite Bootloader (COM3)");
  EXPECT_EQ(DeviceFriendlyName("", 32), "(COM32)");
  EXPECT_EQ(DeviceFriendlyName("Caldervonite Bootloader", std::nullopt), "Caldervonite Bootloader");
  EXPECT_EQ(DeviceFriendlyName("", std::nullopt), "");
}

}  // namespace
}  // namespace corvane::testing
