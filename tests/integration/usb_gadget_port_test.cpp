// The emulator's USB gadget pieces against sysfs and configfs trees of the test's own: which
// device controllers are free, where the host side found a gadget, and that a gadget the system
// cannot finish leaves nothing behind. The gadget on the real USB stack is tried in the virtual
// machine's scenarios.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/usb_gadget_port.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using sim::UsbGadgetRoots;

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

UsbGadgetRoots RootsIn(const fs::path& dir) {
  UsbGadgetRoots roots;
  roots.configfs = dir / "config" / "usb_gadget";
  roots.udcClass = dir / "class" / "udc";
  roots.ttyClass = dir / "class" / "tty";
  roots.dev = dir / "dev";
  return roots;
}

TEST(UsbGadgetPort, FreeControllersAreThoseNoGadgetHoldsInNumberOrder) {
  TempDir dir;
  const UsbGadgetRoots roots = RootsIn(dir.path());
  for (const char* udc : {"dummy_udc.10", "dummy_udc.2", "dummy_udc.0", "dummy_udc.1"}) {
    fs::create_directories(roots.udcClass / udc);
  }
  Write(roots.configfs / "other" / "UDC", "dummy_udc.1\n");
  Write(roots.configfs / "unplugged" / "UDC", "\n");
  EXPECT_EQ(sim::FreeUsbControllers(roots),
            (std::vector<std::string>{"dummy_udc.0", "dummy_udc.2", "dummy_udc.10"}));
}

TEST(UsbGadgetPort, WithoutConfigfsTheSystemMakesNoGadgetsAndSaysWhatToLoad) {
  TempDir dir;
  try {
    sim::FreeUsbControllers(RootsIn(dir.path()));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("libcomposite"), std::string::npos) << e.what();
  }
}

// ttyACM0 is the gadget of serial CVUSB02 on the second bus, ttyACM1 the first; other ttys and a
// USB device without a serial number are passed over.
TEST(UsbGadgetPort, TheHostSidePortIsFoundByTheGadgetsSerialNumber) {
  TempDir dir;
  const UsbGadgetRoots roots = RootsIn(dir.path());
  const fs::path devices = dir.path() / "devices" / "platform";
  const auto usbTty = [&](const std::string& tty, const std::string& hcd,
                          const std::string& location, const char* serial) {
    const fs::path usbDevice = devices / hcd / location;
    fs::create_directories(usbDevice / (location + ":1.0"));
    if (serial) Write(usbDevice / "serial", std::string(serial) + "\n");
    fs::create_directories(roots.ttyClass / tty);
    fs::create_directory_symlink(usbDevice / (location + ":1.0"), roots.ttyClass / tty / "device");
  };
  usbTty("ttyACM0", "dummy_hcd.1/usb2", "2-1", "CVUSB02");
  usbTty("ttyACM1", "dummy_hcd.0/usb1", "1-1", "CVUSB01");
  usbTty("ttyACM2", "dummy_hcd.2/usb3", "3-1", nullptr);
  fs::create_directories(roots.ttyClass / "ttyS0");

  const struct {
    std::string serial;
    std::string location, tty;  // empty: not found
  } cases[] = {
      {"CVUSB02", "2-1", "ttyACM0"},
      {"CVUSB01", "1-1", "ttyACM1"},
      {"CVUSB03", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    const auto found = sim::FindHostSidePort(roots, c.serial);
    if (c.location.empty()) {
      EXPECT_FALSE(found) << found->tty;
    } else {
      ASSERT_TRUE(found);
      EXPECT_EQ(found->location, c.location);
      EXPECT_EQ(found->tty, c.tty);
    }
  }
}

// A folder made in configfs that shows none of a gadget's attributes (as where configfs is not
// mounted): the error names the gadget and the half-made gadget is taken away again.
TEST(UsbGadgetPort, AGadgetThatCannotBeFinishedLeavesNothingBehind) {
  TempDir dir;
  const UsbGadgetRoots roots = RootsIn(dir.path());
  fs::create_directories(roots.configfs);
  try {
    sim::UsbGadgetPort port(roots, {"corvane-test", "CVUSB01"}, "dummy_udc.0");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("corvane-test"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::is_empty(roots.configfs));
}

TEST(UsbGadgetPort, AGadgetOfTheSameNameIsLeftAlone) {
  TempDir dir;
  const UsbGadgetRoots roots = RootsIn(dir.path());
  Write(roots.configfs / "corvane-test" / "idVendor", "0x1234\n");
  EXPECT_THROW(sim::UsbGadgetPort(roots, {"corvane-test", "CVUSB01"}, "dummy_udc.0"),
               std::runtime_error);
  EXPECT_TRUE(fs::exists(roots.configfs / "corvane-test" / "idVendor"));
}

}  // namespace
}  // namespace corvane::testing
