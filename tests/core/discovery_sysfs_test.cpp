// The Linux device list, read from a fake sysfs tree laid out as the kernel lays it out.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/port_table.h"
#include "platform/posix/sysfs_device_list.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

class SysfsTree {
 public:
  // A USB device directory under devices/ with its id files (and product string, if given).
  fs::path UsbDevice(const std::string& name, const std::string& vendor, const std::string& product,
                     const std::string& productString = "") {
    const fs::path dir = root() / "devices" / "pci0000:00" / "usb1" / name;
    fs::create_directories(dir);
    Write(dir / "idVendor", vendor + "\n");
    Write(dir / "idProduct", product + "\n");
    if (!productString.empty()) Write(dir / "product", productString + "\n");
    return dir;
  }
  // A tty whose "device" link points at `device` (relative, as sysfs has it).
  void Tty(const std::string& name, const fs::path& device) {
    const fs::path ttyDir = device / "tty" / name;
    fs::create_directories(ttyDir);
    fs::create_directory_symlink(fs::relative(device, ttyDir), ttyDir / "device");
    fs::create_directories(root() / "class" / "tty");
    fs::create_directory_symlink(fs::relative(ttyDir, root() / "class" / "tty"),
                                 root() / "class" / "tty" / name);
  }
  // A tty with no device behind it (a virtual console).
  void VirtualTty(const std::string& name) {
    fs::create_directories(root() / "class" / "tty" / name);
  }
  const fs::path& root() const { return dir_.path(); }

 private:
  static void Write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
  TempDir dir_;
};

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

TEST(SysfsDeviceListTest, MissingTreeGivesNoEntries) {
  TempDir empty;
  PortTable table;
  EXPECT_TRUE(CreateSysfsDeviceList(table, empty.path())->Entries().empty());
  EXPECT_TRUE(CreateSysfsDeviceList(table, empty.path() / "absent")->Entries().empty());
}

}  // namespace
}  // namespace corvane::testing
