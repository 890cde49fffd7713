// Where a device is plugged in, from the names Linux and Windows give it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/device_location.h"

namespace corvane::testing {
namespace {

using namespace std::string_view_literals;

TEST(DeviceLocationTest, SysfsUsbDeviceNames) {
  struct Case {
    std::string_view name;
    std::string_view location;  // empty: not a location
  } cases[] = {
      {"1-1", "1-1"},
      {"1-1.4.2", "1-1.4.2"},
      {"3-10.12", "3-10.12"},
      {"12-3.4.5.6.7", "12-3.4.5.6.7"},
      // An interface, a root hub, a port object and anything else that is no USB device.
      {"1-1:1.0", ""},
      {"1-1.4:1.0", ""},
      {"usb1", ""},
      {"ttyUSB0", ""},
      {"", ""},
      {"1", ""},
      {"1-", ""},
      {"-1", ""},
      {"1-1.", ""},
      {"1-.1", ""},
      {"1-1..2", ""},
      {"1--1", ""},
      {"a-1", ""},
      {"1-1.x", ""},
      {" 1-1", ""},
      {"1-1\n", ""},
      {"1-1\0"sv, ""},
      // A path is never a location, whatever it ends in.
      {"/sys/bus/usb/devices/1-1", ""},
      {"../1-1", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UsbLocationFromSysfsName(c.name), c.location) << "\"" << c.name << "\"";
  }
}

TEST(DeviceLocationTest, WindowsInstanceKeysAndLocationInformation) {
  struct Case {
    std::string_view key, locationInformation;
    std::string_view location, serial;
  } cases[] = {
      // A device without a serial number: Windows makes up the key name.
      {"6&1a2b3c4d&0&2", "Port_#0002.Hub_#0004", "Port_#0002.Hub_#0004", ""},
      {"6&1a2b3c4d&0&2", "", "6&1a2b3c4d&0&2", ""},
      // A device with one: the key name is its serial number.
      {"CV00012345", "Port_#0001.Hub_#0003", "Port_#0001.Hub_#0003", "CV00012345"},
      {"CV00012345", "", "CV00012345", "CV00012345"},
      // Blanks around either are not part of it; a control character makes a value unusable.
      {"CV1", "  Port_#0003.Hub_#0001 \t", "Port_#0003.Hub_#0001", "CV1"},
      {" CV1 ", "", "CV1", "CV1"},
      {"CV1", "Port_#0003\n.Hub_#0001", "CV1", "CV1"},
      {"CV1", "\x1b[2J", "CV1", "CV1"},
      {"CV\x01", "Port_#0003.Hub_#0001", "Port_#0003.Hub_#0001", ""},
      {"", "Port_#0003.Hub_#0001", "Port_#0003.Hub_#0001", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    const WindowsInstancePlace place = WindowsInstancePlaceOf(c.key, c.locationInformation);
    EXPECT_EQ(place.location, c.location) << c.key << " / " << c.locationInformation;
    EXPECT_EQ(place.serial, c.serial) << c.key << " / " << c.locationInformation;
  }
}

// The port Windows gave an instance: PortName first, else the "(COMn)" that ends the name
// Device Manager shows. Every digit counts, and text before the end (the device's own product
// string) names no port.
TEST(DeviceLocationTest, WindowsPortNumbers) {
  struct Case {
    std::string_view portName;
    std::string_view friendlyName;
    std::optional<int> port;
  } cases[] = {
      {"COM45", "Caldervonite Bootloader (COM45)", 45},
      {"COM200", "", 200},
      {"com7", "", 7},
      {" COM9 ", "", 9},
      {"COM45", "Caldervonite Bootloader (COM3)", 45},  // PortName is the more reliable
      {"", "Caldervonite Bootloader (COM123)", 123},    // never COM12
      {"", "Caldervonite Bootloader (COM3)", 3},
      {"", "Caldervonite Bootloader (COM256)", 256},
      {"", "Caldervonite (COM3) (COM45)", 45},  // a product string "Caldervonite (COM3)"
      {"", "Caldervonite (COM9)", 9},
      {"", "Caldervonite COMBO", std::nullopt},
      {"", "Caldervonite COMBO (COM4)", 4},
      {"", "Caldervonite Bootloader COM3", std::nullopt},  // no port where Windows puts it
      {"", "Caldervonite (COM257)", std::nullopt},
      {"", "Caldervonite (COM0)", std::nullopt},
      {"", "Caldervonite (COM06)", std::nullopt},  // Windows writes no leading zero
      {"COM012", "Caldervonite (COM12)", 12},
      {"", "Caldervonite (COM4294967299)", std::nullopt},  // no wrap into a small number
      {"", "Caldervonite (COMx)", std::nullopt},
      {"", "Caldervonite (COM)", std::nullopt},
      {"", "Caldervonite (COM-5)", std::nullopt},
      {"LPT1", "Caldervonite (COM6)", 6},  // a PortName that is no COM port falls back
      {"COM999", "Caldervonite (COM6)", 6},
      {"COM5\x1b", "", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.portName) + " | " + std::string(c.friendlyName));
    EXPECT_EQ(WindowsPortNumberOf(c.portName, c.friendlyName), c.port);
  }
}

}  // namespace
}  // namespace corvane::testing
