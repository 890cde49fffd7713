// Where a device is plugged in, from the names Linux and Windows give it.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvane::testing
