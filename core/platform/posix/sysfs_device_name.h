#pragma once

// What the device list makes of the attributes sysfs shows for a tty's USB device, from their
// bytes: the list reads the files, the fuzz target hands over bytes of its own.
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The bytes of a USB device's attribute files; nullopt for a file that cannot be read.
struct UsbDeviceAttributes {
  std::optional<std::string_view> idVendor;
  std::optional<std::string_view> idProduct;
  std::optional<std::string_view> product;
};

// An attribute's text: its first line, without the line end and the blanks before it.
std::string SysfsAttributeText(std::string_view bytes);

// The product string of the device (USB 04d8:000a, the ids in either case), empty when it has
// none; nullopt for any other USB device.
std::optional<std::string> DeviceProductOf(const UsbDeviceAttributes& attributes);

// "<product> (COMn)", or "(COMn)" for a device without product string; the product alone for
// a tty that no port number names.
std::string DeviceFriendlyName(const std::string& product, std::optional<int> portNumber);

}  // namespace corvane
